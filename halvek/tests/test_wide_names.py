"""Halvek.exe opens the file the user named, whatever its name, in the real window under Xvfb and Wine.

Names are typed into the real file dialogs through the X test extension
(xdotool), read back from the dialog's file name box before Enter, and the
files are checked on the Linux side: the output with exactly that name holds
GNU dd's bytes, and no other file of the folder changes. Long paths come in
through the remembered settings. The program runs as HalvekWide.exe, so that
its settings key is its own.
"""
import contextlib
import ctypes
import ctypes.util
import hashlib
import os
import re
import selectors
import subprocess
import time

import pytest

from test_dialog import DRIVER, ID, dd, halvek, shown, unescape, unmanaged_windows, win, write  # noqa: F401
from test_settings import stored
from winetest import WINE_RUN, run

NAME = "HalvekWide"
KEY = r"HKCU\Software\Local AppWizard-Generated Applications" + "\\" + NAME + r"\Settings"
SUCCESS = f"{NAME} | Success! | OK"
# xdotool types a character that no key gives by mapping it onto a spare key
# code for the one key press and unmapping it at once. Wine reads a key's
# symbols only when it handles the press, and on a busy machine the mapping
# has gone by then: the character is lost. So each such character is put on a
# spare key code first (spare_key), where xdotool finds it, and stays there
# until Wine has handled its press. (Several at once on key codes of their
# own do not do: Wine takes some of them for others.)
TYPE_DELAY_MS = 12
# Typed after each part, and erased again: the file name box shows it once
# Wine has handled every key typed before it, X's events being handled in
# their order. No name here holds it (Windows refuses it in names).
SENTINEL = "|"


def box(message):
    return f"{NAME} | {message} | OK"


class Session:
    """dialog_driver.exe on the program, answering one step at a time, so that
    the test can type between steps. A step that fails ends the test.

    Every wait of the driver has its own time-out, after which the driver
    answers with what did not come; so this side waits for each answer as
    long as the driver may run (wine-run ends it after timeout s), not for a
    time of its own that a busy machine outlasts."""

    def __init__(self, exe, fresh=False, cwd=None, timeout=300):
        """cwd: the current folder of the driver, and so of the program."""
        args = [WINE_RUN, "--timeout", str(timeout), DRIVER, *(["--fresh"] if fresh else []), win(exe), "-"]
        self.errors_path = os.path.join(os.path.dirname(exe), "driver-stderr.txt")
        self.errors = open(self.errors_path, "wb")
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.errors,
                                     cwd=cwd, bufsize=0)
        self.started = time.monotonic()
        self.deadline = self.started + timeout + 30
        self.pending = b""
        self.transcript = []
        assert self.result("start") == "Halvek"

    def __call__(self, step):
        self.proc.stdin.write(step.encode("utf-8") + b"\n")
        self.proc.stdin.flush()
        return self.result(step)

    def result(self, step):
        line = self.read_line()
        said, _, outcome = line.partition(b" => ")
        outcome = unescape(outcome.rstrip(b"\r\n").decode("latin-1"))
        self.transcript.append((said.decode("utf-8"), outcome, time.monotonic() - self.started))
        if said.decode("utf-8") != step or outcome.startswith("FAILED"):
            pytest.fail(f"{step!r} failed\n{self.story()}", pytrace=False)
        return outcome

    def story(self):
        """The transcript so far, a step a line with the seconds since the start, and the driver's standard
        error: whole, as a failure should show it."""
        steps = "\n".join(f"{seconds:8.1f} s  {step} => {outcome}" for step, outcome, seconds in self.transcript)
        return f"{steps}\nstandard error of the driver and Wine:\n{self.said()}"

    def said(self):
        """What the driver and Wine wrote to standard error so far."""
        with open(self.errors_path, "rb") as f:
            return f.read()[-4000:].decode("utf-8", "replace")

    def read_line(self):
        with selectors.DefaultSelector() as selector:
            selector.register(self.proc.stdout, selectors.EVENT_READ)
            while b"\n" not in self.pending:
                left = self.deadline - time.monotonic()
                assert left > 0 and selector.select(left), f"no answer while the driver ran:\n{self.story()}"
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                assert chunk, f"the driver ended:\n{self.story()}"
                self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(60)
        self.errors.close()


@pytest.fixture(scope="module", autouse=True)
def no_key_repeat():
    """xdotool presses and releases a key at once, but on a busy machine it may send the release late, and
    the X server then repeats the key (a character twice, a BackSpace too many). The tests' own X display
    repeats no key."""
    x = Xlib()
    try:
        x.lib.XAutoRepeatOff(x.display)
        x.lib.XSync(x.display, 0)
        yield
        x.lib.XAutoRepeatOn(x.display)
        x.lib.XSync(x.display, 0)
    finally:
        x.close()


@pytest.fixture
def session(halvek):
    """Opens sessions on HalvekWide.exe; each is closed at the end."""
    opened = []

    def start(fresh=False, cwd=None):
        opened.append(Session(halvek(NAME + ".exe"), fresh, cwd))
        return opened[-1]
    yield start
    for each in opened:
        each.close()


def xdotool(*args, check=True):
    done = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=120)
    assert not check or done.returncode == 0, (args, done.returncode, done.stderr)
    return done


def window_gone(done):
    """xdotool ended by Xlib's error handler on a window that went while it was looked at or focused: destroyed
    (BadWindow), or unmapped on its way out just before SetInputFocus (BadMatch). Any other error is none of this."""
    error = re.match(r"X Error of failed request:\s+(\w+).*?Major opcode of failed request:\s+\d+ \((\w+)\)",
                     done.stderr, re.S)
    return done.returncode == 1 and error is not None and (
        error[1] == "BadWindow" or (error[1], error[2]) == ("BadMatch", "X_SetInputFocus"))


def focus_window(caption, timeout=60):
    """X's input focus on the program's visible window of this caption (no window manager gives it).

    The driver has seen the window, but another X window may be destroyed while xdotool walks the tree, and the
    window may not be mapped on the X side yet: the search and focus are tried again until timeout s. A search
    that matches nothing ends with 1 and says nothing."""
    deadline = time.monotonic() + timeout
    while True:
        found = xdotool("search", "--onlyvisible", "--name", f"^{re.escape(caption)}$", check=False)
        windows = found.stdout.split()
        done = xdotool("windowfocus", "--sync", windows[-1], check=False) if windows else found
        if done.returncode == 0:
            return
        nothing_matched = not windows and found.returncode == 1 and not found.stderr
        if not (window_gone(done) or nothing_matched) or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    assert windows, f"no window {caption!r}: {found.stderr}"
    assert done.returncode == 0, (windows[-1], done.returncode, done.stderr)


class Xlib:
    """The few calls of libX11 that change the keyboard mapping, on the display of the tests."""
    KeySym = ctypes.c_ulong

    def __init__(self):
        self.lib = lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XGetKeyboardMapping.restype = ctypes.POINTER(self.KeySym)
        lib.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                            ctypes.POINTER(ctypes.c_int)]
        lib.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                               ctypes.POINTER(self.KeySym), ctypes.c_int]
        lib.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XAutoRepeatOff.argtypes = lib.XAutoRepeatOn.argtypes = [ctypes.c_void_p]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = lib.XOpenDisplay(None)
        assert self.display, "no X display"

    def mapping(self):
        """{key code: its symbols} of every key code, and the symbols per key code."""
        low, high, per = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        self.lib.XDisplayKeycodes(self.display, ctypes.byref(low), ctypes.byref(high))
        symbols = self.lib.XGetKeyboardMapping(self.display, low.value, high.value - low.value + 1,
                                               ctypes.byref(per))
        try:
            return {code: tuple(symbols[(code - low.value) * per.value + i] for i in range(per.value))
                    for code in range(low.value, high.value + 1)}, per.value
        finally:
            self.lib.XFree(symbols)

    def set(self, code, symbols):
        array = (self.KeySym * len(symbols))(*symbols)
        self.lib.XChangeKeyboardMapping(self.display, code, len(symbols), array, 1)
        self.lib.XSync(self.display, 0)

    def close(self):
        self.lib.XCloseDisplay(self.display)


def keysym(char):
    """X's key symbol of a character: Latin-1 as itself, any other as 0x1000000 plus its code point."""
    return ord(char) if 0x20 <= ord(char) <= 0xff else 0x1000000 + ord(char)


@contextlib.contextmanager
def spare_key():
    """A function that puts a character onto a spare key code (one without symbols), both levels, where it
    stays until the next character replaces it; when the block ends the key code is spare again."""
    x = Xlib()
    try:
        mapping, per = x.mapping()
        # Key code 8 is the lowest, which no keyboard sends: Wine reads none there.
        code = min(code for code, symbols in mapping.items() if code > 8 and not any(symbols))
        try:
            yield lambda char: x.set(code, [keysym(char)] * per)
        finally:
            x.set(code, [0] * per)
    finally:
        x.close()


def file_name_text(session):
    return session("filename").partition(" | ")[2]


def wait_for_file_name(session, holds, what, timeout=60):
    """The file name box's text once holds(text); a key typed through X reaches the box in its turn, so that
    timeout s (the driver's own wait for a window) only ends a wait for a key that never comes."""
    deadline = time.monotonic() + timeout
    while not holds(text := file_name_text(session)):
        if time.monotonic() > deadline:
            pytest.fail(f"{what} did not reach the file name box, which reads {text!r}\n{session.story()}",
                        pytrace=False)
        time.sleep(0.05)
    return text


def settled_text(session):
    """The file name box's text once Wine has handled every key typed so far: a sentinel typed after them
    has arrived (and is erased again)."""
    xdotool("type", SENTINEL)
    text = wait_for_file_name(session, lambda now: now.endswith(SENTINEL), "the sentinel")[:-1]
    xdotool("key", "BackSpace")
    return wait_for_file_name(session, lambda now: now == text, "the sentinel erased")


def type_into_file_dialog(session, text):
    """Types text into the file name box as a keyboard does, checking as it goes: an ASCII run or one other
    character at a time. What Wine lost or took for another key is erased and typed again."""
    with spare_key() as put_on_key:
        for _ in range(4 * len(re.findall(r"[\x20-\x7e]+|[^\x20-\x7e]", text)) + 4):
            got = settled_text(session)
            if got == text:
                return
            keep = len(os.path.commonprefix([got, text]))
            if len(got) > keep:
                xdotool("key", "--delay", str(TYPE_DELAY_MS), "--repeat", str(len(got) - keep), "BackSpace")
                continue
            part = re.match(r"[\x20-\x7e]+|.", text[keep:]).group()
            if not part.isascii():
                put_on_key(part)
            xdotool("type", "--delay", str(TYPE_DELAY_MS), part)
    if (got := settled_text(session)) != text:
        pytest.fail(f"typed {text!r}, the file name box reads {got!r}\n{session.story()}", pytrace=False)


# The file dialog each button opens, by its caption.
FILE_DIALOGS = {ID.INPUT: "Open", ID.OUTPUT: "Save As"}


def choose_file(session, button, path):
    """Clicks Input or Output, types path into the file dialog's name box, reads it back, and presses Enter."""
    session(f"realclick {button}")
    caption = session("filename").partition(" | ")[0]
    if caption != FILE_DIALOGS[button]:
        pytest.fail(f"{button} opened the file dialog {caption!r}\n{session.story()}", pytrace=False)
    focus_window(caption)
    xdotool("key", "ctrl+a", "BackSpace")
    type_into_file_dialog(session, path)
    enter_in_dialog(session)
    session("fileclosed")


def enter_in_dialog(session):
    """Enter through the system's input queue, pressed and released in one go. (Typed through X, the release
    may come late on a busy machine: the window that Enter closes is gone, the key is still down for X, and
    the dialog below takes a second Enter.)"""
    session("realkey ENTER")


def go_and_compare_with_dd(dialog, tmp_path, infile, outfile):
    """Go! with the numbers the dialog shows, then Exit: the output holds dd's
    bytes of the same copy, which is returned."""
    dialog(f"realclick {ID.GO}")
    assert dialog("box") == SUCCESS
    dialog("ready")
    dialog("exit")
    reference = tmp_path / "reference.bin"
    dd(infile, reference, BS, SKIP, SEEK, COUNT)
    assert outfile.read_bytes() == reference.read_bytes()
    return reference


def snapshot(folder):
    """{path relative to folder: SHA-256 of the file} of every file below folder."""
    files = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return files


def digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


# (case, name, what an earlier version reads for it through code page 1252, or
# None where it is only not the name). The folder holds Oa.bin as well, in
# source and destination: the look-alike of Ωα.bin under code page 1252's
# best-fit mapping, so that a name turned into it opens another file.
NAMES = [
    ("greek", "Ωμέγα.bin", None),
    ("cyrillic", "Файл данных.bin", None),
    ("cjk", "資料檔案.bin", None),
    ("emoji, a surrogate pair", "😀.bin", None),
    ("best-fit onto ASCII", "Ωα.bin", "Oa.bin"),
    ("a mix with spaces and dots", "α β. Фа 資 😀 x.tar.gz", None),
    ("code page 1252 holds it", "Größe café.bin", "Größe café.bin"),
]
BS, SKIP, SEEK, COUNT = 1000, 1, 2, 3


@pytest.mark.parametrize("case,name,ansi", NAMES, ids=[case[0] for case in NAMES])
def test_a_name_typed_into_the_file_dialogs_is_the_file_opened(session, tmp_path, case, name, ansi):
    """The name as input and as output of one copy, into a folder that holds its look-alike."""
    folder = tmp_path / "hw"
    source, target = folder / "src", folder / "dst"
    source.mkdir(parents=True)
    target.mkdir()
    infile, outfile = write(source / name, 5000, 1), target / name
    write(source / "Oa.bin", 5000, 2)
    (target / "Oa.bin").write_bytes(b"V" * 8192)
    before = snapshot(folder)

    dialog = session(fresh=True)
    choose_file(dialog, ID.INPUT, win(infile))
    choose_file(dialog, ID.OUTPUT, win(outfile))
    assert dialog(f"text {ID.INFILE}") == win(infile) and dialog(f"text {ID.OUTFILE}") == win(outfile)
    for control, value in ((ID.BS, BS), (ID.SKIP, SKIP), (ID.SEEK, SEEK), (ID.COUNT, COUNT)):
        dialog(f"set {control} {value}")
    reference = go_and_compare_with_dd(dialog, tmp_path, infile, outfile)
    assert snapshot(folder) == {**before, os.path.join("dst", name): digest(reference)}
    settings = stored(tmp_path, KEY)
    assert (settings["infile"], settings["outfile"]) == (("REG_SZ", win(infile)), ("REG_SZ", win(outfile)))

    # The next start shows the same two names, and an earlier version's ANSI read of them gets a look-alike.
    again = session()
    for step, expected in shown(win(infile), win(outfile), 0, BS, SKIP, SEEK, COUNT):
        assert again(step) == expected
    for entry, path in (("infile", infile), ("outfile", outfile)):
        seen = again(f"regansi {entry}")
        if ansi is not None:
            assert seen == "REG_SZ " + win(path.parent / ansi)
        else:
            assert seen != "REG_SZ " + win(path)
    again("exit")


def long_path(root, length, leaf):
    """A path of exactly length characters to a file leaf below root, spelled with a ".." step and "/" separators
    (as the program sees it), and the Linux path of that file; the folders on the way are made."""
    (root / "x").mkdir(exist_ok=True)
    text = win(root) + "\\x\\..\\"
    folder = root
    left = length - len(text) - len(leaf)
    assert left >= 2
    while left > 0:
        size = min(150, left - 1) if left > 152 else left - 1
        part = chr(ord("a") + len(folder.parts) % 26) * size
        folder = folder / part
        text += part + "/"
        left -= size + 1
    folder.mkdir(parents=True, exist_ok=True)
    text += leaf
    assert len(text) == length
    return text, folder / leaf


def relative_long_path(cwd, leaf):
    """A short path to a file leaf, relative to the folder cwd and spelled with a ".." step and "/", whose whole
    form is over LONG_PATH_CHARS (260) characters, and the Linux path of that file; the folders are made."""
    (cwd / "x").mkdir(exist_ok=True)
    folder = cwd / ("r" * (275 - len(win(cwd)) - len(leaf)))
    folder.mkdir(exist_ok=True)
    text = f"x\\..\\{folder.name}/{leaf}"
    assert len(text) < 260 < len(win(cwd)) + 1 + len(folder.name) + 1 + len(leaf)
    return text, folder / leaf


def copy_through_remembered_paths(session, tmp_path, folder, in_path, out_path, cwd=None):
    """A copy from the remembered paths (text, Linux path) in_path to out_path, the program started in cwd: the
    labels show them, the output holds dd's bytes, nothing else below folder changes, and they are kept."""
    (in_text, infile), (out_text, outfile) = in_path, out_path
    write(infile, 5000, 3)
    before = snapshot(folder)
    run("reg", "delete", KEY, "/f")
    for entry, kind, data in (("infile", "REG_SZ", in_text), ("outfile", "REG_SZ", out_text),
                              ("bs", "REG_DWORD", BS), ("skip", "REG_DWORD", SKIP), ("seek", "REG_DWORD", SEEK),
                              ("count", "REG_DWORD", COUNT)):
        added = run("reg", "add", KEY, "/v", entry, "/t", kind, "/d", str(data), "/f")
        assert added.rc == 0, added.err

    dialog = session(cwd=cwd)
    for step, expected in shown(in_text, out_text, 0, BS, SKIP, SEEK, COUNT):
        assert dialog(step) == expected
    reference = go_and_compare_with_dd(dialog, tmp_path, infile, outfile)
    assert snapshot(folder) == {**before, os.path.relpath(outfile, folder): digest(reference)}
    settings = stored(tmp_path, KEY)
    assert (settings["infile"], settings["outfile"]) == (("REG_SZ", in_text), ("REG_SZ", out_text))


LONG_PATHS = [(300, 1000), (1000, 300)]


@pytest.mark.parametrize("in_length,out_length", LONG_PATHS, ids=[f"in {i}, out {o}" for i, o in LONG_PATHS])
def test_long_remembered_paths_copy_as_dd(session, tmp_path, in_length, out_length):
    folder = tmp_path / "hw"
    folder.mkdir()
    copy_through_remembered_paths(session, tmp_path, folder, long_path(folder, in_length, "in.bin"),
                                  long_path(folder, out_length, "out.bin"))


def test_short_relative_remembered_paths_whose_whole_form_is_long_copy_as_dd(session, tmp_path):
    """The current folder takes the whole form past 260 characters (a current folder itself stays below)."""
    folder = tmp_path / "hw"
    cwd = folder / ("w" * (235 - len(win(folder))))
    cwd.mkdir(parents=True)
    copy_through_remembered_paths(session, tmp_path, folder, relative_long_path(cwd, "in.bin"),
                                  relative_long_path(cwd, "out.bin"), cwd=cwd)


def test_a_long_path_typed_into_the_save_dialog(session, tmp_path):
    """About 240 characters, typed whole (Wine's own Save dialog fails on typed paths past about 300)."""
    folder = tmp_path / "hw"
    folder.mkdir()
    infile = write(folder / "in.bin", 5000, 4)
    prefix = win(folder) + "\\"
    target = folder / ("d" * (236 - len(prefix) - len("\\Ωμέγα.bin")))
    target.mkdir()
    outfile = target / "Ωμέγα.bin"
    assert 230 <= len(win(outfile)) <= 250

    dialog = session(fresh=True)
    dialog(f"set {ID.INFILE} {win(infile)}")
    choose_file(dialog, ID.OUTPUT, win(outfile))
    assert dialog(f"text {ID.OUTFILE}") == win(outfile)
    for control, value in ((ID.BS, BS), (ID.SKIP, SKIP), (ID.SEEK, SEEK), (ID.COUNT, COUNT)):
        dialog(f"set {control} {value}")
    go_and_compare_with_dd(dialog, tmp_path, infile, outfile)


def test_enter_after_a_refusal_presses_the_control_at_fault(session, tmp_path):
    """Everything wrong at once, as in test_dialog.py's refusals; after each, a real Enter: a button at fault
    has become the default button and opens its file dialog, a number box at fault keeps the focus and Enter
    presses Go!, which refuses again."""
    folder = tmp_path / "hw"
    folder.mkdir()
    infile = write(folder / "in.bin", 10000, 5)
    outfile = folder / "out.bin"
    refusals = [
        # (what changes before Go!, message, focus afterwards, the default button, what Enter then opens)
        ([f"set {ID.BS}"], "Please enter a positive integer.", f"{ID.BS} sel 0-0", str(ID.GO), "box"),
        ([f"set {ID.BS} 1"], "Value too large (max = 0)", f"{ID.BS} sel 0-0", str(ID.GO), "box"),
        (["scale 0"], "Could not open input file", str(ID.INPUT), str(ID.INPUT), "Open"),
        ([f"set {ID.INFILE} {win(infile)}"], "Value too large (max = 10000)", f"{ID.SKIP} sel 0-5", str(ID.GO), "box"),
        ([f"set {ID.SKIP} 10000"], "Output cannot be same as input", str(ID.OUTPUT), str(ID.OUTPUT), "Save As"),
        ([f"set {ID.OUTFILE} {win(folder)}\\.\\in.bin"], "Could not open output file", str(ID.OUTPUT), str(ID.OUTPUT),
         "Save As"),
        ([f"set {ID.OUTFILE} {win(outfile)}"], "Count required", f"{ID.COUNT} sel 0-1", str(ID.GO), "box"),
    ]
    dialog = session(fresh=True)
    for step in (f"set {ID.INFILE} {win(folder / 'missing.bin')}", f"set {ID.OUTFILE} {win(infile).upper()}", "scale 3",
                 f"set {ID.SKIP} 10001", f"set {ID.SEEK} 0", f"set {ID.COUNT} 0"):
        dialog(step)
    for changes, message, focus, default, opens in refusals:
        for change in changes:
            dialog(change)
        dialog(f"realclick {ID.GO}")
        assert dialog("box") == box(message)
        dialog("ready")
        assert (dialog("focus"), dialog("default")) == (focus, default)
        enter_in_dialog(dialog)
        if opens == "box":
            assert dialog("box") == box(message), "Enter in the box at fault presses Go!"
            dialog("ready")
        else:
            assert dialog("filename").partition(" | ")[0] == opens
            dialog("filedialog cancel")
        assert dialog("focus") == focus
    dialog("exit")
