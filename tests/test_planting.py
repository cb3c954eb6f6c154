"""No code from beside the program: each console program, started from a folder
that also holds DLLs named as system libraries (its current folder too), runs
none of them, and says and returns what it does without them. See planting.py
for the planted DLLs.
"""
import os
import re
import shutil
import time

import pytest

from planting import (OVERRIDES, image_arch, markers, on_wine8, plant_beside, planted_dlls,  # noqa: F401
                      system_copy, win, wine8_loads_at_start)
from winetest import run


@pytest.fixture(scope="session")
def data(tmp_path_factory):
    """Files for the programs to read, in a folder of their own: a text file and an image with a version block."""
    folder = tmp_path_factory.mktemp("data")
    notes = folder / "notes.txt"
    notes.write_bytes(b"Meeting at noon.\r\nBring the keys.\r\n")
    image = folder / "sample.dll"
    shutil.copy(system_copy("x64", "version.dll"), image)
    # An access time after the change time, which utime itself sets to the
    # moment of the call: under relatime a read moves an access time that is
    # not later than the change time, so the reads of the runs below (file's,
    # Ostrel's) would move the one Ostrel reports, across a second now and then.
    now = time.time()
    for path in (notes, image):
        os.utime(path, (now + 60, now - 60))
    return {"text": notes, "image": image}


def masked_clock(out):
    """uptime's lines with their digits masked, and the spoken duration after
    its "up for:": each run reads the clock anew, and a duration's words (which
    units, singular or plural) follow its numbers."""
    return re.sub(rb"(up for:)[^\r\n]*", rb"\1 #", re.sub(rb"[0-9]+", b"#", out))


# (case id, program variable, arguments (data file keys or literal), expected exit code, comparison)
CASES = [
    ("ostrel-image", "OSTREL_EXE", ["image"], 0, None),
    ("ostrel-text", "OSTREL_EXE", ["text"], 0, None),   # the shell's type name
    ("uptime-v", "UPTIME_EXE", ["/v"], 0, masked_clock),   # COM and WMI
    ("file-text", "FILE_EXE", ["text"], 1, None),
    ("file-image", "FILE_EXE", ["image"], 0, None),
    ("phonetic", "PHONETIC_EXE", ["Hello", "42"], 0, None),
]
# Each tree tests the programs it ships, which ctest names.
CASES = [case for case in CASES if os.environ.get(case[1])]


@pytest.mark.parametrize("variable,args,status,compare",
                         [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_program_runs_no_planted_dll(tmp_path, monkeypatch, planted_dlls, data, variable, args, status, compare):
    exe = os.environ[variable]
    arch = image_arch(exe)
    arguments = [win(data[arg]) if arg in data else arg for arg in args]
    monkeypatch.setenv("WINEDLLOVERRIDES", OVERRIDES)
    results = {}
    for kind, planted in (("alone", None), ("planted", planted_dlls(arch))):
        copy = plant_beside(exe, tmp_path / kind, planted)
        results[kind] = run(str(copy), *arguments, cwd=copy.parent)
    compare = compare or (lambda out: out)
    alone, planted = results["alone"], results["planted"]
    assert (alone.rc, planted.rc) == (status, status), (alone.err, planted.err)
    assert alone.out != b"" or variable == "FILE_EXE"
    assert (compare(planted.out), planted.err) == (compare(alone.out), alone.err)
    found = markers(tmp_path / "planted")
    # None, as on Windows and Wine 10. Wine 8's own user32 loads version.dll
    # for uptime before any code of ours (planting.WINE8_LOADS_AT_START).
    # (Wine 10 runs none in a console program: planting.WINE10_LOADS.)
    assert found == set() or on_wine8(found == wine8_loads_at_start(exe)), found
