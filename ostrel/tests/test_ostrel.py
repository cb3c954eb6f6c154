"""Ostrel.exe under Wine: exact report bytes, messages and exit codes.

The files it reports on are made here at test time: executables with and
without version blocks built with MinGW-w64 and windres, raw version blocks
crafted byte by byte, text files, a DOS stub and sparse files. The texts that
belong to the platform (the shell's type name, the long date and time) are
asked of the same Wine prefix through a small helper program built with the
programs (tests/facts.c), so that nothing of the platform's wording is written
into the tests.
"""
import os
import shutil
import struct
import subprocess
import tempfile
import time

import pytest

from ostrel_formats import (IMAGE_FILE_EXECUTABLE_IMAGE, VAR_FILE_INFO, fixed_info, raw, sibling_tables_block,
                            string, string_tables, version_block)
from winetest import copy_holder, copy_test_tool, run

OSTREL = os.environ["OSTREL_EXE"]

BANNER = (
    "\nBrevant -- version 2.1.0\n"
    "Copyright (C) 2026 Brevant. Reports the version resources of Windows files.\n"
    "\nFormat:\n\n   Ostrel    [filename [...]]\n\n"
    "Where filename is the name of an executable file (.EXE, .DLL, etc).\n\n")


def not_found(name):
    return f"\nFile not found: {name}\n"


def wide(text):
    """The bytes a UTF-16 text-mode stream writes for text."""
    return text.replace("\n", "\r\n").encode("utf-16-le")


# --- The platform's own texts for a file -------------------------------------

# Helpers built with the programs (ostrel/tests/facts.c, tests/holder.c), copied
# into workdir: the platform's own texts for a file, and a second process that
# holds a file open.


def platform_facts(workdir, names):
    """The shell type and the three time texts of each name, from the prefix."""
    if not names:
        return []
    result = run(os.path.join(workdir, "facts.exe"), *names, cwd=workdir)
    assert result.rc == 0, result.err
    lines = result.out.decode("utf-8").split("\n")
    return [lines[4 * i:4 * i + 4] for i in range(len(names))]


def local(workdir, name):
    """The Linux path of a name given to a program that runs in workdir."""
    return os.path.join(workdir, name.replace("\\", "/"))


def settle_times(workdir, names):
    """Stamps that a read leaves alone, so that the reference taken after the run matches.

    Under relatime a read moves the last access time while it is not later than
    both the last write and the status change time; setting the stamps makes
    the change time now, so the last access time goes an hour ahead of it.
    """
    now = time.time()
    for name in names:
        os.utime(local(workdir, name), (now + 3600, now - 7200))


# --- Fixture recipes --------------------------------------------------------------

class Rc:
    """An executable built with a VERSIONINFO resource script (or none)."""

    def __init__(self, arch, flags=(), version=None, tables=()):
        self.arch, self.flags, self.version, self.tables = arch, list(flags), version, tables

    def script(self):
        if self.version is None:
            return None
        v = ",".join(map(str, self.version))
        lines = ["1 VERSIONINFO", f"FILEVERSION {v}", f"PRODUCTVERSION {v}",
                 "FILEOS 0x40004", "FILETYPE 1", "BEGIN", '  BLOCK "StringFileInfo"', "  BEGIN"]
        for name, pairs in self.tables:
            lines += [f'    BLOCK "{name}"', "    BEGIN"]
            # Wide literals with escapes keep any character whatever windres's code page.
            lines += ['      VALUE "%s", L"%s"' % (key, "".join(c if c.isascii() else "\\x%04X" % ord(c) for c in text))
                      for key, text in pairs]
            lines += ["    END"]
        lines += ["  END", '  BLOCK "VarFileInfo"', "  BEGIN", '    VALUE "Translation", 0x409, 1200', "  END", "END"]
        return "\n".join(lines) + "\n"


class Blob(Rc):
    """A 64-bit executable whose version resource is the given bytes, as they are."""

    def __init__(self, block):
        super().__init__("x86_64")
        self.block = block


class Bytes:
    """A file of exactly these bytes."""

    def __init__(self, data):
        self.data = data


class NotAnImage:
    """A copy of another fixture with IMAGE_FILE_EXECUTABLE_IMAGE cleared."""

    def __init__(self, source):
        self.source = source


SHELL = None   # the Type line shows the shell's type name

ONE_TABLE = [("040904B0", [("CompanyName", "Brevant Fixtures"), ("FileDescription", "Fixture"),
                           ("FileVersion", "1.0"), ("ProductName", "Fixtures")])]

# Two tables, a key met twice, a key longer than the 16-character field, an
# empty value followed by another key, a non-ASCII value.
SEVERAL_TABLES = [
    ("040904B0", [("CompanyName", "Brevant Fixtures"), ("Comments", ""), ("Comments", "said twice"),
                  ("InternalBuildIdentifier", "long key"), ("SixteenCharsKey!", "fits the field"),
                  ("FileVersion", "3.1.4.15")]),
    ("040704E4", [("CompanyName", "Brevant Pr\u00fcfst\u00fccke"), ("Comments", "Gr\u00fc\u00dfe")]),
]

GOOD = [("040904B0", [("CompanyName", "kept"), ("ProductName", "kept too")])]

# (file, recipe, header word, Type line, (file version, tables) or None)
FIXTURES = [
    ("con64.exe", Rc("x86_64", [], (3, 1, 4, 15), SEVERAL_TABLES),
     "Version", "64-bit Console Application", ("3.1.4.15", SEVERAL_TABLES)),
    ("con32.exe", Rc("i686", [], (1, 0, 0, 7), ONE_TABLE),
     "Version", "32-bit Console Application", ("1.0.0.7", ONE_TABLE)),
    ("gui32.exe", Rc("i686", ["-mwindows"], (2, 5, 0, 1), ONE_TABLE),
     "Version", "32-bit Windows GUI Program", ("2.5.0.1", ONE_TABLE)),
    # MinGW marks a -shared library for the console subsystem unless told otherwise.
    ("lib64.dll", Rc("x86_64", ["-shared"], (4, 0, 2, 65535), ONE_TABLE),
     "Version", "64-bit Console Application Extension", ("4.0.2.65535", ONE_TABLE)),
    ("gui64.dll", Rc("x86_64", ["-shared", "-mwindows"], (0, 0, 0, 0), ONE_TABLE),
     "Version", "64-bit Windows GUI Program Extension", ("0.0.0.0", ONE_TABLE)),
    ("nover64.exe", Rc("x86_64"), "File", "64-bit Console Application", None),
    # A version block but no executable image: the shell names the type.
    ("noexec.exe", NotAnImage("con32.exe"), "Version", SHELL, None),
    # Raw blocks for the walk's odd shapes.
    ("nofixed.exe", Blob(version_block(b"", string_tables(GOOD), VAR_FILE_INFO)),
     "File", "64-bit Console Application", None),
    ("lowercase.exe", Blob(version_block(fixed_info(1, 2, 3, 4), string_tables(GOOD, "stringfileinfo"))),
     "Version", "64-bit Console Application", ("1.2.3.4", GOOD)),
    ("varfirst.exe", Blob(version_block(fixed_info(5, 6, 7, 8), VAR_FILE_INFO, string_tables(GOOD))),
     "Version", "64-bit Console Application", ("5.6.7.8", GOOD)),
    # A string of wLength 0 ends its table; the next table is still read.
    ("zerolength.exe", Blob(version_block(fixed_info(1, 0, 0, 1), string_tables([
        ("040904B0", [("CompanyName", "kept"), raw(string("Broken", "dropped", length=0)),
                      ("ProductName", "after the break")]),
        ("040704E4", [("CompanyName", "next table")])]))),
     "Version", "64-bit Console Application",
     ("1.0.0.1", [("040904B0", [("CompanyName", "kept")]), ("040704E4", [("CompanyName", "next table")])])),
    # The last value claims 40 characters and has no terminator before its
    # string and the block end: it ends there.
    ("unterminated.exe", Blob(version_block(fixed_info(1, 0, 0, 2), VAR_FILE_INFO, string_tables([
        ("040904B0", [("CompanyName", "kept"), ("ProductName", "kept too"),
                      raw(string("Tail", "abc", terminated=False, value_length=40))])]))),
     "Version", "64-bit Console Application",
     ("1.0.0.2", [("040904B0", [("CompanyName", "kept"), ("ProductName", "kept too"), ("Tail", "abc")])])),
    # 64 KB of forged records whose tables leave their StringFileInfo records:
    # none of them is read, so the block cannot multiply its own strings.
    ("siblings.exe", Blob(sibling_tables_block(version_block(fixed_info(1, 2, 3, 4), string_tables(GOOD)))),
     "Version", "64-bit Console Application", ("1.2.3.4", GOOD)),
    # "MZ" whose NT headers offset leads to no PE signature.
    ("stub.exe", Bytes(b"MZ" + b"\x90\0" * 29 + struct.pack("<i", 64)
                       + b"This program cannot be run in DOS mode.\r\n$" + b"\0" * 22),
     "File", SHELL, None),
    ("notes.txt", Bytes(b"Just some notes.\r\nNot an image.\r\n"), "File", SHELL, None),
]
BY_NAME = {row[0]: row for row in FIXTURES}


def build(workdir, name, recipe):
    path = os.path.join(workdir, name)
    if isinstance(recipe, Bytes):
        with open(path, "wb") as f:
            f.write(recipe.data)
        return
    if isinstance(recipe, NotAnImage):
        data = bytearray(open(os.path.join(workdir, recipe.source), "rb").read())
        characteristics = struct.unpack_from("<I", data, 0x3C)[0] + 22
        data[characteristics] &= ~IMAGE_FILE_EXECUTABLE_IMAGE
        with open(path, "wb") as f:
            f.write(data)
        return
    prefix = f"{recipe.arch}-w64-mingw32-"
    stem = os.path.join(workdir, "build", name)
    objects = []
    if isinstance(recipe, Blob):
        with open(stem + ".bin", "wb") as f:
            f.write(recipe.block)
        script = '1 16 "%s.bin"\n' % os.path.basename(stem)
    else:
        script = recipe.script()
    if script is not None:
        with open(stem + ".rc", "w") as f:
            f.write(script)
        subprocess.run([prefix + "windres", stem + ".rc", "-O", "coff", "-o", stem + ".res.o"],
                       cwd=os.path.dirname(stem), check=True)
        objects.append(stem + ".res.o")
    subprocess.run([prefix + "gcc", "-O1", "-o", path, os.path.join(workdir, "build", "main.c"), *objects,
                    *recipe.flags], check=True)


@pytest.fixture(scope="session")
def workdir():
    for tool in ("x86_64-w64-mingw32-gcc", "i686-w64-mingw32-gcc",
                 "x86_64-w64-mingw32-windres", "i686-w64-mingw32-windres"):
        if shutil.which(tool) is None:
            pytest.fail(f"{tool} is needed to build the test files")
    # A folder of our own: pytest's base folder is shared by every suite on the
    # machine and prunes old runs, which can take this one away mid-run.
    with tempfile.TemporaryDirectory(prefix="ostrel-e2e-") as root:
        os.mkdir(os.path.join(root, "build"))
        with open(os.path.join(root, "build", "main.c"), "w") as f:
            f.write("int main(void) { return 0; }\n")
        copy_test_tool("facts", root)
        copy_holder(root)
        shutil.copy(OSTREL, os.path.join(root, "Ostrel.exe"))
        for name, recipe, *_ in FIXTURES:
            build(root, name, recipe)
        os.mkdir(os.path.join(root, "sub"))
        shutil.copy(os.path.join(root, "notes.txt"), os.path.join(root, "sub", "notes.txt"))
        yield root


def report(name, facts, header, type_text, section, size):
    shell_type, created, modified, accessed = facts
    text = (f'\n{header} Information for "{name}":\n\n'
            f"  Type               : {shell_type if type_text is SHELL else type_text}\n"
            f"  Size               : {size}\n\n"
            f"  Created            : {created}\n"
            f"  Modified           : {modified}\n"
            f"  Accessed           : {accessed}\n\n")
    if section is not None:
        version, tables = section
        text += f"  File Version       : {version}\n"
        for table, pairs in tables:
            text += f"  String Table       : {table}\n\n"
            text += "".join(f"    {key:<16} : {value}\n" for key, value in pairs)
    return text


def size_text(count):
    """The Size text of the built fixtures (test_size_line checks the texts themselves)."""
    for letter, shift in (("K", 10), ("M", 20), ("G", 30)):
        if count < 1 << (shift + 10):
            break
    else:
        letter, shift = "T", 40
    # Exact halves round away from zero in the runtime the program links.
    tenths = (count * 10 + (1 << (shift - 1))) >> shift
    return f"{tenths // 10}.{tenths % 10} {letter}B ({count} bytes)"


def expected_reports(workdir, names, fixtures):
    """The reports of names, in order; fixtures gives the fixture row of each."""
    facts = platform_facts(workdir, names)
    text = ""
    for name, row, fact in zip(names, fixtures, facts):
        size = size_text(os.path.getsize(local(workdir, name)))
        text += report(name, fact, row[2], row[3], row[4], size)
    return text


def run_reports(workdir, args, reported, held_open=None, share_mode=7):
    """Runs Ostrel with args, with held_open held for writing by another Wine
    process that allows share_mode; returns its result and the expected stdout."""
    settle_times(workdir, reported)
    if held_open is None:
        result = run(OSTREL, *args, cwd=workdir)
    else:
        result = run(os.path.join(workdir, "holder.exe"), held_open, str(share_mode), "Ostrel.exe", *args,
                     cwd=workdir)
    rows = [BY_NAME[os.path.basename(name.replace("\\", "/"))] for name in reported]
    return result, expected_reports(workdir, reported, rows)


# --- The tests ----------------------------------------------------------------

@pytest.mark.parametrize("name", [row[0] for row in FIXTURES])
def test_report_of_each_kind_of_file(workdir, name):
    result, expected = run_reports(workdir, [name], [name])
    assert (result.out, result.err, result.rc) == (wide(expected), b"", 0)


# (arguments, the files of them reported, what stderr holds, exit status)
COMMAND_LINES = [
    ([], [], [BANNER], 1),
    (["/?"], [], [BANNER], 1),
    (["-?"], [], [BANNER], 1),
    (["--help"], [], [BANNER], 1),
    (["--HELP"], [], [BANNER], 1),
    (["--Help"], [], [BANNER], 1),
    # Not help switches: names of files that do not exist.
    (["-h"], [], [not_found("-h")], 2),
    (["/help"], [], [not_found("/help")], 2),
    (["--helpme"], [], [not_found("--helpme")], 2),
    (["notes.txt", "--help", "con64.exe"], ["notes.txt", "con64.exe"], [BANNER], 1),
    (["missing.txt", "notes.txt"], ["notes.txt"], [not_found("missing.txt")], 2),
    (["notes.txt", "missing.txt", "/?"], ["notes.txt"], [not_found("missing.txt"), BANNER], 1),
    (["-?", "missing.txt"], [], [BANNER, not_found("missing.txt")], 2),
    (["notes.txt", "lib64.dll"], ["notes.txt", "lib64.dll"], [], 0),
    # No wildcard expansion, although lib64.dll and gui64.dll are there.
    (["*.dll"], [], [not_found("*.dll")], 2),
    (["sub"], [], [not_found("sub")], 2),
    # Relative names are reported as given.
    (["sub\\notes.txt", "./sub/notes.txt", ".\\notes.txt"], ["sub\\notes.txt", "./sub/notes.txt", ".\\notes.txt"],
     [], 0),
]


@pytest.mark.parametrize("args,reported,err,rc", COMMAND_LINES, ids=[repr(case[0]) for case in COMMAND_LINES])
def test_command_line(workdir, args, reported, err, rc):
    result, expected = run_reports(workdir, args, reported)
    assert (result.out, result.err, result.rc) == (wide(expected), wide("".join(err)), rc)


FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE = 1, 2, 4

# (file, share mode of the writer that holds it, reported?)
HELD_OPEN = [
    ("notes.txt", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, True),
    ("con64.exe", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, True),   # the version block too
    ("con64.exe", FILE_SHARE_READ, True),   # Ostrel only reads; the writer allows readers
    ("notes.txt", 0, False),                # in use without sharing: cannot be opened
]


@pytest.mark.parametrize("name,share_mode,reported", HELD_OPEN, ids=[f"{n}-{m}" for n, m, _ in HELD_OPEN])
def test_file_held_open_for_writing(workdir, name, share_mode, reported):
    result, expected = run_reports(workdir, [name], [name] if reported else [], held_open=name,
                                   share_mode=share_mode)
    err = b"" if reported else wide(not_found(name))
    assert (result.out, result.err, result.rc) == (wide(expected), err, 0 if reported else 2)


def test_a_device_without_file_information_has_empty_facts(workdir):
    """NUL opens, but has no size or times: those lines stay empty."""
    result = run(OSTREL, "NUL", cwd=workdir)
    text = result.out.decode("utf-16-le").replace("\r\n", "\n")
    assert (result.err, result.rc) == (b"", 0)
    assert text.startswith('\nFile Information for "NUL":\n\n  Type               : ')
    assert text.endswith("\n  Size               : \n\n  Created            : \n"
                         "  Modified           : \n  Accessed           : \n\n")


def test_a_block_shorter_than_its_root_reads_only_its_own_bytes(workdir):
    """GetFileVersionInfoW fills only the resource's bytes of a buffer sized for
    more: a root wLength past them must show nothing that an earlier file left
    in memory, so the report is the same alone and after another file."""
    block = version_block(fixed_info(7, 0, 0, 1), string_tables([
        ("040904B0", [("CompanyName", "kept"), ("Secret", "from the previous file")])]))
    build(workdir, "whole.exe", Blob(block))
    cut = block[:len(block) // 2 + 6]   # the root still claims the whole length
    build(workdir, "cut.exe", Blob(cut))
    settle_times(workdir, ["whole.exe", "cut.exe"])   # reading must not move the access time
    alone = run(OSTREL, "cut.exe", cwd=workdir)
    after = run(OSTREL, "whole.exe", "cut.exe", cwd=workdir)
    assert alone.rc == after.rc == 0
    cut_alone = alone.out.decode("utf-16-le").replace("\r\n", "\n")
    cut_after = after.out.decode("utf-16-le").replace("\r\n", "\n")
    cut_after = cut_after[cut_after.index('\nVersion Information for "cut.exe"'):]
    assert "Secret" in after.out.decode("utf-16-le")   # the first file has it
    assert cut_after == cut_alone
    assert "Secret" not in cut_alone and "from the previous" not in cut_alone


SIZES = [
    (0, "0.0 KB (0 bytes)"),
    (256, "0.3 KB (256 bytes)"),
    (1280, "1.3 KB (1280 bytes)"),
    (1048575, "1024.0 KB (1048575 bytes)"),
    (1048576, "1.0 MB (1048576 bytes)"),
    (1073741824, "1.0 GB (1073741824 bytes)"),
    (6047313952768, "5.5 TB (6047313952768 bytes)"),
]


@pytest.mark.parametrize("count,text", SIZES, ids=[str(count) for count, _ in SIZES])
def test_size_line(workdir, count, text):
    name = f"size{count}.dat"
    path = os.path.join(workdir, name)
    try:
        with open(path, "wb") as f:
            f.truncate(count)   # sparse: no data blocks are written
    except OSError as error:
        if os.path.exists(path):
            os.unlink(path)
        pytest.skip(f"this filesystem holds no {count}-byte file: {error}")
    try:
        settle_times(workdir, [name])
        result = run(OSTREL, name, cwd=workdir)
        facts = platform_facts(workdir, [name])[0]
    finally:
        os.unlink(path)
    assert (result.out, result.err, result.rc) == (wide(report(name, facts, "File", SHELL, None, text)), b"", 0)


def test_a_relative_name_is_the_file_in_the_current_folder(workdir):
    """The version block is read from the file the report opened, not from a
    file of the same name beside Ostrel.exe, where the module search path
    would look first."""
    tool = os.path.join(workdir, "tool")
    os.makedirs(tool, exist_ok=True)
    shutil.copy(OSTREL, os.path.join(tool, "Ostrel.exe"))
    shutil.copy(os.path.join(workdir, "nover64.exe"), os.path.join(tool, "lib64.dll"))
    settle_times(workdir, ["lib64.dll"])
    result = run(os.path.join(tool, "Ostrel.exe"), "lib64.dll", cwd=workdir)
    expected = expected_reports(workdir, ["lib64.dll"], [BY_NAME["lib64.dll"]])
    assert (result.out, result.err, result.rc) == (wide(expected), b"", 0)


# --- Devices and pipes: reported without a read --------------------------------

from winetest import LOST_OUTPUTS, copy_pipe_server, run_to_lost_output, run_with_console  # noqa: E402

# A read of a device or a pipe can wait for ever; Ostrel never reads one, so
# each of these runs ends at once. The limit only turns a hang into a failure.
DEVICE_TIMEOUT = 20


@pytest.fixture(scope="module")
def device_tools(workdir):
    """device_facts.exe (device_facts.c) and pipe_server.exe in workdir, and a
    Linux FIFO there that nobody writes."""
    copy_test_tool("device_facts", workdir)
    copy_pipe_server(workdir)
    if not os.path.exists(os.path.join(workdir, "fifo")):
        os.mkfifo(os.path.join(workdir, "fifo"))
    return workdir


def device_report(name, facts):
    """What Ostrel writes for a name that device_facts.exe described: a device
    gives the shell's type name and no file facts (Wine has none for them),
    one that does not open the open-failure message. (stdout, stderr, status)."""
    kind, shell_type = facts
    if kind == "closed":
        return "", not_found(name), 2
    assert kind == "device", f"{name} is a disk file here"
    return report(name, (shell_type, "", "", ""), "File", SHELL, None, ""), "", 0


def describe(workdir, names, runner=run, prefix=()):
    """device_facts.exe's pairs for names, run as the program under test is."""
    result = runner(*prefix, "device_facts.exe", *names, cwd=workdir)
    assert result.rc == 0, result
    lines = result.out.decode("utf-8").split("\n")
    return [tuple(lines[2 * i:2 * i + 2]) for i in range(len(names))]


def check_devices(workdir, names, runner=run, prefix=()):
    """Ostrel on names and then notes.txt: each device reported or refused as
    device_facts.exe predicts, and notes.txt reported after them."""
    settle_times(workdir, ["notes.txt"])
    result = runner(*prefix, "Ostrel.exe", *names, "notes.txt", cwd=workdir, timeout=DEVICE_TIMEOUT)
    out, err, rc = "", "", 0
    for name, facts in zip(names, describe(workdir, names, runner, prefix)):
        name_out, name_err, name_rc = device_report(name, facts)
        out, err, rc = out + name_out, err + name_err, name_rc or rc
    out += expected_reports(workdir, ["notes.txt"], [BY_NAME["notes.txt"]])
    assert (result.out, result.err, result.rc) == (wide(out), wide(err), rc)


# NUL and the FIFO always open; COM1 only where the machine has a serial port,
# and AUX as COM1 does.
@pytest.mark.parametrize("names", [["NUL"], ["COM1"], ["AUX"], ["fifo"], ["nul", "AUX", "COM1", "NUL"]], ids=repr)
def test_a_device_is_reported_without_a_read(device_tools, names):
    check_devices(device_tools, names)


def test_the_console_is_reported_without_a_read(device_tools):
    """With a terminal for its input the program has a console, and CON opens."""
    assert describe(device_tools, ["CON"], run_with_console)[0][0] == "device"
    check_devices(device_tools, ["CON"], run_with_console)


def test_a_named_pipe_whose_server_never_writes(device_tools):
    pipe = f"\\\\.\\pipe\\ostrel-silent-{os.getpid()}"
    server = ("pipe_server.exe", str(DEVICE_TIMEOUT), pipe)
    assert describe(device_tools, [pipe], prefix=server)[0][0] == "device"
    check_devices(device_tools, [pipe], prefix=server)


# --- A report that could not be written -----------------------------------------

@pytest.mark.parametrize("kind", LOST_OUTPUTS)
@pytest.mark.parametrize("args", [["notes.txt"], ["con64.exe", "missing.txt", "/?", "notes.txt"]], ids=repr)
def test_a_lost_report_ends_the_run_with_status_3(workdir, kind, args):
    """At the first write that fails: status 3, and nothing more on standard
    error (neither the open failure nor the banner that would follow)."""
    result = run_to_lost_output(kind, OSTREL, *args, cwd=workdir)
    assert (result.err, result.rc) == (b"", 3)
