"""The timing side of bench/ostrel_native.sh: Ostrel for Linux beside its
floor program, pefile and peres, over the same PE images, in the same rounds.

usage: /usr/bin/python3 ostrel_native.py OSTREL FLOOR ROUNDS FILE...

For each set of files (50, 200 and all of them, the smaller sets spread
evenly over the whole list):
  ostrel  one process over the whole set; its start-up, measured on a run
          over one empty file (which loads the zone's rules as any run
          does), is taken out;
  floor   bench/ostrel_native_floor.c, one process over the whole set, given
          for each file the number of bytes ostrel writes for it; its
          start-up (an empty list) is taken out;
  pefile  one /usr/bin/python3 process over the whole set (pefile_peer.py:
          fast_load, then the resource directory and its string tables); its
          start-up (the interpreter and the pefile import, no file) is taken out;
  peres   `peres -v FILE` once per file; its start-up, measured on an empty
          file as many times, is taken out.
A measurement repeats its processes until they hold at least a given number
of file reports (20,000 for ostrel and the floor, whose runs over 50 files
take about as long as their start-up; 400 for peres; one run for pefile),
and runs its start-up as often, interleaved with them. Each round runs every
measurement once, in turn, after one untimed warm-up. The figure of a
measurement is the median over the rounds of (its processes' time - its
start-ups' time) / files: other work on the machine moves single rounds,
the median less.
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
PEER = os.path.join(HERE, "pefile_peer.py")

# File reports per measurement, at least.
REPORTS = {"ostrel": 20000, "floor": 20000, "pefile": 1, "peres": 400}
TOOLS = ("ostrel", "floor", "pefile", "peres")


def elapsed(commands):
    """Seconds that commands take, run one after another, output discarded."""
    total = 0.0
    for command in commands:
        start = time.perf_counter()
        subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        total += time.perf_counter() - start
    return total


def spread(files, count):
    if count >= len(files):
        return list(files)
    return [files[i * len(files) // count] for i in range(count)]


def report_sizes(ostrel, files):
    """The bytes ostrel writes for each file, from one run over all of them."""
    out = subprocess.run([ostrel, *files], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout
    starts = [m.start() for m in re.finditer(rb'\n(?:File|Version) Information for "', out)]
    if len(starts) != len(files):
        sys.exit(f"ostrel wrote {len(starts)} reports for {len(files)} files")
    ends = starts[1:] + [len(out)]
    return {name: end - start for name, start, end in zip(files, starts, ends)}


def main(argv):
    ostrel, floor, rounds, files = argv[1], argv[2], int(argv[3]), argv[4:]
    sizes = report_sizes(ostrel, files)
    with tempfile.TemporaryDirectory(prefix="ostrel-native-") as scratch:
        empty = os.path.join(scratch, "empty.dll")
        open(empty, "wb").close()
        no_files = os.path.join(scratch, "none.list")
        open(no_files, "w").close()
        sets = {size: spread(files, size) for size in (50, 200, len(files))}
        everything = os.path.join(scratch, "all.list")
        with open(everything, "w") as out:
            out.writelines(f"{sizes[name]}\t{name}\n" for name in files)
        found = subprocess.run([floor, everything], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        print("   floor:", found.stderr.strip())
        plans = {}   # (tool, set size) -> (work commands, start-up commands)
        for size, names in sets.items():
            listed = os.path.join(scratch, f"{size}.list")
            with open(listed, "w") as out:
                out.writelines(f"{sizes[name]}\t{name}\n" for name in names)
            plans[("ostrel", size)] = ([[ostrel, *names]], [[ostrel, empty]])
            plans[("floor", size)] = ([[floor, listed]], [[floor, no_files]])
            plans[("pefile", size)] = ([[PYTHON, PEER, *names]], [[PYTHON, PEER]])
            plans[("peres", size)] = ([["peres", "-v", name] for name in names],
                                      [["peres", "-v", empty]] * len(names))
        for work, start in plans.values():   # warm-up
            elapsed(work)
            elapsed(start)
        per_file = {key: [] for key in plans}
        for _ in range(rounds):
            for key, (work, start) in plans.items():
                work_time = start_time = 0.0
                for _ in range(-(-REPORTS[key[0]] // key[1])):
                    start_time += elapsed(start)
                    work_time += elapsed(work)
                per_file[key].append((work_time - start_time) / (key[1] * -(-REPORTS[key[0]] // key[1])) * 1e6)
    median = {key: statistics.median(values) for key, values in per_file.items()}

    print(f"Median of {rounds} interleaved rounds; per-file cost in microseconds, start-up taken out")
    print(f"{'files':>8} " + " ".join(f"{tool:>8}" for tool in TOOLS) +
          f" {'ostrel/floor':>13} {'pefile/ostrel':>14} {'peres/ostrel':>13}")
    for size in sets:
        o, f, p, r = (median[(tool, size)] for tool in TOOLS)
        print(f"{size:>8} {o:>8.2f} {f:>8.2f} {p:>8.1f} {r:>8.1f} {o / f:>13.2f} {p / o:>14.1f} {r / o:>13.1f}")
    print("ostrel/floor, round by round at all files:",
          " ".join(f"{o / f:.2f}" for o, f in zip(per_file[("ostrel", len(files))], per_file[("floor", len(files))])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
