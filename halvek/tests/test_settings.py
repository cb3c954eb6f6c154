"""Halvek's remembered numbers, past 32 bits too, in the real window under Xvfb and Wine.

Every number comes back whole on the next start: the dialog is read with
dialog_driver.exe, the registry with the system's own reg.exe (its export
shows each value's type and data), and each copy is compared with GNU dd.
The program runs as Halvek64.exe, so that its settings key is its own and
never shared with the dialog tests that may run beside these.
"""
import re

import pytest

from test_copy_engine import assert_same_file, make_file
from test_dialog import EXIT, ID, check, dd, go, halvek, shown, unmanaged_windows, values, win, write  # noqa: F401
from winetest import run

NAME = "Halvek64"
KEY = r"HKCU\Software\Local AppWizard-Generated Applications" + "\\" + NAME + r"\Settings"
SUCCESS = f"{NAME} | Success! | OK"
FOUR_GIB = 1 << 32
LARGEST = (1 << 64) - 1
NUMBERS = ("bs", "skip", "seek", "count")


def box(message):
    return f"{NAME} | {message} | OK"


def unescape_reg(text):
    return re.sub(r"\\(.)", r"\1", text)


def stored(tmp_path, key=KEY):
    """{name: (type, value)} of the settings key, from reg.exe's export of it (a UTF-16 file)."""
    export = tmp_path / "settings.reg"
    result = run("reg", "export", key, win(export), "/y")
    assert result.rc == 0, result.err
    entries = {}
    for line in export.read_bytes().decode("utf-16").splitlines():
        match = re.fullmatch(r'"(\w+)"=(?:dword:([0-9a-f]{8})|hex\(b\):([0-9a-f,]+)|"(.*)"|(.*))', line)
        if match is None:
            continue
        name, dword, qword, text, other = match.groups()
        if dword is not None:
            entries[name] = ("REG_DWORD", int(dword, 16))
        elif qword is not None:
            entries[name] = ("REG_QWORD", int.from_bytes(bytes.fromhex(qword.replace(",", "")), "little"))
        elif text is not None:
            entries[name] = ("REG_SZ", unescape_reg(text))
        else:
            entries[name] = ("other", other)
    return entries


def as_stored(number):
    """How this program stores a number: 32 bits as REG_DWORD, more as REG_QWORD."""
    return ("REG_DWORD" if number < FOUR_GIB else "REG_QWORD", number)


def stored_settings(infile, outfile, scale, bs, skip, seek, count):
    return {"infile": ("REG_SZ", infile), "outfile": ("REG_SZ", outfile), "scale": ("REG_DWORD", scale),
            "bs": as_stored(bs), "skip": as_stored(skip), "seek": as_stored(seek), "count": as_stored(count)}


def program(halvek):
    return halvek(NAME + ".exe")


# Each of Skip, Seek and Count at 2^32 and at 2^32 + 100. Skip and Seek differ
# in each case, so that one read in the other's place shows; BS is 10 and the
# input holds 150 blocks after Skip, so that a Count cut to its low 32 bits
# (0 or 100) shows too.
PAST_32_BITS = [
    ("skip 2^32, seek 2^32+100, count 2^32", FOUR_GIB, FOUR_GIB + 100, FOUR_GIB),
    ("skip 2^32+100, seek 2^32, count 2^32+100", FOUR_GIB + 100, FOUR_GIB, FOUR_GIB + 100),
]


@pytest.mark.parametrize("name,skip,seek,count", PAST_32_BITS, ids=[case[0] for case in PAST_32_BITS])
def test_numbers_past_32_bits_come_back_whole_and_copy_as_dd(halvek, tmp_path, name, skip, seek, count):
    exe = program(halvek)
    infile, outfile, reference = tmp_path / "in.bin", tmp_path / "out.bin", tmp_path / "reference.bin"
    # Sparse: data at the start, where a Skip cut to 32 bits would read, and 150 blocks after Skip.
    make_file(infile, skip + 1500, 20, markers=(0, skip))
    dd(infile, reference, 10, skip, seek, count)
    settings = (win(infile), win(outfile), 0, 10, skip, seek, count)

    check(exe, [*values(*settings), *go(SUCCESS), (f"text {ID.BLOCKS}", "150"), *EXIT], fresh=True)
    assert_same_file(outfile, reference)
    assert stored(tmp_path) == stored_settings(*settings)

    # The next start shows the numbers whole, and Go! with them copies to the same place again.
    outfile.unlink()
    check(exe, [*shown(*settings), *go(SUCCESS), (f"text {ID.BLOCKS}", "150"), *EXIT])
    assert_same_file(outfile, reference)
    assert stored(tmp_path) == stored_settings(*settings)


# The largest number in one box at a time, and the outcome of Go! before and
# after the restart: (box, message, the focus after a refusal, the output).
# Cut to 32 bits, Seek would copy.
LARGEST_CASES = [
    ("bs", "Value too large (max = 16777216)", f"{ID.BS} sel 0-0", None),
    ("skip", "Value too large (max = 1000)", f"{ID.SKIP} sel 0-20", None),
    ("seek", "Failed! rc=131 (0x00000083)", None, b""),
    ("count", "Success!", None, "the input"),
]


@pytest.mark.parametrize("number,message,focus,output", LARGEST_CASES, ids=[case[0] for case in LARGEST_CASES])
def test_largest_number_comes_back_whole_and_meets_the_same_outcome(halvek, tmp_path, number, message, focus,
                                                                   output):
    exe = program(halvek)
    infile, outfile = write(tmp_path / "in.bin", 1000, 21), tmp_path / "out.bin"
    if output == "the input":
        output = infile.read_bytes()
    numbers = {"bs": 100, "skip": 0, "seek": 0, "count": 3, number: LARGEST}
    settings = (win(infile), win(outfile), 0, *(numbers[n] for n in NUMBERS))
    outcome = [*go(box(message))] + ([("focus", focus)] if focus else [])

    for fresh, before in ((True, values(*settings)), (False, shown(*settings))):
        check(exe, [*before, *outcome, *EXIT], fresh=fresh)
        assert (outfile.read_bytes() if outfile.exists() else None) == output
        assert stored(tmp_path) == stored_settings(*settings)


def test_count_past_32_bits_is_used_and_stored_whole(halvek, tmp_path):
    exe = program(halvek)
    infile = write(tmp_path / "in.bin", 1050, 7)
    outfile, reference = tmp_path / "out.bin", tmp_path / "reference.bin"
    settings = (win(infile), win(outfile), 0, 100, 0, 0, 4294967297)
    check(exe, [*values(*settings), *go(SUCCESS), (f"text {ID.BLOCKS}", "11"), *EXIT], fresh=True)
    dd(infile, reference, 100, 0, 0, 4294967297)
    assert outfile.read_bytes() == reference.read_bytes() == infile.read_bytes()
    assert stored(tmp_path)["count"] == ("REG_QWORD", 4294967297)
    outfile.unlink()
    check(exe, [*shown(*settings), *go(SUCCESS), (f"text {ID.BLOCKS}", "11"), *EXIT])
    assert outfile.read_bytes() == infile.read_bytes()


# Values put there by someone else (reg.exe here, an earlier version of the
# program, a hand edit): (case, {name: (type, data for reg add)}, the numbers
# shown, the message of the next Go!).
STORED_BY_OTHERS = [
    ("32-bit numbers of an earlier version",
     {"bs": ("REG_DWORD", "3000000000"), "skip": ("REG_DWORD", "4294967295"),
      "seek": ("REG_DWORD", "3000000000"), "count": ("REG_DWORD", "1")},
     (3000000000, 4294967295, 3000000000, 1), "Value too large (max = 16777216)"),
    ("64-bit numbers, small ones too",
     {"bs": ("REG_QWORD", "5"), "skip": ("REG_QWORD", "4294967396"),
      "seek": ("REG_QWORD", str(LARGEST)), "count": ("REG_QWORD", "0")},
     (5, 4294967396, LARGEST, 0), "Could not open input file"),
    ("other types count as missing",
     {"bs": ("REG_SZ", "100"), "skip": ("REG_BINARY", "0100000001000000"),
      "seek": ("REG_EXPAND_SZ", "5"), "count": ("REG_BINARY", "07000000")},
     (0, 0, 0, 0), "Could not open input file"),
]


@pytest.mark.parametrize("name,entries,numbers,message", STORED_BY_OTHERS,
                         ids=[case[0] for case in STORED_BY_OTHERS])
def test_numbers_stored_by_others(halvek, tmp_path, name, entries, numbers, message):
    """Shown as read; the next Go! stores each again in its own type."""
    exe = program(halvek)
    run("reg", "delete", KEY, "/f")
    for entry, (kind, data) in entries.items():
        added = run("reg", "add", KEY, "/v", entry, "/t", kind, "/d", data, "/f")
        assert added.rc == 0, added.err
    check(exe, [*shown("", "", 0, *numbers), *go(box(message)), *EXIT])
    assert stored(tmp_path) == stored_settings("", "", 0, *numbers)
