"""Each benchmark's short mode (a few files, one round) runs and prints its
figure lines, so that a bench cannot break unseen between its runs by hand.
Nothing here judges a figure: under test the numbers mean little.

BENCH names the bench of this run (the tree that built what it measures
runs it); the rest of the environment points it at that tree's programs.
Where a bench's own arithmetic has a mode of its own, figures are fed
through it too, and what it prints is checked exactly.
"""
import glob
import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
NUMBER = r"(?:[-+]?\d+(?:\.\d+)?|[-+]?nan|[-+]?inf)"


def figures(count):
    """count numbers, blank-separated."""
    return r"\s+".join([NUMBER] * count)


def wine_images():
    """Wine's own PE files: images to read that are there as soon as Wine is,
    whatever the prefix is doing meanwhile."""
    return " ".join(sorted(glob.glob("/usr/lib/*/wine/*-windows")))


# The programs that this tree's start-up bench times.
STARTUP_PROGRAMS = os.environ.get("STARTUP_PROGRAMS", "").split()
STARTUP_LABELS = {"Ostrel": r"Ostrel /\?", "file": r"file small\.txt", "uptime": "uptime", "phonetic": "phonetic Hello"}

# bench -> (command, extra environment, [(figure line, how many)])
BENCHES = {
    "ostrel_system32": (["ostrel_system32.sh", "--short"], {}, [
        (r"   round 1: 3: \d+ \d+ \d+ 6: \d+ \d+ \d+ all: \d+ \d+ \d+ big: \d+ \d+ \d+ \(us: Ostrel floor peer\)", 1),
        (rf"(3 spread|6 spread|all 12|64 KB block \(x2\)) +{figures(7)}", 8),   # wall and CPU tables
        (rf"  linear cost, (ostrel|floor |peer  ) at 3/6/all: {NUMBER} / {NUMBER} / {NUMBER} us, "
         rf"spread \+-{NUMBER}% of the middle", 6),
        (rf"  start-up \(median, ms\): ostrel {NUMBER} floor {NUMBER} peer {NUMBER}", 2),
    ]),
    "ostrel_native": (["ostrel_native.sh", "--short"], {"IMAGES": wine_images()}, [
        (rf" +(3|6|12) +{figures(9)}", 3),   # ostrel, floor, pefile, exiftool, peres and four ratios
        (r"   (pefile|exiftool): ostrel's File Version on all 12 files \(\d+ with a version\)", 2),
        (rf"ostrel/floor, round by round at all files: {NUMBER}", 1),
        (rf"one file, a process each \(\S+\), median run in microseconds: ostrel {NUMBER} floor {NUMBER} "
         rf"ostrel/floor {NUMBER}", 1),
        (rf"one file ostrel/floor, round by round: {NUMBER}", 1),
    ]),
    "halvek_copy": (["halvek_copy.sh", "--short"], {}, [
        (rf"(16 MiB +256 KiB|16 MiB +16 KiB|4 MiB +4 KiB) +{figures(5)}", 6),   # whole runs, less start-up
        (r"  (16 MiB +256 KiB|16 MiB +16 KiB|4 MiB +4 KiB) +engine +-?\d+ ms, floor +-?\d+ ms", 3),
        (rf"(1 MiB|4 MiB|16 MiB) +-?\d+ +-?\d+ +{figures(2)}", 3),
    ]),
    "startup": (["startup.sh", "--short"], {}, [
        (rf"{STARTUP_LABELS[name]} +program +{NUMBER} ms +floor +{NUMBER} ms +"
         rf"ratio min {NUMBER} median {NUMBER} max {NUMBER}", 1) for name in STARTUP_PROGRAMS
    ]),
    "fuzz_long": (["fuzz_long.sh", "-s"], {}, [
        (r"[a-z_.]+\.fuzz\.[a-z_]+ +ok +200 +\d+ +\d+ +\d+ +[\d.]+ +\d+", None),   # one per harness
    ]),
}


# bench -> [(arguments, standard input, standard output)]: its arithmetic alone.
# halvek_copy's medians are nanoseconds: a copy over 2.147 s passes 2^31.
FEEDS = {
    "halvek_copy": [
        (["--median"], "2806037563\n2264511017\n2661908242\n", "2661908242\n"),
        (["--median"], "4294967296\n4294967298\n", "4294967297\n"),
    ],
}


def test_the_short_mode_runs_and_prints_its_figures(tmp_path):
    command, extra, lines = BENCHES[os.environ["BENCH"]]
    env = dict(os.environ, BENCH_DIR=str(tmp_path), **extra)
    result = subprocess.run([os.path.join(HERE, command[0]), *command[1:]], env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]
    out = result.stdout.splitlines()
    for pattern, count in lines:
        matching = [line for line in out if re.fullmatch(pattern, line)]
        if count is None:
            assert matching, f"no line of the form {pattern!r} in:\n{result.stdout}"
        else:
            assert len(matching) == count, f"{len(matching)} lines of the form {pattern!r}, not {count}, in:\n" \
                                           f"{result.stdout}"
    for args, given, printed in FEEDS.get(os.environ["BENCH"], []):
        fed = subprocess.run([os.path.join(HERE, command[0]), *args], input=given, capture_output=True, text=True,
                             timeout=60)
        assert (fed.returncode, fed.stdout, fed.stderr) == (0, printed, ""), args
