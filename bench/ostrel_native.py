"""The timing side of bench/ostrel_native.sh: Ostrel for Linux beside its
floor program, pefile, exiftool and peres, over the same PE images, in the
same rounds.

usage: /usr/bin/python3 ostrel_native.py [--short] OSTREL FLOOR ROUNDS FILE...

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
  exiftool  one `exiftool -EXE:all -File:all` process over the whole set (the
          PE header's facts, the version block's numbers and strings, the
          file's size and times); its start-up, on an empty file, taken out;
  peres*  `peres -v FILE` once per file; its start-up, measured on an empty
          file as many times, is taken out. A timing only, of a tool that does
          less: the File Version it prints is the fixed-info block's signature
          (65263.1213.1.0 for every image with a version).
A peer's time counts only where it printed the File Version that ostrel
prints, file for file (pefile's own line; exiftool's FileVersionNumber tag,
not its FileVersion string, which is the block's text); where it did not,
the bench says where, and its column reads nan.
One file: `ostrel FILE` beside `floor BYTES FILE` (the same file's report,
one process each, the whole run timed: start-up is what this row is about),
alternating, ONE_FILE_RUNS of each per round; the figure is the median run.
A measurement repeats its processes until they hold at least a given number
of file reports (20,000 for ostrel and the floor, whose runs over 50 files
take about as long as their start-up; 400 for peres; one run for pefile),
and runs its start-up as often, interleaved with them. Each round runs every
measurement once, in turn, after one untimed warm-up. The figure of a
measurement is the median over the rounds of (its processes' time - its
start-ups' time) / files: other work on the machine moves single rounds,
the median less. --short: sets of 3, 6 and all, each measurement's processes
run once.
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
REPORTS = {"ostrel": 20000, "floor": 20000, "pefile": 1, "exiftool": 1, "peres": 400}
TOOLS = ("ostrel", "floor", "pefile", "exiftool", "peres")
EXIFTOOL = ["exiftool", "-q", "-q", "-EXE:all", "-File:all"]
# Runs of each side of the one-file row per round.
ONE_FILE_RUNS = 400


def elapsed(commands):
    """Seconds that commands take, run one after another, output discarded."""
    total = 0.0
    for command in commands:
        start = time.perf_counter()
        subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        total += time.perf_counter() - start
    return total


def ratio(a, b):
    """a / b, or nan where a short run's noise left b at 0."""
    return a / b if b else float("nan")


def spread(files, count):
    if count >= len(files):
        return list(files)
    return [files[i * len(files) // count] for i in range(count)]


def reports(command, files):
    """{file: its report's bytes} of a run over all files of a program that
    writes ostrel's reports (ostrel, pefile_peer.py)."""
    out = subprocess.run([*command, *files], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout
    starts = [m.start() for m in re.finditer(rb'\n(?:File|Version) Information for "', out)]
    if len(starts) != len(files):
        sys.exit(f"{command[-1]} wrote {len(starts)} reports for {len(files)} files")
    ends = starts[1:] + [len(out)]
    return {name: out[start:end] for name, start, end in zip(files, starts, ends)}


def file_versions(report_texts):
    """{file: the File Version a report printed, or None}."""
    found = {}
    for name, text in report_texts.items():
        match = re.search(rb"^  File Version       : (.*)$", text, re.M)
        found[name] = match[1].decode() if match else None
    return found


def exiftool_versions(files):
    """{file: exiftool's FileVersionNumber, or None}, from one run over all files."""
    out = subprocess.run(["exiftool", "-q", "-q", "-T", "-Directory", "-FileName", "-FileVersionNumber", *files],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True).stdout
    found = {os.path.normpath(name): None for name in files}
    for line in out.splitlines():
        folder, name, version = line.split("\t")
        found[os.path.normpath(os.path.join(folder, name))] = None if version == "-" else version
    return {name: found[os.path.normpath(name)] for name in files}


def same_versions(peer, theirs, ours):
    """Whether a peer printed ostrel's File Version for every file; says which way."""
    differing = [name for name in ours if theirs[name] != ours[name]]
    with_version = sum(1 for version in ours.values() if version is not None)
    if not differing:
        print(f"   {peer}: ostrel's File Version on all {len(ours)} files ({with_version} with a version)")
        return True
    first = differing[0]
    print(f"   {peer}: a File Version other than ostrel's on {len(differing)} of {len(ours)} files "
          f"(first {first}: {theirs[first]} against {ours[first]}); its time does not count")
    return False


def spawn_seconds(command, null):
    """Seconds of one run of command, start to end, its output discarded."""
    start = time.perf_counter()
    pid = os.posix_spawn(command[0], command, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, null, 1),
                                                                       (os.POSIX_SPAWN_DUP2, null, 2)])
    os.waitpid(pid, 0)
    return time.perf_counter() - start


def main(argv):
    short = argv[1:2] == ["--short"]
    if short:
        del argv[1]
        REPORTS.update({tool: 1 for tool in REPORTS})
    ostrel, floor, rounds, files = argv[1], argv[2], int(argv[3]), argv[4:]
    one_file_runs = 5 if short else ONE_FILE_RUNS
    ostrel_reports = reports([ostrel], files)
    sizes = {name: len(text) for name, text in ostrel_reports.items()}
    versions = file_versions(ostrel_reports)
    counts = {"pefile": same_versions("pefile", file_versions(reports([PYTHON, PEER], files)), versions),
              "exiftool": same_versions("exiftool", exiftool_versions(files), versions)}
    print("   peres*: a timing only, of a tool that does less (its File Version is the fixed-info signature)")
    # The one-file row's file: the first with a version, so that its report has every part.
    one = next((name for name in files if versions[name] is not None), files[0])
    with tempfile.TemporaryDirectory(prefix="ostrel-native-") as scratch:
        empty = os.path.join(scratch, "empty.dll")
        open(empty, "wb").close()
        no_files = os.path.join(scratch, "none.list")
        open(no_files, "w").close()
        set_sizes = [min(size, len(files)) for size in ((3, 6) if short else (50, 200))] + [len(files)]
        sets = {size: spread(files, size) for size in set_sizes}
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
            plans[("exiftool", size)] = ([[*EXIFTOOL, *names]], [[*EXIFTOOL, empty]])
            plans[("peres", size)] = ([["peres", "-v", name] for name in names],
                                      [["peres", "-v", empty]] * len(names))
        for work, start in plans.values():   # warm-up
            elapsed(work)
            elapsed(start)
        per_file = {key: [] for key in plans}
        one_file = {"ostrel": [], "floor": []}   # per round: the median run, in seconds
        one_commands = {"ostrel": [ostrel, one], "floor": [floor, str(sizes[one]), one]}
        null = os.open(os.devnull, os.O_WRONLY)
        for tool, command in one_commands.items():   # warm-up
            spawn_seconds(command, null)
        for _ in range(rounds):
            runs = {"ostrel": [], "floor": []}
            for i in range(2 * one_file_runs):
                tool = ("ostrel", "floor")[(i + i // 2) % 2]   # ostrel floor floor ostrel ...
                runs[tool].append(spawn_seconds(one_commands[tool], null))
            for tool in runs:
                one_file[tool].append(statistics.median(runs[tool]))
            for key, (work, start) in plans.items():
                work_time = start_time = 0.0
                for _ in range(-(-REPORTS[key[0]] // key[1])):
                    start_time += elapsed(start)
                    work_time += elapsed(work)
                per_file[key].append((work_time - start_time) / (key[1] * -(-REPORTS[key[0]] // key[1])) * 1e6)
    median = {key: statistics.median(values) if counts.get(key[0], True) else float("nan")
              for key, values in per_file.items()}

    print(f"Median of {rounds} interleaved rounds; per-file cost in microseconds, start-up taken out")
    print(f"{'files':>8} " + " ".join(f"{tool:>8}" for tool in TOOLS[:-1]) + f" {'peres*':>8}"
          f" {'ostrel/floor':>13} {'pefile/ostrel':>14} {'exiftool/ostrel':>16} {'peres*/ostrel':>14}")
    for size in sets:
        o, f, p, e, r = (median[(tool, size)] for tool in TOOLS)
        print(f"{size:>8} {o:>8.2f} {f:>8.2f} {p:>8.1f} {e:>8.1f} {r:>8.1f} {ratio(o, f):>13.2f} "
              f"{ratio(p, o):>14.1f} {ratio(e, o):>16.1f} {ratio(r, o):>14.1f}")
    print("ostrel/floor, round by round at all files:",
          " ".join(f"{ratio(o, f):.2f}" for o, f in zip(per_file[("ostrel", len(files))], per_file[("floor", len(files))])))
    o, f = (statistics.median(one_file[tool]) * 1e6 for tool in ("ostrel", "floor"))
    print(f"one file, a process each ({os.path.basename(one)}), median run in microseconds: "
          f"ostrel {o:.1f} floor {f:.1f} ostrel/floor {ratio(o, f):.2f}")
    print("one file ostrel/floor, round by round:",
          " ".join(f"{ratio(o, f):.2f}" for o, f in zip(one_file["ostrel"], one_file["floor"])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
