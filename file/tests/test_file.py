"""file.exe under Wine: the verdict through the exit code (0 binary, 1 text,
-1 error, read as 255 from Linux) and the exact help bytes, on small files made
here. No fixture is named *.com or *.pif: Wine counts any such name as a
program."""
import os
import shutil

import pytest

from winetest import crlf, run

FILE = os.environ["FILE_EXE"]
SAMPLE_DLL = os.environ["SAMPLE_DLL"]
SYSWOW64 = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "syswow64")
SYSTEM32 = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system32")

BINARY, TEXT, ERROR = 0, 1, 255

HELP = crlf(
    "Vorn QUICK & DIRTY file type classifier.\n"
    "(part of my 'Plimm' project)\n\n"
    "Format:\n\n"
    "  file.exe {filename}\n\n"
    "Returns: 0 if file is perceived to be binary,\n"
    "         1 if file is perceived to be (or presumed to be) text,\n"
    "        -1 if error.\n\n"
    "Used by \"_vivazer.oru\" in my \"zlib-vorn\" project.\n")


def classify(name, cwd):
    """The exit code for one name; file.exe prints nothing but its help."""
    result = run(FILE, name, cwd=cwd)
    assert (result.out, result.err) == (b"", b"")
    return result.rc


@pytest.mark.parametrize("args", [[], ["a.txt", "b.txt"], ["/?"], ["-?"], ["--help"], ["--HELP"], ["/?", "a.txt"]],
                         ids=repr)
def test_help_and_error_for_a_wrong_command_line(args, tmp_path):
    (tmp_path / "a.txt").write_bytes(b"text\n")
    (tmp_path / "b.txt").write_bytes(b"text\n")
    result = run(FILE, *args, cwd=tmp_path)
    assert (result.out, result.err, result.rc) == (HELP, b"", ERROR)


def test_a_switch_like_name_is_a_file_name(tmp_path):
    (tmp_path / "--helper").write_bytes(b"plain text\n")
    assert classify("--helper", tmp_path) == TEXT


def test_a_missing_name_and_a_folder_are_errors(tmp_path):
    (tmp_path / "folder").mkdir()
    assert classify("missing.txt", tmp_path) == ERROR
    assert classify("folder", tmp_path) == ERROR


NULS = b"\0" * 255
TEN = b"0123456789"

CONTENT_CASES = [
    ("empty", b"", TEXT),
    ("ascii-tabs-formfeeds-crlf", b"Name:\tvalue\r\n\fPage two\r\n\tindented\r\n", TEXT),
    ("lone-cr-and-vertical-tab", b"one\rtwo\x0bthree\n", TEXT),
    ("escape", b"plain, then \x1b[31mred\x1b[0m\r\n", BINARY),
    ("ctrl-z-before-control", b"text\r\n\x1a\x01\x02\x1b binary after the end\n", TEXT),
    ("ctrl-z-after-control", b"text\x01\x1a", BINARY),
    ("nuls-to-the-end", b"\0" * 1000, TEXT),
    ("nuls-past-the-budget", b"\0" * 70000 + b"\x01", TEXT),
    # 255 reads of 255 NULs leave one to go: the 256th read is examined.
    ("nuls-then-control-in-the-last-read", NULS * 255 + b"\x01", BINARY),
    ("nuls-then-control-after-the-last-read", NULS * 256 + b"\x01", TEXT),
    ("nul-hides-the-control-of-its-line", b"ok\0\x01\x02\nfine\n", TEXT),
    ("latin-1", "D\u00e9j\u00e0 vu, na\u00efve fa\u00e7ade, \u00c0 bient\u00f4t \u00bf\u00a0\u00ff\r\n".encode("latin-1"),
     TEXT),
    ("utf-8-accents", "caf\u00e9 cr\u00e8me br\u00fbl\u00e9e\n".encode("utf-8"), TEXT),
    ("utf-8-euro", "price: 5 \u20ac\n".encode("utf-8"), BINARY),
    ("utf-16le", "\ufeffHello, world\r\nSecond line\r\n".encode("utf-16-le"), TEXT),
    ("next-line-0x85", b"one\x85two\n", BINARY),
    ("delete-0x7f", b"abc\x7f\n", BINARY),
    ("control-0x9f", b"abc\x9f\n", BINARY),
    ("no-break-space-0xa0", b"abc\xa0def\n", TEXT),
    # The first read takes 255 characters and spends the budget by itself.
    ("control-at-300", b"a" * 299 + b"\x01" + b"\n", TEXT),
    ("control-at-255", b"a" * 254 + b"\x01" + b"a" * 50 + b"\n", BINARY),
    ("control-at-256", b"a" * 255 + b"\x01" + b"a" * 50 + b"\n", TEXT),
    # Lines of 10: 11 characters a read, 12 to the total, 22 reads examined.
    ("control-ending-line-22", (TEN + b"\n") * 21 + b"012345678\x01\n" + TEN + b"\n", BINARY),
    ("control-starting-line-23", (TEN + b"\n") * 22 + b"\x01" + b"123456789\n", TEXT),
    # CR LF reads as LF, so the same lines with CR LF count the same.
    ("crlf-control-ending-line-22", (TEN + b"\r\n") * 21 + b"012345678\x01\r\n", BINARY),
    ("crlf-control-starting-line-23", (TEN + b"\r\n") * 22 + b"\x01" + b"123456789\r\n", TEXT),
]


@pytest.mark.parametrize("name,content,expected", CONTENT_CASES, ids=[c[0] for c in CONTENT_CASES])
def test_text_test_verdict(name, content, expected, tmp_path):
    (tmp_path / (name + ".dat")).write_bytes(content)
    assert classify(name + ".dat", tmp_path) == expected


def test_a_wide_file_name(tmp_path):
    name = "\u00fcn\u00efc\u00f8d\u00e9 \u03a9\u03bc\u03ad\u03b3\u03b1 \u6587\u5b57.txt"
    (tmp_path / name).write_bytes(b"text\n")
    (tmp_path / ("bin " + name)).write_bytes(b"\x01\x02")
    assert classify(name, tmp_path) == TEXT
    assert classify("bin " + name, tmp_path) == BINARY


def with_ctrl_z(source, target):
    """A copy of an image whose third byte (unused by the loader) is Ctrl-Z: its
    text test would end there and call it text."""
    data = bytearray(open(source, "rb").read())
    assert data[:2] == b"MZ"
    data[2] = 0x1A
    target.write_bytes(bytes(data))
    return target.name


@pytest.mark.parametrize("image", [os.path.join(SYSWOW64, "hostname.exe"), FILE], ids=["32-bit", "64-bit"])
def test_a_program_is_binary_without_the_text_test(image, tmp_path):
    shutil.copy(image, tmp_path / "program.exe")
    assert classify("program.exe", tmp_path) == BINARY
    assert classify(with_ctrl_z(image, tmp_path / "ctrl-z.exe"), tmp_path) == BINARY


def test_a_library_goes_through_the_text_test(tmp_path):
    shutil.copy(SAMPLE_DLL, tmp_path / "sample.dll")
    # The usual header: 0x90 after "MZ".
    assert open(SAMPLE_DLL, "rb").read(3) == b"MZ\x90"
    assert classify("sample.dll", tmp_path) == BINARY
    assert classify(with_ctrl_z(SAMPLE_DLL, tmp_path / "ctrl-z.dll"), tmp_path) == TEXT


CHECK_BAT = """\
@echo off
call :classify notes.txt
call :classify data.bin
call :classify missing.txt
exit /b 0

:classify
"{exe}" %1
if %ERRORLEVEL% == 0 echo %1 is binary& exit /b
if %ERRORLEVEL% == 1 echo %1 is text& exit /b
if %ERRORLEVEL% == -1 echo %1 could not be classified& exit /b
echo %1 gave %ERRORLEVEL%
"""


# Debian's wine runs the 32-bit cmd for "cmd"; the prefix's system32 holds the 64-bit one.
@pytest.mark.parametrize("cmd", ["cmd", os.path.join(SYSTEM32, "cmd.exe")], ids=["32-bit cmd", "64-bit cmd"])
def test_a_batch_file_branches_on_the_error_level(cmd, tmp_path):
    exe = "Z:" + os.path.abspath(FILE).replace("/", "\\")
    (tmp_path / "check.bat").write_bytes(crlf(CHECK_BAT.format(exe=exe)))
    (tmp_path / "notes.txt").write_bytes(b"Shopping:\r\n\tbread\r\n\tmilk\r\n")
    (tmp_path / "data.bin").write_bytes(bytes(range(256)))
    result = run(cmd, "/c", "check.bat", cwd=tmp_path)
    assert (result.out, result.rc) == (
        b"notes.txt is text\r\ndata.bin is binary\r\nmissing.txt could not be classified\r\n", 0)


# --- A file another program holds open for writing --------------------------------

from winetest import copy_holder  # noqa: E402

FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE = 1, 2, 4


# (share mode of the writer, verdict): a writer that lets others read does not
# keep the file from being classified; one that shares nothing does.
@pytest.mark.parametrize("share_mode,expected", [(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, TEXT),
                                                 (FILE_SHARE_READ, TEXT), (0, ERROR)], ids=str)
def test_a_file_another_program_is_writing(share_mode, expected, tmp_path):
    shutil.copy(FILE, tmp_path / "file.exe")
    copy_holder(str(tmp_path))
    (tmp_path / "log.txt").write_bytes(b"started\r\n")
    result = run("holder.exe", "log.txt", str(share_mode), "file.exe", "log.txt", cwd=tmp_path)
    assert (result.out, result.err, result.rc) == (b"", b"", expected)


# --- Devices and pipes: never read, an error -----------------------------------

from winetest import LOST_OUTPUTS, copy_pipe_server, run_to_lost_output, run_with_console  # noqa: E402

# A read of a device or a pipe can wait for ever; file never reads one, so each
# of these runs ends at once. The limit only turns a hang into a failure.
DEVICE_TIMEOUT = 20


def classify_now(name, cwd, runner=run, prefix=()):
    """classify() within DEVICE_TIMEOUT; prefix runs file.exe (in cwd) under another program."""
    result = runner(*prefix, "file.exe" if prefix else FILE, name, cwd=cwd, timeout=DEVICE_TIMEOUT)
    assert (result.out, result.err) == (b"", b"")
    return result.rc


# NUL (an empty text once) and the FIFO always open, COM1 (and AUX with it)
# where the machine has a serial port: -1 either way.
@pytest.mark.parametrize("name", ["NUL", "nul", "C:\\NUL", "COM1", "AUX", "fifo"])
def test_a_device_is_an_error(name, tmp_path):
    os.mkfifo(tmp_path / "fifo")
    assert classify_now(name, tmp_path) == ERROR


def test_the_console_is_an_error(tmp_path):
    """With a terminal for its input the program has a console, and CON opens."""
    assert classify_now("CON", tmp_path, run_with_console) == ERROR


def test_a_named_pipe_whose_server_never_writes_is_an_error(tmp_path):
    shutil.copy(FILE, tmp_path / "file.exe")
    pipe = f"\\\\.\\pipe\\file-silent-{os.getpid()}"
    server = (copy_pipe_server(str(tmp_path)), str(DEVICE_TIMEOUT), pipe)
    assert classify_now(pipe, tmp_path, prefix=server) == ERROR


DEVICES_BAT = ("@echo off\ncall :classify NUL\ncall :classify AUX\ncall :classify notes.txt\nexit /b 0\n\n"
               + CHECK_BAT[CHECK_BAT.index(":classify\n"):])


def test_a_batch_file_branches_on_a_devices_error_level(tmp_path):
    exe = "Z:" + os.path.abspath(FILE).replace("/", "\\")
    (tmp_path / "check.bat").write_bytes(crlf(DEVICES_BAT.format(exe=exe)))
    (tmp_path / "notes.txt").write_bytes(b"Shopping:\r\n\tbread\r\n\tmilk\r\n")
    result = run("cmd", "/c", "check.bat", cwd=tmp_path, timeout=DEVICE_TIMEOUT)
    assert (result.out, result.rc) == (
        b"NUL could not be classified\r\nAUX could not be classified\r\nnotes.txt is text\r\n", 0)


@pytest.mark.parametrize("kind", LOST_OUTPUTS)
def test_help_to_a_lost_output_is_still_an_error(kind, tmp_path):
    result = run_to_lost_output(kind, FILE, "/?", cwd=tmp_path)
    assert (result.err, result.rc) == (b"", ERROR)
