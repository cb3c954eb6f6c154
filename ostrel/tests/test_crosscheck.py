"""Ostrel for Linux against Ostrel.exe under Wine, line for line.

The two builds fetch the version block in independent ways, the Windows one
through the platform's version functions, the Linux one from the file
itself, so each checks the other. Both run under TZ=UTC over every file of
the prefix's system32 and syswow64, over every fixture of the Windows
build's own tests, over version resources in several languages, and over the
command lines of those tests. Their reports must be the same but for the
lines that differ by design: Created (Wine reports the write time there),
Accessed (reading the files moves it) and the Type line of a file that is
no executable image (the Linux build names the type from the extension).
"""
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import tempfile
import time

import pytest

from ostrel_formats import lone_surrogates_replaced, split_reports
from test_ostrel import COMMAND_LINES, FIXTURES, build
from winetest import WINE_RUN, run, wine_major

OSTREL = os.environ["OSTREL_EXE"]
OSTREL_LINUX = os.environ["OSTREL_LINUX_EXE"]
WINDOWS = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows")
COMMAND_LINE_BUDGET = 30000
RUN_TIMEOUT = 240
# Both builds, and Wine's processes, take the zone from TZ.
os.environ["TZ"] = "UTC"
ENV = dict(os.environ)

EXECUTABLE_TYPE = re.compile(r"  Type               : (32|64|)-bit( Windows GUI Program| Console Application)?"
                             r"( Extension)?")
OTHER_TYPE = re.compile(r"  Type               : (.+ )?File")
BY_DESIGN = ("  Created            : ", "  Accessed           : ")


def windows_text(data):
    """Ostrel.exe's UTF-16LE, CR LF output as the Linux build writes it:
    LF line ends, a lone surrogate as U+FFFD."""
    return lone_surrogates_replaced(data.decode("utf-16-le", "surrogatepass").replace("\r\n", "\n"))


def run_windows(args, cwd):
    """Ostrel.exe over args, in as few runs as its command line allows."""
    runs, current, length = [], [], 0
    for arg in args:
        if current and length + len(arg) + 3 > COMMAND_LINE_BUDGET:
            runs.append(current)
            current, length = [], 0
        current.append(arg)
        length += len(arg) + 3
    runs += [current] if current else []
    results = [run(OSTREL, *chunk, cwd=cwd, timeout=RUN_TIMEOUT) for chunk in runs]
    return [(result.rc, windows_text(result.out), windows_text(result.err)) for result in results]


def run_linux(args, cwd):
    if not os.path.isfile(OSTREL_LINUX):
        pytest.fail(f"{OSTREL_LINUX} is missing: build the linux tree first")
    result = subprocess.run([OSTREL_LINUX, *args], cwd=cwd, env=ENV, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=RUN_TIMEOUT)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8")


def reports(text):
    """The text before the first report, and each file's report by name: its
    header word on the first line, so that the word is compared too."""
    prefix, found = split_reports(text)
    return prefix, {name: f"{word}\n{body}" for word, name, body in found}


def differences(name, windows_body, linux_body):
    """The lines of one file's two reports that differ, beyond those by design."""
    found = []
    windows_lines, linux_lines = windows_body.split("\n"), linux_body.split("\n")
    if len(windows_lines) != len(linux_lines):
        return [f"{name}: {len(windows_lines)} lines from Windows, {len(linux_lines)} from Linux:\n"
                f"    {windows_body[:400]!r}\n    {linux_body[:400]!r}"]
    for want, got in zip(windows_lines, linux_lines):
        if want == got or want.startswith(BY_DESIGN) and got.startswith(want[:len(BY_DESIGN[0])]):
            continue
        if want.startswith("  Type ") and not EXECUTABLE_TYPE.fullmatch(want) and OTHER_TYPE.fullmatch(got):
            continue
        found.append(f"{name}: Windows {want!r}, Linux {got!r}")
    return found


def compare(names, cwd):
    windows = run_windows(names, cwd)
    rc, out, err = run_linux(names, cwd)
    problems = [f"Ostrel.exe: exit {w_rc}, stderr {w_err[:300]!r}" for w_rc, _, w_err in windows if (w_rc, w_err) != (0, "")]
    assert (rc, err) == (0, ""), f"Linux build: exit {rc}, stderr {err[:300]!r}"
    assert "\r" not in out
    windows_prefix, windows_reports = reports("".join(text for _, text, _ in windows))
    linux_prefix, linux_reports = reports(out)
    assert (windows_prefix, linux_prefix) == ("", "")
    assert list(linux_reports) == names and list(windows_reports) == names
    for name in names:
        problems += differences(name, windows_reports[name], linux_reports[name])
    assert not problems, f"{len(problems)} differences:\n  " + "\n  ".join(problems[:50])


def test_every_file_of_system32_and_syswow64():
    names = sorted(f"{folder}/{name}" for folder in ("system32", "syswow64")
                   for name in os.listdir(os.path.join(WINDOWS, folder))
                   if os.path.isfile(os.path.join(WINDOWS, folder, name)))
    assert len(names) > 1200
    compare(names, WINDOWS)


@pytest.fixture(scope="module")
def fixtures():
    with tempfile.TemporaryDirectory(prefix="ostrel-crosscheck-") as root:
        os.mkdir(os.path.join(root, "build"))
        with open(os.path.join(root, "build", "main.c"), "w") as f:
            f.write("int main(void) { return 0; }\n")
        for name, recipe, *_ in FIXTURES:
            build(root, name, recipe)
        for name, languages in LANGUAGES:
            build_languages(root, name, languages)
        os.mkdir(os.path.join(root, "sub"))
        yield root


def test_every_fixture(fixtures):
    compare([name for name, *_ in FIXTURES], fixtures)


# Version resources in several languages, each block's one table named after
# its language: (file, [(language, resource id)]). The directory lists the
# languages in ascending order, whatever the script's order.
LANGUAGES = [
    ("lang-0407-0411.exe", [(0x0407, 1), (0x0411, 1)]),
    ("lang-0407-0409.exe", [(0x0407, 1), (0x0409, 1)]),
    ("lang-0000-0407.exe", [(0x0000, 1), (0x0407, 1)]),
    ("lang-0000-0407-0409.exe", [(0x0407, 1), (0x0000, 1), (0x0409, 1)]),
    ("lang-0009-0409.exe", [(0x0009, 1), (0x0409, 1)]),
    ("lang-0001-0009.exe", [(0x0001, 1), (0x0009, 1)]),
    ("lang-0407-0809.exe", [(0x0407, 1), (0x0809, 1)]),
    ("lang-0809-0c09.exe", [(0x0C09, 1), (0x0809, 1)]),
    ("lang-0400-0407.exe", [(0x0407, 1), (0x0400, 1)]),
    ("id2-only.exe", [(0x0409, 2)]),
    ("id2-and-id1.exe", [(0x0409, 2), (0x0407, 1)]),
]
# The table each shows: 0000, 0409, 0009 in that order, else the lowest.
CHOSEN = {"lang-0407-0411.exe": "040704B0", "lang-0407-0409.exe": "040904B0", "lang-0000-0407.exe": "000004B0",
          "lang-0000-0407-0409.exe": "000004B0", "lang-0009-0409.exe": "040904B0",
          "lang-0001-0009.exe": "000904B0", "lang-0407-0809.exe": "040704B0", "lang-0809-0c09.exe": "080904B0",
          "lang-0400-0407.exe": "040004B0", "id2-only.exe": None, "id2-and-id1.exe": "040704B0"}


def build_languages(root, name, languages):
    script = ""
    for language, resource in languages:
        script += (f"LANGUAGE {language & 0x3FF:#x}, {language >> 10:#x}\n{resource} VERSIONINFO\n"
                   f"FILEVERSION 1,0,0,{language}\nBEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n"
                   f"    BLOCK \"{language:04X}04B0\"\n    BEGIN\n      VALUE \"Language\", \"{language:04X}\"\n"
                   f"    END\n  END\nEND\n")
    stem = os.path.join(root, "build", name)
    with open(stem + ".rc", "w") as f:
        f.write(script)
    subprocess.run(["x86_64-w64-mingw32-windres", stem + ".rc", "-O", "coff", "-o", stem + ".o"], check=True)
    subprocess.run(["x86_64-w64-mingw32-gcc", "-o", os.path.join(root, name), os.path.join(root, "build", "main.c"),
                    stem + ".o"], check=True)


def test_the_language_of_the_block(fixtures):
    names = [name for name, _ in LANGUAGES]
    compare(names, fixtures)
    _, out, _ = run_linux(names, fixtures)
    shown = {name: (re.search(r"String Table       : (\w+)", body) or [None, None])[1]
             for name, body in reports(out)[1].items()}
    assert shown == CHOSEN


@pytest.mark.parametrize("args", [case[0] for case in COMMAND_LINES if not any("\\" in arg for arg in case[0])],
                         ids=repr)
def test_command_line(fixtures, args):
    # Exit status and both streams, the banner and the messages included.
    (rc, out, err), = run_windows(args, fixtures) if args else [
        (lambda r: (r.rc, windows_text(r.out), windows_text(r.err)))(run(OSTREL, cwd=fixtures))]
    linux_rc, linux_out, linux_err = run_linux(args, fixtures)
    assert (linux_rc, linux_err) == (rc, err)
    windows_reports, linux_reports = reports(out)[1], reports(linux_out)[1]
    assert list(linux_reports) == list(windows_reports)
    problems = [p for name in windows_reports for p in differences(name, windows_reports[name], linux_reports[name])]
    assert not problems


# Names of DLLs that Wine builds in. Windows' version functions read the file
# named, whatever its name; Wine's hand over their built-in module for such a
# name even given the full path of another file, and which names do so, and
# with which block, moves with the Wine version (Debian 12 has Wine 8, Debian
# 13 Wine 10). What Wine 8 gives for each, measured: {key: value} that its
# block shows, or None for a report without a version section.
WINE8_BLOCKS = {
    # Wine's built-in zlib1.dll, which carries zlib's own strings.
    "zlib1.dll": {"File Version": "1.2.13.0", "FileDescription": "zlib data compression library",
                  "OriginalFilename": "zlib1.dll", "ProductName": "zlib"},
    "ucrtbase.dll": {"File Version": "10.0.14393.2247", "FileDescription": "Wine runtime library",
                     "OriginalFilename": "ucrtbase.dll", "ProductName": "Wine"},
    "msvcp140.dll": None,
}
WINE_DLL_NAMES = list(WINE8_BLOCKS)


def version_block(body):
    """{key: value} of a report's version section (File Version, String
    Table and every string), or None for a report without one."""
    if not body.startswith("Version\n"):
        return None
    return dict(re.findall(r"^ +(\S.*?) +: (.*)$", body[body.index("  File Version"):], re.M))


def is_wine8_block(block, name):
    """Whether block is what Wine 8 gives for a file of this name."""
    expected = WINE8_BLOCKS[name]
    if expected is None or block is None:
        return block is expected
    return {key: block.get(key) for key in expected} == expected


def is_wine_block(block, name):
    """Whether block can be Wine's built-in module's: one whose strings say
    Wine, or one that names itself as a module of that name (Wine's zlib1.dll
    says zlib: 1.2.13 in Wine 8, 1.3.1 in Wine 10)."""
    return block is not None and (any("Wine" in value for value in block.values())
                                  or block.get("OriginalFilename", "").lower() == name.lower())


@pytest.mark.parametrize("name", WINE_DLL_NAMES)
def test_a_file_named_like_a_wine_dll_shows_its_own_block_read_from_the_file(tmp_path, name):
    shutil.copy(OSTREL, tmp_path / name)
    shutil.copy(OSTREL, tmp_path / "control.dll")
    paths = [str(tmp_path / "control.dll"), str(tmp_path / name)]
    rc, out, err = run_linux(paths, tmp_path)
    assert (rc, err) == (0, "")
    linux = {path: version_block(body) for path, body in reports(out)[1].items()}
    own = linux[paths[0]]
    assert own and own["OriginalFilename"] == "Ostrel.exe"
    # Ostrel for Linux reads the file itself: its own block, whatever the name.
    assert linux[paths[1]] == own
    (w_rc, w_out, w_err), = run_windows(["Z:" + p.replace("/", "\\") for p in paths], tmp_path)
    assert (w_rc, w_err) == (0, "")
    windows = [version_block(body) for body in reports(w_out)[1].values()]
    assert windows[0] == own
    block = windows[1]
    # Windows would show the file's own block.
    if wine_major() == 8:
        # Wine 8 (Debian 12): exactly what was measured, never the file's own.
        assert block != own and is_wine8_block(block, name), block
    else:
        # Wine 10 (Debian 13): the file's own block, Wine's built-in module's,
        # or none. Wine 10's outcome for each name is not pinned yet.
        assert block == own or block is None or is_wine_block(block, name), block


# The Type lines that the READMEs and the man page show for images of other
# machines and subsystems: Ostrel.exe with its machine, subsystem and DLL
# flag set as an ARM64 library's or an EFI image's are.
OTHER_IMAGES = [("arm64.dll", 0xAA64, 3, True, "-bit Console Application Extension"),
                ("efi-app.efi", 0x8664, 10, False, "64-bit"),
                ("efi-driver.efi", 0x8664, 11, True, "64-bit Extension")]


@pytest.mark.parametrize("name, machine, subsystem, dll, type_text", OTHER_IMAGES, ids=[c[0] for c in OTHER_IMAGES])
def test_the_type_line_of_other_machines_and_subsystems(tmp_path, name, machine, subsystem, dll, type_text):
    image = bytearray(open(OSTREL, "rb").read())
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    struct.pack_into("<H", image, pe + 4, machine)
    characteristics = struct.unpack_from("<H", image, pe + 22)[0]
    struct.pack_into("<H", image, pe + 22, characteristics | 0x2000 if dll else characteristics & ~0x2000)
    struct.pack_into("<H", image, pe + 24 + 68, subsystem)   # the optional header's Subsystem
    (tmp_path / name).write_bytes(bytes(image))
    compare([name], tmp_path)
    _, out, _ = run_linux([name], tmp_path)
    assert f"  Type               : {type_text}\n" in out


# --- Every unit as stored, U+FFFF included ----------------------------------------

LAUNCHER_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "units_launcher.c")
# Units at the edges: the C runtime's end-of-file value for wide characters
# (U+FFFF), its neighbours, and surrogates alone.
BOUNDARY_UNITS = [("U+FFFE", "\ufffe"), ("U+FFFF", "\uffff"), ("U+FFFD", "\ufffd"), ("U+D800 alone", "\ud800"),
                  ("U+DC00 alone", "\udc00")]
EMAIL = "utilities@brevant.example"   # Ostrel.exe's Product Email


@pytest.fixture(scope="module")
def launcher():
    """units_launcher.exe, which hands Ostrel.exe any unit in an argument."""
    with tempfile.TemporaryDirectory(prefix="ostrel-launcher-") as root:
        exe = os.path.join(root, "units_launcher.exe")
        subprocess.run(["x86_64-w64-mingw32-gcc", "-municode", "-O2", "-o", exe, LAUNCHER_SOURCE], check=True)
        yield exe


def hex_units(text):
    return "".join(f"{unit:04X}" for unit, in struct.iter_unpack("<H", text.encode("utf-16-le", "surrogatepass")))


def as_stored_windows(data):
    """Ostrel.exe's UTF-16LE, CR LF output, every unit kept: LF line ends."""
    return data.decode("utf-16-le", "surrogatepass").replace("\r\n", "\n")


def as_stored_linux(data):
    """Ostrel for Linux's output, its name bytes taken as UTF-8 would give
    their units (a lone surrogate in its three-byte form)."""
    return data.decode("utf-8", "surrogatepass")


def run_windows_units(launcher, args, cwd):
    """Ostrel.exe over args, every unit of them reaching it as given."""
    result = run(launcher, OSTREL, *map(hex_units, args), cwd=cwd, timeout=RUN_TIMEOUT)
    return result.rc, as_stored_windows(result.out), as_stored_windows(result.err)


def run_linux_units(args, cwd):
    """Ostrel for Linux over args, each given as its units' UTF-8 (a lone
    surrogate in the three-byte form)."""
    result = subprocess.run([OSTREL_LINUX, *(arg.encode("utf-8", "surrogatepass") for arg in args)], cwd=cwd,
                            env=ENV, stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT)
    return result.returncode, as_stored_linux(result.stdout), as_stored_linux(result.stderr)


def by_design_masked(text):
    """The text with the values of its Created and Accessed lines left out:
    those differ between the builds by design."""
    return "\n".join(line[:len(BY_DESIGN[0])] if line.startswith(BY_DESIGN) else line for line in text.split("\n"))


def with_email(value):
    """Ostrel.exe's bytes with its Product Email's first units replaced by value's."""
    image = open(OSTREL, "rb").read()
    at = image.index(EMAIL.encode("utf-16-le"))
    units = value.encode("utf-16-le", "surrogatepass")
    assert len(value) <= len(EMAIL)
    return image[:at] + units + image[at + len(units):], value + EMAIL[len(value):]


@pytest.mark.parametrize("unit", [unit for _, unit in BOUNDARY_UNITS], ids=[label for label, _ in BOUNDARY_UNITS])
def test_a_boundary_unit_in_a_version_string(tmp_path, unit):
    """The report with the unit whole, and the report after it whole."""
    image, email = with_email(EMAIL[:6] + unit)
    (tmp_path / "edge.exe").write_bytes(image)
    shutil.copy(OSTREL, tmp_path / "after.exe")
    names = ["edge.exe", "after.exe"]
    result = run(OSTREL, *names, cwd=tmp_path, timeout=RUN_TIMEOUT)
    w_out, w_err = as_stored_windows(result.out), as_stored_windows(result.err)
    rc, out, err = run_linux_units(names, tmp_path)
    assert (result.rc, w_err, rc, err) == (0, "", 0, "")
    assert [name for _, name, _ in split_reports(w_out)[1]] == names
    # Ostrel.exe writes the unit as stored; UTF-8 cannot carry a surrogate
    # alone, which Ostrel for Linux writes as U+FFFD.
    assert f"    Product Email    : {email}\n" in w_out
    assert f"    Product Email    : {lone_surrogates_replaced(email)}\n" in out
    assert by_design_masked(lone_surrogates_replaced(w_out)) == by_design_masked(out)


@pytest.mark.parametrize("unit", [unit for _, unit in BOUNDARY_UNITS], ids=[label for label, _ in BOUNDARY_UNITS])
def test_a_boundary_unit_in_a_file_name(launcher, tmp_path, unit):
    """The header line of a file so named and the not-found line of a name
    without a file, each with the unit as stored, and the report after
    them. A Unix name cannot give Wine a surrogate alone: there only the
    not-found line's rows, and Ostrel for Linux's header line by itself."""
    alone = "\ud800" <= unit <= "\udfff"
    found, missing = f"name{unit}.exe", f"gone{unit}.exe"
    shutil.copy(OSTREL, os.path.join(os.fsencode(tmp_path), found.encode("utf-8", "surrogatepass")))
    shutil.copy(OSTREL, tmp_path / "after.exe")
    names = ([] if alone else [found]) + [missing, "after.exe"]
    w_rc, w_out, w_err = run_windows_units(launcher, names, tmp_path)
    rc, out, err = run_linux_units(names, tmp_path)
    assert (w_rc, rc) == (2, 2)
    assert w_err == err == f"\nFile not found: {missing}\n"
    assert [name for _, name, _ in split_reports(w_out)[1]] == names[:-2] + ["after.exe"]
    assert by_design_masked(w_out) == by_design_masked(out)
    if alone:
        rc, out, err = run_linux_units([found], tmp_path)
        assert (rc, err) == (0, "") and out.startswith(f'\nVersion Information for "{found}":\n')


# --- The terminal rule: control characters of outside text shown in hex -------------

# A version string that would move the cursor up, erase that line and hide
# what follows, with C1 controls and DEL; and its shown form.
HOSTILE = "\x1b[1A\x1b[2KEvil\x1b[8m\x9b2J\x85\x7f\tx"
HOSTILE_SHOWN = "\\x1B[1A\\x1B[2KEvil\\x1B[8m\\x9B2J\\x85\\x7F\tx"
RAW_SEQUENCES = ["\x1b[1A", "\x1b[2K", "\x1b[8m", "\x9b", "\x85", "\x7f"]
# Windows names hold no U+0001 to U+001F: the header line's name has a C1
# control, the name of no file an ESC.
HOSTILE_NAME = "c1\x9b[2K.exe"
HOSTILE_MISSING = "gone\x1b[8m"


@pytest.fixture
def hostile(tmp_path):
    image, value = with_email(HOSTILE)
    (tmp_path / HOSTILE_NAME).write_bytes(image)
    return tmp_path, value


def under_terminal(command, cwd):
    """(exit status, text) of command with all three streams on a
    pseudo-terminal: everything it wrote there, as UTF-8."""
    master, terminal = pty.openpty()
    try:
        process = subprocess.Popen(command, cwd=cwd, env=ENV, stdin=terminal, stdout=terminal, stderr=terminal)
    finally:
        os.close(terminal)
    data = b""
    deadline = time.monotonic() + RUN_TIMEOUT
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.5)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:   # the terminal's last holder closed it
                    break
                if not chunk:
                    break
                data += chunk
            elif process.poll() is not None:
                break
        rc = process.wait(timeout=max(1, deadline - time.monotonic()))
    finally:
        os.close(master)
    return rc, data.decode("utf-8", "replace")


@pytest.mark.parametrize("build", ["Ostrel.exe", "Ostrel for Linux"])
def test_on_a_terminal_control_characters_are_shown_in_hex(hostile, build):
    """Version strings, the header line's name and the not-found line, on a
    terminal. Wine's console wraps what it writes in its own ESC[?25l and
    ESC[?25h: the file's own sequences are what must not reach it."""
    cwd, _ = hostile
    program = [WINE_RUN, "--timeout", str(RUN_TIMEOUT), OSTREL] if build == "Ostrel.exe" else [OSTREL_LINUX]
    rc, text = under_terminal(program + [HOSTILE_NAME, HOSTILE_MISSING], cwd)
    assert rc == 2
    # Up to the tab, which is no control shown in hex: Wine's console turns
    # it into blanks to the next tab stop.
    assert f"    Product Email    : {HOSTILE_SHOWN.split(chr(9))[0]}" in text
    assert 'Version Information for "c1\\x9B[2K.exe"' in text
    assert "File not found: gone\\x1B[8m" in text
    assert [sequence for sequence in RAW_SEQUENCES if sequence in text] == []


def test_into_files_and_pipes_every_unit_goes_out_as_stored(hostile):
    cwd, value = hostile
    names = [HOSTILE_NAME, HOSTILE_MISSING]
    result = run(OSTREL, *names, cwd=cwd, timeout=RUN_TIMEOUT)
    rc, out, err = run_linux_units(names, cwd)
    assert (result.rc, rc) == (2, 2)
    line = f"    Product Email    : {value}\n"
    assert line.replace("\n", "\r\n").encode("utf-16-le") in result.out
    assert f'\nVersion Information for "{HOSTILE_NAME}":\n'.replace("\n", "\r\n").encode("utf-16-le") in result.out
    assert result.err == f"\nFile not found: {HOSTILE_MISSING}\n".replace("\n", "\r\n").encode("utf-16-le")
    assert line in out and err == f"\nFile not found: {HOSTILE_MISSING}\n"
    assert by_design_masked(as_stored_windows(result.out)) == by_design_masked(out)

# --- One file per report: names whose components end in a dot or a space -----

# Copies of Ostrel.exe told apart by their size (bytes appended) and their
# OriginalFilename (a string of the same length): {key: (path, name, extra)}.
NAMED_COPIES = {
    "plain": ("prog.exe", "Ostrel.exe", 0),
    "dot": ("prog.exe.", "Dotted.exe", 512),
    "space": ("prog.exe ", "Spaced.exe", 1024),
    "in-dir": ("d/prog.exe", "InADir.exe", 1536),
    "in-dotted-dir": ("d./prog.exe", "InDots.exe", 2048),
}
LONG = "\\\\?\\"   # the \\?\ prefix
# (files present, the name given, Ostrel.exe's report, Ostrel for Linux's
# report), each report (the file whose size and times it shows, the file
# whose version section it shows) or None for "File not found". Without
# \\?\ Windows drops a component's trailing dots and spaces, and CreateFileW
# and the version functions name the same file. With it CreateFileW opens
# the name exactly while the version functions make a full path of it, which
# drops them: such a name gets no version section. Ostrel for Linux, given
# the same file's own path, reads the file named.
NAME_CASES = [
    ({"plain", "dot", "space"}, "prog.exe", ("plain", "plain"), ("plain", "plain")),
    ({"plain", "dot", "space"}, "prog.exe.", ("plain", "plain"), ("dot", "dot")),
    ({"plain", "dot", "space"}, "prog.exe ", ("plain", "plain"), ("space", "space")),
    ({"plain", "dot", "space"}, LONG + "prog.exe", ("plain", "plain"), ("plain", "plain")),
    ({"plain", "dot", "space"}, LONG + "prog.exe.", ("dot", None), ("dot", "dot")),
    ({"plain", "dot", "space"}, LONG + "prog.exe ", ("space", None), ("space", "space")),
    ({"dot"}, "prog.exe.", None, ("dot", "dot")),
    ({"dot"}, LONG + "prog.exe.", ("dot", None), ("dot", "dot")),
    ({"space"}, LONG + "prog.exe ", ("space", None), ("space", "space")),
    ({"plain"}, "prog.exe.", ("plain", "plain"), None),
    ({"plain"}, LONG + "prog.exe.", None, None),
    ({"in-dir", "in-dotted-dir"}, LONG + "d\\prog.exe", ("in-dir", "in-dir"), ("in-dir", "in-dir")),
    ({"in-dir", "in-dotted-dir"}, LONG + "d.\\prog.exe", ("in-dotted-dir", None), ("in-dotted-dir", "in-dotted-dir")),
    ({"in-dotted-dir"}, LONG + "d.\\prog.exe", ("in-dotted-dir", None), ("in-dotted-dir", "in-dotted-dir")),
]


def named_copy(key):
    """The bytes of one copy of NAMED_COPIES."""
    _, original, extra = NAMED_COPIES[key]
    data = open(OSTREL, "rb").read()
    own = "Ostrel.exe".encode("utf-16-le")
    at = data.find(b"OriginalFilename".decode().encode("utf-16-le"))
    at = data.find(own, at)
    assert at > 0 and len(original) == len("Ostrel.exe")
    return data[:at] + original.encode("utf-16-le") + data[at + len(own):] + b"\0" * extra


def shown_files(text, rc, err, name):
    """(the file whose size the report shows, the file whose version section
    it shows), by NAMED_COPIES' keys, or None for "File not found"."""
    if rc == 2 and err == f"\nFile not found: {name}\n":
        return None
    assert (rc, err) == (0, ""), f"exit {rc}, stderr {err[:300]!r}"
    (body,) = reports(text)[1].values()
    size = int(re.search(r"\((\d+) bytes\)", body)[1])
    original = re.search(r"OriginalFilename : (.*)", body)
    by_size = {len(named_copy(key)): key for key in NAMED_COPIES}
    by_name = {value[1]: key for key, value in NAMED_COPIES.items()}
    return by_size[size], by_name[original[1]] if original else None


@pytest.mark.parametrize("present, name, windows, linux", NAME_CASES,
                         ids=[f"{'long ' * name.startswith(LONG)}{name.removeprefix(LONG)!r} of {'+'.join(sorted(present))}"
                              for present, name, *_ in NAME_CASES])
def test_the_version_section_is_the_reported_files_or_none(tmp_path, present, name, windows, linux):
    for key in present:
        path = tmp_path / NAMED_COPIES[key][0]
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(named_copy(key))
    relative = name[len(LONG):] if name.startswith(LONG) else name
    windows_name = LONG + "Z:" + str(tmp_path).replace("/", "\\") + "\\" + relative if name.startswith(LONG) else name
    (rc, out, err), = run_windows([windows_name], tmp_path)
    assert shown_files(out, rc, err, windows_name) == windows
    linux_name = str(tmp_path / relative.replace("\\", "/"))
    rc, out, err = run_linux([linux_name], tmp_path)
    assert shown_files(out, rc, err, linux_name) == linux
