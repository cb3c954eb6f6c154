"""Halvek.exe in a real window under Xvfb and Wine, driven by dialog_driver.exe.

The driver starts the program, finds its dialog and runs a script of steps,
printing "STEP => RESULT" for each; these tests compare whole transcripts.
Each test works on its own copy of the executable in its own folder; the
settings key is named after the copy's file name.
"""
import os
import random
import re
import shutil
import subprocess
from types import SimpleNamespace
from unittest.mock import ANY

import pytest

from winetest import run

HALVEK = os.environ["HALVEK_EXE"]
DRIVER = os.environ["DIALOG_DRIVER_EXE"]
SETTINGS_ROOT = r"HKCU\Software\Local AppWizard-Generated Applications"
RESOURCE_H = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "resource.h")


def control_ids():
    """The dialog's control IDs from halvek/resource.h, by name without IDC_ (ID.GO, ID.INFILE, ...), and
    Exit's, the system's IDCANCEL, as ID.EXIT."""
    with open(RESOURCE_H, encoding="ascii") as f:
        ids = {name: int(value) for name, value in re.findall(r"^#define IDC_(\w+) (\d+)$", f.read(), re.M)}
    return SimpleNamespace(**ids, EXIT=2)


ID = control_ids()

INSTRUCTIONS = (
    "The purpose of this utility is to perform a partial copy of a one (presumably large) file to another, "
    "allowing you to start the copy from somewhere other than the beginning of the file (via the 'Skip' "
    "parameter) and copying it to somewhere other than over top of the beginning of the output file (via the "
    "'Seek' parameter), just like the Linux 'dd' utility allows you to do.\n\n"
    "The only reason it's a dialog application instead of a command-line program like 'dd' is, is simply "
    "because it's in my opinion easier to use and understand than entering the 'dd' command via the command "
    "line (i.e. it's a heck of a lot easier to see what the heck you're doing!).")

# Every control with an ID, in tab order; the driver's "enabled" step lists them so.
CONTROLS = [ID.INPUT, ID.INFILE, ID.OUTPUT, ID.OUTFILE, ID.BYTES, ID.KBYTES, ID.MBYTES, ID.GBYTES, ID.BS, ID.SKIP,
            ID.SEEK, ID.COUNT, ID.BLOCKS, ID.PERCENT, ID.PROGRESS, ID.GO, ID.STOP, ID.EXIT, ID.INSTRUCTIONS]
# What the dialog switches: Input, Output, the scales, the boxes, Go!, Exit (and Stop the other way).
SWITCHED = {ID.INPUT, ID.OUTPUT, ID.BYTES, ID.KBYTES, ID.MBYTES, ID.GBYTES, ID.BS, ID.SKIP, ID.SEEK, ID.COUNT,
            ID.GO, ID.EXIT}


def enabled_states(copying):
    def on(control):
        if control == ID.STOP:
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


def drive(exe, steps, fresh=False, timeout=600):
    """Runs the steps on exe: [(step, result)], "start" first; a failed step ends it."""
    args = (["--fresh"] if fresh else []) + [win(exe), *steps]
    result = run(DRIVER, *args, timeout=timeout)
    lines = result.out.decode("latin-1").split("\r\n")
    assert lines[-1] == "", result.out
    transcript = []
    for line in lines[:-1]:
        step, _, outcome = line.partition(" => ")
        # The step is echoed as it was given, in UTF-8; the outcome is ASCII with escapes.
        transcript.append((step.encode("latin-1").decode("utf-8"), unescape(outcome)))
    if result.rc != 0:   # shows in the comparison of the transcripts
        transcript.append(("driver exit code", f"{result.rc}, stderr {result.err!r}"))
    return transcript


def check(exe, script, fresh=False):
    """Runs [(step, expected result)] and compares the whole transcript."""
    assert drive(exe, [step for step, _ in script], fresh) == [("start", "Halvek")] + script


def go(box):
    """Go! and the message box it ends in, then back in Ready."""
    return [(f"click {ID.GO}", "ok"), ("box", box), ("ready", "ok")]


def values(infile, outfile, scale, bs, skip, seek, count):
    """Steps that put the values into the dialog."""
    return [(f"set {ID.INFILE} {infile}", "ok"), (f"set {ID.OUTFILE} {outfile}", "ok"), (f"scale {scale}", "ok"),
            (f"set {ID.BS} {bs}", "ok"), (f"set {ID.SKIP} {skip}", "ok"), (f"set {ID.SEEK} {seek}", "ok"),
            (f"set {ID.COUNT} {count}", "ok")]


def shown(infile, outfile, scale, bs, skip, seek, count):
    """Steps that read the values the dialog shows."""
    return [(f"text {ID.INFILE}", infile), (f"text {ID.OUTFILE}", outfile), ("checked", str(ID.BYTES + scale)),
            (f"text {ID.BS}", str(bs)), (f"text {ID.SKIP}", str(skip)), (f"text {ID.SEEK}", str(seek)),
            (f"text {ID.COUNT}", str(count))]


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
    assert (shown[f"text {ID.BLOCKS}"], shown[f"text {ID.PERCENT}"], shown["caption"]) == (
        str(blocks), percent, "Halvek  --  " + percent)


def test_first_start_without_settings(halvek):
    exe = halvek()
    check(exe, [
        ("reg", "missing"),
        ("caption", "Halvek"),
        *shown("", "", 0, 0, 0, 0, 0),
        (f"text {ID.BLOCKS}", "0"),
        (f"text {ID.PERCENT}", "0.0%"),
        (f"text {ID.INSTRUCTIONS}", INSTRUCTIONS),
        ("enabled", READY),
        ("focus", str(ID.INPUT)),
        *go("Halvek | Could not open input file | OK"),
        ("focus", str(ID.INPUT)),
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
        (f"set {ID.COUNT} 42", "ok"),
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
        ([], "Value too large (max = 0)", f"{ID.BS} sel 0-0"),
        (["scale 0"], "Could not open input file", str(ID.INPUT)),
        ([f"set {ID.INFILE} {win(infile)}"], "Value too large (max = 10000)", f"{ID.SKIP} sel 0-5"),
        ([f"set {ID.SKIP} 10000"], "Output cannot be same as input", str(ID.OUTPUT)),
        # Another path to the input: the open input does not share writing.
        ([f"set {ID.OUTFILE} {win(tmp_path)}\\.\\in.bin"], "Could not open output file", str(ID.OUTPUT)),
        ([f"set {ID.OUTFILE} {win(outfile)}"], "Count required", f"{ID.COUNT} sel 0-1"),
    ]
    script = values(win(tmp_path / "missing.bin"), win(infile).upper(), 3, 1, 10001, 0, 0)
    for changes, message, focus in refusals:
        script += [(change, "ok") for change in changes]
        script += go(f"Halvek | {message} | OK") + [("focus", focus), ("enabled", READY)]
    # All mended; skip reaches the end of the input exactly, so nothing is copied.
    script += [(f"set {ID.COUNT} 1", "ok")] + go(SUCCESS) + [(f"text {ID.BLOCKS}", "0")] + EXIT
    check(exe, script, fresh=True)
    assert outfile.read_bytes() == b""


UNPARSABLE = [
    # (box, text, its selection once it has the focus), in the order in which Go! takes the boxes
    (ID.BS, "", "sel 0-0"),
    (ID.SKIP, "\u0431", "sel 0-1"),   # a letter past ASCII is no digit, whatever its low byte (0x31, "1")
    (ID.SEEK, "12x", "sel 0-3"),
    (ID.COUNT, "18446744073709551616", "sel 0-20"),
]


def test_unparsable_boxes_store_nothing(halvek):
    """A box without a number: the parse message, the box takes the focus with its text selected, nothing
    stored. Each Go! stops at the first such box left."""
    exe = halvek()
    parse = "Halvek | Please enter a positive integer. | OK"
    script = [(f"set {box} {text}".rstrip(), "ok") for box, text, _ in UNPARSABLE]
    for box, _, selection in UNPARSABLE:
        script += [*go(parse), ("focus", f"{box} {selection}"), (f"set {box} 0", "ok")]
    check(exe, [
        *script,
        ("enabled", READY),
        ("reg", "missing"),
        # The largest number parses, and is stored whole: a REG_QWORD (type 11),
        # whose data test_settings.py reads back.
        (f"set {ID.COUNT} 18446744073709551615", "ok"),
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
FINISHED = [(f"text {ID.PERCENT}", "100.0%"), ("caption", "Halvek  --  100.0%")]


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
        (f"click {ID.GO}", "ok"), (f"box {LONG_MS}", SUCCESS), ("ready", "ok"),
        (f"text {ID.BLOCKS}", str(blocks)),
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
        (f"click {ID.GO}", "ok"),
        (f"waitcaption   --   {LONG_MS}", ANY),
        ("enabled", COPYING),
        ("focus", str(ID.STOP)),   # Go! had it and is disabled: Stop takes it
        (f"click {ID.STOP}", "ok"),
        (f"waitbox {LONG_MS}", SUCCESS),
        ("enabled", READY),   # already while "Success!" shows
        ("box", SUCCESS),
        ("ready", "ok"),
        (f"text {ID.BLOCKS}", ANY),
        (f"text {ID.PERCENT}", ANY),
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
        (f"click {ID.GO}", "ok"),
        (f"waitcaption   --   {LONG_MS}", ANY),
        (cancel, "ok"),
        ("nobox 300", "ok"),
        ("enabled", COPYING),
        ("focus", str(ID.STOP)),
        (f"box {LONG_MS}", SUCCESS),
        ("ready", "ok"),
        (f"text {ID.BLOCKS}", str(-(-16000000 // 7))),
        *FINISHED,
        *EXIT,
    ], fresh=True)
    assert outfile.read_bytes() == infile.read_bytes()


def long_copy(tmp_path, seed):
    """An input that 7-byte blocks copy for seconds, the output path, and the steps that start the copy."""
    infile = write(tmp_path / "in.bin", 16000000, seed)
    outfile = tmp_path / "out.bin"
    steps = [*values(win(infile), win(outfile), 0, 7, 0, 0, 99999999),
             (f"click {ID.GO}", "ok"), (f"waitcaption   --   {LONG_MS}", ANY)]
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
        (f"post 0x111 {ID.GO} 0", "ok"),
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
        (f"text {ID.BLOCKS}", str(-(-16000000 // 7))),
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


WM_QUIT = 0x12


@pytest.mark.parametrize("code", [0, 7])
def test_a_quit_during_a_copy_ends_the_program_after_the_worker(halvek, tmp_path, code):
    """A WM_QUIT, which another program can post, ends the dialog's loop whatever the dialog says. The worker is
    stopped and joined before the program ends: the output holds every block it wrote, its handles are closed, and
    the exit code is the one the WM_QUIT carried."""
    infile = write(tmp_path / "in.bin", 16 * MiB, 15)
    outfile, reference = tmp_path / "out.bin", tmp_path / "reference.bin"
    check(halvek(), [
        *values(win(infile), win(outfile), 0, 1, 0, 0, 16 * MiB),   # 1-byte blocks: seconds of copying
        (f"click {ID.GO}", "ok"),
        (f"waitcaption   --   {LONG_MS}", ANY),
        (f"post {WM_QUIT} {code} 0", "ok"),
        ("waitend", str(code)),
    ], fresh=True)
    copied = len(outfile.read_bytes())
    assert 0 < copied < 16 * MiB
    dd(infile, reference, 1, 0, 0, copied)
    assert outfile.read_bytes() == reference.read_bytes()
    # Nothing holds the output: a Windows program opens it and deletes it.
    deleted = run("cmd", "/c", "del", win(outfile))
    assert (deleted.rc, deleted.out, deleted.err, outfile.exists()) == (0, b"", b"", False)


def test_a_quit_when_ready_ends_the_program_with_its_code(halvek):
    check(halvek(), [(f"post {WM_QUIT} 9 0", "ok"), ("waitend", "9")], fresh=True)


def test_stray_worker_messages_are_ignored_when_ready(halvek, tmp_path):
    """The worker's two message numbers from someone else: no box, no crash, the display as it was."""
    infile = write(tmp_path / "in.bin", 5000, 13)
    outfile = tmp_path / "out.bin"
    check(halvek(), [
        ("post 0x8000 500 0", "ok"),             # a progress message pointing nowhere
        ("post 0x8000 500 0x12345678", "ok"),    # and one pointing at memory not the job's
        ("post 0x8001 0 0", "ok"),               # a copy that never ran has ended
        ("nobox 500", "ok"),
        (f"text {ID.BLOCKS}", "0"),
        (f"text {ID.PERCENT}", "0.0%"),
        ("caption", "Halvek"),
        ("enabled", READY),
        # A real copy afterwards shows its own progress and one "Success!".
        *values(win(infile), win(outfile), 0, 1000, 0, 0, 5),
        *go(SUCCESS),
        ("nobox 300", "ok"),
        (f"text {ID.BLOCKS}", "5"),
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
        ("checked", str(ID.BYTES)),
        (f"set {ID.INFILE} {win(infile)}", "ok"), (f"set {ID.OUTFILE} {win(outfile)}", "ok"),
        (f"set {ID.BS} 1000", "ok"), (f"set {ID.SKIP} 3", "ok"), (f"set {ID.SEEK} 5", "ok"),
        (f"set {ID.COUNT} 2", "ok"),
        *go(SUCCESS),
        (f"text {ID.BLOCKS}", "2"),
        ("reg scale", "REG_DWORD 0"),
        ("checked", str(ID.BYTES)),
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
        (f"text {ID.INFILE}", win(infile)),
        (f"text {ID.OUTFILE}", win(outfile)),
        *go(SUCCESS),
        (f"text {ID.INFILE}", win(infile)),
        (f"text {ID.OUTFILE}", win(outfile)),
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
        (f"set {ID.BS} 3000000000", "ok"), (f"set {ID.SKIP} 3000000000", "ok"),
        (f"set {ID.SEEK} 3000000000", "ok"), (f"set {ID.COUNT} 3000000000", "ok"),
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
        (f"text {ID.BLOCKS}", "0"),
        (f"text {ID.PERCENT}", "0.0%"),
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
        (f"set {ID.INFILE} {before}", "ok"),
        (f"click {ID.INPUT}", "ok"), ("filedialog cancel", "ok"), (f"text {ID.INFILE}", before),
        (f"click {ID.INPUT}", "ok"), (f"filedialog {win(infile)}", "ok"), (f"text {ID.INFILE}", win(infile)),
        (f"click {ID.OUTPUT}", "ok"), ("filedialog cancel", "ok"), (f"text {ID.OUTFILE}", ""),
        (f"click {ID.OUTPUT}", "ok"), (f"filedialog {chosen}", "ok"), (f"text {ID.OUTFILE}", chosen),
        ("enabled", READY),
        ("reg", "missing"),
        *EXIT,
    ], fresh=True)
