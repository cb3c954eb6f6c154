"""The timing side of bench/ostrel_native.sh: Ostrel for Linux, pefile and
peres over the same PE images, side by side in the same rounds.

usage: /usr/bin/python3 ostrel_native.py [--short] OSTREL ROUNDS FILE...

For each set of files (50, 200 and all of them, the smaller sets spread
evenly over the whole list):
  ostrel  one process over the whole set; its start-up, measured on a run
          over one empty file (which loads the zone's rules as any run
          does), is taken out;
  pefile  one /usr/bin/python3 process over the whole set (pefile_peer.py:
          fast_load, then the resource directory and its string tables); its
          start-up (the interpreter and the pefile import, no file) is taken out;
  peres   `peres -v FILE` once per file; its start-up, measured on an empty
          file as many times, is taken out.
Every process is timed on its own. A measurement repeats its processes
until they hold at least a given number of file reports (20,000 for ostrel,
whose run over 50 files takes about as long as its start-up; 400 for peres;
one run for pefile), and its start-up runs as often. Each round runs every
measurement once, interleaved, after one untimed warm-up. The figure of a
process is its fastest time over all rounds and repeats, which leaves out
what other work on the machine adds; per-file cost is (the fastest times of
the work's processes - those of the start-up's) / files. --short: sets of
3, 6 and all, each measurement's processes run once.
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
PEER = os.path.join(HERE, "pefile_peer.py")


def timed(commands, fastest):
    """Runs each command, output discarded; keeps in fastest[i] the fastest
    time in seconds of commands[i] so far."""
    for i, command in enumerate(commands):
        start = time.perf_counter()
        subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        fastest[i] = min(fastest.get(i, elapsed), elapsed)


# File reports per measurement, at least.
REPORTS = {"ostrel": 20000, "pefile": 1, "peres": 400}


def ratio(a, b):
    """a / b, or nan where a short run's noise left b at 0."""
    return a / b if b else float("nan")


def spread(files, count):
    if count >= len(files):
        return list(files)
    return [files[i * len(files) // count] for i in range(count)]


def main(argv):
    short = argv[1:2] == ["--short"]
    if short:
        del argv[1]
        REPORTS.update({tool: 1 for tool in REPORTS})
    ostrel, rounds, files = argv[1], int(argv[2]), argv[3:]
    with tempfile.NamedTemporaryFile(prefix="empty-", suffix=".dll") as empty:
        sizes = [min(size, len(files)) for size in ((3, 6) if short else (50, 200))] + [len(files)]
        sets = {size: spread(files, size) for size in sizes}
        # (tool, set size) -> (work commands, start-up commands)
        plans = {}
        for size, names in sets.items():
            plans[("ostrel", size)] = ([[ostrel, *names]], [[ostrel, empty.name]])
            plans[("pefile", size)] = ([[PYTHON, PEER, *names]], [[PYTHON, PEER]])
            plans[("peres", size)] = ([["peres", "-v", name] for name in names],
                                      [["peres", "-v", empty.name]] * len(names))
        for work, start in plans.values():   # warm-up
            timed(work, {})
            timed(start, {})
        works = {key: {} for key in plans}
        starts = {key: {} for key in plans}
        for _ in range(rounds):
            for key, (work, start) in plans.items():
                for _ in range(-(-REPORTS[key[0]] // key[1])):
                    timed(start, starts[key])
                    timed(work, works[key])
    per_file = {key: (sum(works[key].values()) - sum(starts[key].values())) / key[1] * 1e6 for key in plans}

    print(f"Fastest of {rounds} rounds and their repeats; per-file cost in microseconds, start-up taken out")
    print(f"{'files':>8} {'ostrel':>10} {'pefile':>10} {'peres':>10} {'pefile/ostrel':>14} {'peres/ostrel':>13}")
    for size in sets:
        o, p, r = per_file[("ostrel", size)], per_file[("pefile", size)], per_file[("peres", size)]
        print(f"{size:>8} {o:>10.1f} {p:>10.1f} {r:>10.1f} {ratio(p, o):>14.1f} {ratio(r, o):>13.1f}")
    print("start-up, ms a process (fastest):",
          ", ".join(f"{tool} {min(starts[(tool, len(files))].values()) * 1e3:.2f}" for tool in ("ostrel", "pefile", "peres")))
    for tool in ("ostrel", "pefile", "peres"):
        whole = per_file[(tool, len(files))]
        print(f"{tool}: per-file cost at " + ", ".join(
            f"{size} files {ratio(per_file[(tool, size)] - whole, whole) * 100:+.1f}%" for size in sets if size != len(files))
              + f" of that at all {len(files)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
