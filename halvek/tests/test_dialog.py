"""Halvek.exe in a real window under Xvfb and Wine, driven by dialog_driver.exe.

The driver starts the program, finds its dialog and runs a script of steps,
printing "STEP => RESULT" for each; these tests compare whole transcripts.
Each test works on its own copy of the executable in its own folder; the
settings key is named after the copy's file name.
"""
import os
import random
import shutil
import subprocess
from unittest.mock import ANY

import pytest

from winetest import run

HALVEK = os.environ["HALVEK_EXE"]
DRIVER = os.environ["DIALOG_DRIVER_EXE"]
SETTINGS_ROOT = r"HKCU\Software\Local AppWizard-Generated Applications"

INSTRUCTIONS = (
    "The purpose of this utility is to perform a partial copy of a one (presumably large) file to another, "
    "allowing you to start the copy from somewhere other than the beginning of the file (via the 'Skip' "
    "parameter) and copying it to somewhere other than over top of the beginning of the output file (via the "
    "'Seek' parameter), just like the Linux 'dd' utility allows you to do.\n\n"
    "The only reason it's a dialog application instead of a command-line program like 'dd' is, is simply "
    "because it's in my opinion easier to use and understand than entering the 'dd' command via the command "
    "line (i.e. it's a heck of a lot easier to see what the heck you're doing!).")

# Every control with an ID, in tab order; the driver's "enabled" step lists them so.
CONTROLS = [1000, 1009, 1001, 1010, 1005, 1006, 1007, 1008, 1002, 1003,
            1011, 1004, 1014, 1015, 1012, 1016, 1013, 2, 1017]
# What the dialog switches: Input, Output, the scales, the boxes, Go!, Exit (and Stop the other way).
SWITCHED = {1000, 1001, 1005, 1006, 1007, 1008, 1002, 1003, 1011, 1004, 1016, 2}


def enabled_states(copying):
    def on(control):
        if control == 1013:
            return copying
        return not copying if control in SWITCHED else True
    return " ".join(f"{c}={'on' if on(c) else 'off'}" for c in CONTROLS)


READY = enabled_states(copying=False)
COPYING = enabled_states(copying=True)
SUCCESS = "Halvek | Success! | OK"
LONG_MS = 120000   # a message box at the end of a copy that runs for seconds
EXIT = [("exit", "0")]   # Exit in Ready ends the program with exit code 0


def win(path):
    """The path as the program sees it (drive Z: is the Linux root)."""
    return "Z:" + str(path).replace("/", "\\")


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape")


def drive(exe, steps, fresh=False, timeout=180):
    """Runs the steps on exe: [(step, result)], "start" first; a failed step ends it."""
    args = (["--fresh"] if fresh else []) + [win(exe), *steps]
    result = run(DRIVER, *args, timeout=timeout)
    lines = result.out.decode("latin-1").split("\r\n")
    assert lines[-1] == "", result.out
    transcript = []
    for line in lines[:-1]:
        step, _, outcome = line.partition(" => ")
        transcript.append((step, unescape(outcome)))
    if result.rc != 0:   # shows in the comparison of the transcripts
        transcript.append(("driver exit code", f"{result.rc}, stderr {result.err!r}"))
    return transcript


def check(exe, script, fresh=False):
    """Runs [(step, expected result)] and compares the whole transcript."""
    assert drive(exe, [step for step, _ in script], fresh) == [("start", "Halvek")] + script


def go(box):
    """Go! and the message box it ends in, then back in Ready."""
    return [("click 1016", "ok"), ("box", box), ("ready", "ok")]


def values(infile, outfile, scale, bs, skip, seek, count):
    """Steps that put the values into the dialog."""
    return [(f"set 1009 {infile}", "ok"), (f"set 1010 {outfile}", "ok"), (f"scale {scale}", "ok"),
            (f"set 1002 {bs}", "ok"), (f"set 1003 {skip}", "ok"), (f"set 1011 {seek}", "ok"),
            (f"set 1004 {count}", "ok")]


def shown(infile, outfile, scale, bs, skip, seek, count):
    """Steps that read the values the dialog shows."""
    return [("text 1009", infile), ("text 1010", outfile), ("checked", str(1005 + scale)),
            ("text 1002", str(bs)), ("text 1003", str(skip)), ("text 1011", str(seek)), ("text 1004", str(count))]


@pytest.fixture(scope="session", autouse=True)
def unmanaged_windows():
    """No window manager runs under Xvfb: Wine's own unmanaged windows are fast and get the focus at once."""
    result = run("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/t", "REG_SZ", "/d", "N", "/f")
    assert result.rc == 0, result.err


@pytest.fixture
def halvek(tmp_path):
    """A copy of the program in the test's folder, as Halvek.exe or under another name."""
    def copy(name="Halvek.exe"):
        exe = tmp_path / name
        shutil.copy(HALVEK, exe)
        return exe
    return copy


def write(path, size, seed):
    """size bytes of a file's own, so that a misplaced block shows."""
    path.write_bytes(random.Random(seed).randbytes(size))
    return path


def dd(infile, outfile, block, skip_bytes, seek_bytes, count):
    subprocess.run(["dd", f"if={infile}", f"of={outfile}", f"bs={block}", f"skip={skip_bytes}",
                    f"seek={seek_bytes}", f"count={count}", "iflag=skip_bytes", "oflag=seek_bytes",
                    "conv=notrunc", "status=none"], check=True)


def assert_display_shows(transcript, blocks, written, total):
    """The transcript's last blocks text, per-cent text and caption are those of blocks and written of total bytes."""
    permille = written // (total // 1000)
    percent = f"{permille // 10}.{permille % 10}%"
    shown = dict(transcript)
    assert (shown["text 1014"], shown["text 1015"], shown["caption"]) == (
        str(blocks), percent, "Halvek  --  " + percent)


def test_first_start_without_settings(halvek):
    exe = halvek()
    check(exe, [
        ("reg", "missing"),
        ("caption", "Halvek"),
        *shown("", "", 0, 0, 0, 0, 0),
        ("text 1014", "0"),
        ("text 1015", "0.0%"),
        ("text 1017", INSTRUCTIONS),
        ("enabled", READY),
        ("focus", "1000"),
        *go("Halvek | Could not open input file | OK"),
        ("focus", "1000"),
        ("reg infile", "REG_SZ "),
        ("reg outfile", "REG_SZ "),
        ("reg scale", "REG_DWORD 0"),
        ("reg bs", "REG_DWORD 0"),
        ("reg skip", "REG_DWORD 0"),
        ("reg seek", "REG_DWORD 0"),
        ("reg count", "REG_DWORD 0"),
        *EXIT,
    ], fresh=True)


def test_application_name_is_the_file_name(halvek):
    """Another file name: another settings key and another message box caption."""
    exe = halvek("ddcopy.exe")
    key = SETTINGS_ROOT + r"\ddcopy"
    run("reg", "delete", key, "/f")
    check(exe, [
        ("set 1004 42", "ok"),
        *go("ddcopy | Could not open input file | OK"),
        *EXIT,
    ])
    query = run("reg", "query", key + r"\Settings")
    assert query.rc == 0, query.err
    stored = {}
    for line in query.out.decode("latin-1").splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[1].startswith("REG_"):
            stored[fields[0]] = (fields[1], " ".join(fields[2:]))
    assert stored == {"infile": ("REG_SZ", ""), "outfile": ("REG_SZ", ""), "scale": ("REG_DWORD", "0x0"),
                      "bs": ("REG_DWORD", "0x0"), "skip": ("REG_DWORD", "0x0"), "seek": ("REG_DWORD", "0x0"),
                      "count": ("REG_DWORD", "0x2a")}


def test_refusals_in_order(halvek, tmp_path):
    """Everything wrong at once; each Go! shows the first fault left, and the fault's control takes the focus."""
    exe = halvek()
    infile = write(tmp_path / "in.bin", 10000, 1)
    outfile = tmp_path / "out.bin"
    refusals = [
        # (what changes before Go!, message, focus afterwards)
        ([], "Value too large (max = 0)", "1002 sel 0-0"),
        (["scale 0"], "Could not open input file", "1000"),
        ([f"set 1009 {win(infile)}"], "Value too large (max = 10000)", "1003 sel 0-5"),
        (["set 1003 10000"], "Output cannot be same as input", "1001"),
        # Another path to the input: the open input does not share writing.
        ([f"set 1010 {win(tmp_path)}\\.\\in.bin"], "Could not open output file", "1001"),
        ([f"set 1010 {win(outfile)}"], "Count required", "1004 sel 0-1"),
    ]
    script = values(win(tmp_path / "missing.bin"), win(infile).upper(), 3, 1, 10001, 0, 0)
    for changes, message, focus in refusals:
        script += [(change, "ok") for change in changes]
        script += go(f"Halvek | {message} | OK") + [("focus", focus), ("enabled", READY)]
    # All mended; skip reaches the end of the input exactly, so nothing is copied.
    script += [("set 1004 1", "ok")] + go(SUCCESS) + [("text 1014", "0")] + EXIT
    check(exe, script, fresh=True)
    assert outfile.read_bytes() == b""


def test_unparsable_boxes_store_nothing(halvek):
    """A box without a number: the parse message, the box takes the focus, nothing stored."""
    exe = halvek()
    parse = "Halvek | Please enter a positive integer. | OK"
    check(exe, [
        ("set 1002", "ok"),
        ("set 1011 12x", "ok"),
        ("set 1004 18446744073709551616", "ok"),
        *go(parse), ("focus", "1002 sel 0-0"),
        ("set 1002 0", "ok"),
        *go(parse), ("focus", "1011 sel 0-3"),
        ("set 1011 0", "ok"),
        *go(parse), ("focus", "1004 sel 0-20"),
        ("enabled", READY),
        ("reg", "missing"),
        # The largest number parses, and is stored whole: a REG_QWORD (type 11),
        # whose data test_settings.py reads back.
        ("set 1004 18446744073709551615", "ok"),
        *go("Halvek | Could not open input file | OK"),
        ("reg count", "type 11, 8 bytes"),
        *EXIT,
    ], fresh=True)


MiB = 1 << 20
COPIES = [
    # (name, scale, bs, skip, seek, count, input size, existing output size or None, blocks)
    ("bytes into a longer output", 0, 1000, 123, 45, 7, 10000, 20000, 7),
    ("kbytes, the input ends in a short block", 1, 4, 2, 3, 100, 50000, 1000, 12),
    ("mbytes, a missing output is created", 2, 1, 1, 2, 2, 3 * MiB + 12345, None, 2),
    ("bs 0 is a 16 MiB block", 0, 0, 0, 0, 1, 20000000, None, 1),
    ("one short block", 0, 5000, 9000, 3, 1, 10000, 5, 1),
    # Far more updates than the dialog handles: most are never posted.
    ("many one-byte blocks", 0, 1, 0, 0, 400000, 400000, None, 400000),
]
# Every finished copy ends at 100.0%, however many updates were folded into one message.
FINISHED = [("text 1015", "100.0%"), ("caption", "Halvek  --  100.0%")]


@pytest.mark.parametrize("name,scale,bs,skip,seek,count,size,existing,blocks", COPIES,
                         ids=[case[0] for case in COPIES])
def test_copy_matches_dd(halvek, tmp_path, name, scale, bs, skip, seek, count, size, existing, blocks):
    exe = halvek()
    infile = write(tmp_path / "in.bin", size, 2)
    outfile, reference = tmp_path / "out.bin", tmp_path / "reference.bin"
    if existing is not None:
        write(outfile, existing, 3)
        shutil.copy(outfile, reference)
    check(exe, [
        *values(win(infile), win(outfile), scale, bs, skip, seek, count),
        # The box waits for the whole copy: 400,000 blocks of one byte take
        # some 1 s under Wine 8 and 7 s under Wine 10, whose 32-bit file calls
        # cost several times more once a process has a second thread.
        ("click 1016", "ok"), (f"box {LONG_MS}", SUCCESS), ("ready", "ok"),
        ("text 1014", str(blocks)),
        *FINISHED,
        *EXIT,
    ], fresh=True)
    unit = 1 << (10 * scale)
    dd(infile, reference, bs * unit if bs else 16 * MiB, skip * unit, seek * unit, count)
    assert outfile.read_bytes() == reference.read_bytes()


def test_stop_during_a_long_copy(halvek, tmp_path):
    """Stop: the controls come back, then "Success!"; the output holds whole blocks of the input."""
    exe = halvek()
    infile = write(tmp_path / "in.bin", 16000000, 4)   # 7-byte blocks: seconds of copying
    outfile = tmp_path / "out.bin"
    script = [
        *values(win(infile), win(outfile), 0, 7, 0, 0, 99999999),
        ("click 1016", "ok"),
        ("waitcaption   --   30000", ANY),
        ("enabled", COPYING),
        ("focus", "1013"),   # Go! had it and is disabled: Stop takes it
        ("click 1013", "ok"),
        (f"waitbox {LONG_MS}", SUCCESS),
        ("enabled", READY),   # already while "Success!" shows
        ("box", SUCCESS),
        ("ready", "ok"),
        ("text 1014", ANY),
        ("text 1015", ANY),
        ("caption", ANY),
        *EXIT,
    ]
    transcript = drive(exe, [step for step, _ in script], fresh=True)
    assert transcript == [("start", "Halvek")] + script
    copied = outfile.read_bytes()
    assert 0 < len(copied) < 16000000 and len(copied) % 7 == 0
    assert copied == infile.read_bytes()[:len(copied)]
    # The display shows the last block written, not an earlier update.
    assert_display_shows(transcript, len(copied) // 7, len(copied), 16000000)


@pytest.mark.parametrize("cancel", ["key ESC", "close"])
def test_cancel_ends_the_dialog_when_ready(halvek, cancel):
    check(halvek(), [(cancel, "ok"), ("waitend", "0")], fresh=True)


@pytest.mark.parametrize("cancel", ["key ESC", "close"])
def test_cancel_during_a_copy_is_ignored(halvek, tmp_path, cancel):
    """The dialog stays and the copy runs to its end; then Exit works."""
    exe = halvek()
    infile = write(tmp_path / "in.bin", 16000000, 5)   # 7-byte blocks: the copy outlasts the cancel
    outfile = tmp_path / "out.bin"
    check(exe, [
        *values(win(infile), win(outfile), 0, 7, 0, 0, 99999999),
        ("click 1016", "ok"),
        ("waitcaption   --   30000", ANY),
        (cancel, "ok"),
        ("nobox 300", "ok"),
        ("enabled", COPYING),
        ("focus", "1013"),
        (f"box {LONG_MS}", SUCCESS),
        ("ready", "ok"),
        ("text 1014", str(-(-16000000 // 7))),
        *FINISHED,
        *EXIT,
    ], fresh=True)
    assert outfile.read_bytes() == infile.read_bytes()


def long_copy(tmp_path, seed):
    """An input that 7-byte blocks copy for seconds, the output path, and the steps that start the copy."""
    infile = write(tmp_path / "in.bin", 16000000, seed)
    outfile = tmp_path / "out.bin"
    steps = [*values(win(infile), win(outfile), 0, 7, 0, 0, 99999999),
             ("click 1016", "ok"), ("waitcaption   --   30000", ANY)]
    return infile, outfile, steps


# A box is modal to the dialog even when another program is in front: owned by
# the dialog, which stays disabled until the box is gone.
OWNED_BOX = "owner=dialog dialog=off"


def test_box_at_the_end_of_a_copy_is_owned_while_another_window_is_in_front(halvek, tmp_path):
    infile, outfile, start = long_copy(tmp_path, 10)
    check(halvek(), [
        *start,
        ("foreground", "ok"),
        (f"boxinfo {LONG_MS}", OWNED_BOX),
        ("box", SUCCESS),
        ("ready", "ok"),
        *EXIT,
    ], fresh=True)
    assert outfile.read_bytes() == infile.read_bytes()


def test_refusal_box_is_owned_while_another_window_is_in_front(halvek):
    check(halvek(), [
        ("foreground", "ok"),
        # Go!'s command itself: a click would give the button the focus, and so bring the dialog to the front.
        ("post 0x111 1016 0", "ok"),
        ("boxinfo", OWNED_BOX),
        ("box", "Halvek | Could not open input file | OK"),
        ("ready", "ok"),
        *EXIT,
    ], fresh=True)


IDOK_COMMAND = "post 0x111 1 0"   # WM_COMMAND with IDOK, as Enter or another program gives it


def test_ok_command_is_ignored_when_ready(halvek, tmp_path):
    """Nothing is taken, stored, prepared or ended: the dialog has no OK button."""
    infile = write(tmp_path / "in.bin", 10000, 11)
    outfile = tmp_path / "out.bin"
    check(halvek(), [
        *values(win(infile), win(outfile), 0, 100, 0, 0, 3),
        (IDOK_COMMAND, "ok"),
        ("nobox 500", "ok"),
        ("caption", "Halvek"),
        ("enabled", READY),
        ("reg", "missing"),
        *go(SUCCESS),   # Go! still works
        *EXIT,
    ], fresh=True)
    assert outfile.read_bytes() == infile.read_bytes()[:300]


def test_ok_command_during_a_copy_is_ignored(halvek, tmp_path):
    infile, outfile, start = long_copy(tmp_path, 12)
    check(halvek(), [
        *start,
        (IDOK_COMMAND, "ok"),
        ("nobox 500", "ok"),
        ("enabled", COPYING),
        (f"box {LONG_MS}", SUCCESS),
        ("ready", "ok"),
        ("text 1014", str(-(-16000000 // 7))),
        *FINISHED,
        *EXIT,
    ], fresh=True)
    assert outfile.read_bytes() == infile.read_bytes()


def test_a_stray_end_message_during_a_copy_is_ignored(halvek, tmp_path):
    """Only the worker's own end stops the display: a WM_APP+1 from anyone else
    while the copy runs neither joins it nor shows a result."""
    infile, outfile, start = long_copy(tmp_path, 12)
    check(halvek(), [
        *start,
        ("post 0x8001 0 0", "ok"),
        ("nobox 500", "ok"),
        ("enabled", COPYING),
        (f"box {LONG_MS}", SUCCESS),
        ("ready", "ok"),
        *FINISHED,
        *EXIT,
    ], fresh=True)
    assert outfile.read_bytes() == infile.read_bytes()


def test_stray_worker_messages_are_ignored_when_ready(halvek, tmp_path):
    """The worker's two message numbers from someone else: no box, no crash, the display as it was."""
    infile = write(tmp_path / "in.bin", 5000, 13)
    outfile = tmp_path / "out.bin"
    check(halvek(), [
        ("post 0x8000 500 0", "ok"),             # a progress message pointing nowhere
        ("post 0x8000 500 0x12345678", "ok"),    # and one pointing at memory not the job's
        ("post 0x8001 0 0", "ok"),               # a copy that never ran has ended
        ("nobox 500", "ok"),
        ("text 1014", "0"),
        ("text 1015", "0.0%"),
        ("caption", "Halvek"),
        ("enabled", READY),
        # A real copy afterwards shows its own progress and one "Success!".
        *values(win(infile), win(outfile), 0, 1000, 0, 0, 5),
        *go(SUCCESS),
        ("nobox 300", "ok"),
        ("text 1014", "5"),
        *FINISHED,
        *EXIT,
    ], fresh=True)
    assert outfile.read_bytes() == infile.read_bytes()


@pytest.mark.parametrize("stored", [4, 4294967295], ids=["4", "minus-1"])
def test_stored_scale_without_a_button_reads_as_bytes(halvek, tmp_path, stored):
    """Shown as "Bytes", copied in bytes, stored again as 0."""
    exe = halvek()
    key = SETTINGS_ROOT + r"\Halvek"
    run("reg", "delete", key, "/f")
    added = run("reg", "add", key + r"\Settings", "/v", "scale", "/t", "REG_DWORD", "/d", str(stored), "/f")
    assert added.rc == 0, added.err
    infile = write(tmp_path / "in.bin", 10000, 14)
    outfile, reference = tmp_path / "out.bin", tmp_path / "reference.bin"
    check(exe, [
        ("reg scale", f"REG_DWORD {stored}"),
        ("checked", "1005"),
        (f"set 1009 {win(infile)}", "ok"), (f"set 1010 {win(outfile)}", "ok"),
        ("set 1002 1000", "ok"), ("set 1003 3", "ok"), ("set 1011 5", "ok"), ("set 1004 2", "ok"),
        *go(SUCCESS),
        ("text 1014", "2"),
        ("reg scale", "REG_DWORD 0"),
        ("checked", "1005"),
        *EXIT,
    ])
    dd(infile, reference, 1000, 3, 5, 2)
    assert outfile.read_bytes() == reference.read_bytes()


def test_paths_with_ampersands(halvek, tmp_path):
    """'&' is a character of the path, read back and copied as it is."""
    infile = write(tmp_path / "R&D in.bin", 3000, 15)
    outfile = tmp_path / "a&&b&.bin"
    check(halvek(), [
        *values(win(infile), win(outfile), 0, 1000, 0, 0, 3),
        ("text 1009", win(infile)),
        ("text 1010", win(outfile)),
        *go(SUCCESS),
        ("text 1009", win(infile)),
        ("text 1010", win(outfile)),
        ("reg infile", f"REG_SZ {win(infile)}"),
        ("reg outfile", f"REG_SZ {win(outfile)}"),
        *EXIT,
    ], fresh=True)
    assert outfile.read_bytes() == infile.read_bytes()


@pytest.mark.parametrize("size,box", [(6 * MiB, SUCCESS), (10, "Halvek | Value too large (max = 0) | OK")],
                         ids=["copied", "refused"])
def test_settings_shown_again_on_the_next_start(halvek, tmp_path, size, box):
    """Every Go! that parses stores the values, whether or not the copy then runs."""
    exe = halvek()
    infile = write(tmp_path / "in.bin", size, 6)
    outfile = tmp_path / "out.bin"
    settings = (win(infile), win(outfile), 2, 1, 5, 7, 100)
    check(exe, [*values(*settings), *go(box), *EXIT], fresh=True)
    check(exe, [
        *shown(*settings),
        ("reg infile", f"REG_SZ {win(infile)}"),
        ("reg outfile", f"REG_SZ {win(outfile)}"),
        ("reg scale", "REG_DWORD 2"),
        ("reg bs", "REG_DWORD 1"),
        ("reg skip", "REG_DWORD 5"),
        ("reg seek", "REG_DWORD 7"),
        ("reg count", "REG_DWORD 100"),
        *EXIT,
    ])


def test_stored_numbers_are_read_unsigned(halvek):
    exe = halvek()
    big = 3000000000
    check(exe, [
        ("set 1002 3000000000", "ok"), ("set 1003 3000000000", "ok"),
        ("set 1011 3000000000", "ok"), ("set 1004 3000000000", "ok"),
        *go("Halvek | Value too large (max = 16777216) | OK"),
        ("reg bs", f"REG_DWORD {big}"),
        ("reg count", f"REG_DWORD {big}"),
        *EXIT,
    ], fresh=True)
    check(exe, [
        *shown("", "", 0, big, big, big, big),
        *EXIT,
    ])


FAILURES = [
    # (name, scale, seek, message)
    ("the system refuses a negative position", 0, 1 << 63, "Failed! rc=131 (0x00000083)"),
    ("the output position does not fit in 64 bits", 3, 1 << 34, "Failed! rc=87 (0x00000057)"),
]


@pytest.mark.parametrize("name,scale,seek,message", FAILURES, ids=[case[0] for case in FAILURES])
def test_failed_copy_reports_the_system_code(halvek, tmp_path, name, scale, seek, message):
    exe = halvek()
    infile = write(tmp_path / "in.bin", 1000, 8)
    outfile = tmp_path / "out.bin"
    check(exe, [
        *values(win(infile), win(outfile), scale, 0, 0, seek, 1),
        *go(f"Halvek | {message} | OK"),
        ("text 1014", "0"),
        ("text 1015", "0.0%"),
        ("enabled", READY),
        *EXIT,
    ], fresh=True)
    assert outfile.read_bytes() == b""


def test_file_dialogs(halvek, tmp_path):
    """Cancel keeps the path; OK shows the chosen one. Browsing alone stores nothing."""
    exe = halvek()
    infile = write(tmp_path / "in.bin", 10, 9)
    before, chosen = win(tmp_path / "before.bin"), win(tmp_path / "new.bin")
    check(exe, [
        (f"set 1009 {before}", "ok"),
        ("click 1000", "ok"), ("filedialog cancel", "ok"), ("text 1009", before),
        ("click 1000", "ok"), (f"filedialog {win(infile)}", "ok"), ("text 1009", win(infile)),
        ("click 1001", "ok"), ("filedialog cancel", "ok"), ("text 1010", ""),
        ("click 1001", "ok"), (f"filedialog {chosen}", "ok"), ("text 1010", chosen),
        ("enabled", READY),
        ("reg", "missing"),
        *EXIT,
    ], fresh=True)
