"""The user documentation: each fact in one source (docs/usage.md, which the
ZIP's README.txt, Ostrel for Linux's README and its man page are made from),
README.md's first screen, its links and versions, and every command that
README.md and docs/ show: run here, run on a throw-away system only, or
marked as not run here."""
import os
import re
import shutil
import subprocess
import sys

import pytest

import documents
from documents import ROOT, read, shown_commands

sys.path.insert(0, os.path.join(ROOT, "release"))
import guide  # noqa: E402

VERSION = re.search(r"^project\(\S+ VERSION (\S+)", read("CMakeLists.txt"), re.M).group(1)
DEB_REVISION = re.match(r"^brevant-ostrel \(([^)]+)\)", read("ostrel/linux/debian/changelog")).group(1)
FRAMES = {"release/README.txt.in": False, "ostrel/linux/README.txt": False, "ostrel/linux/ostrel.1": True}
PROGRAMS = ["Ostrel", "Halvek", "uptime", "file", "phonetic"]
WINE_RUN = os.path.join(ROOT, "tests", "wine-run")
# ctest's variables are not what a user has (tests/test_one_case.py).
USER_ENV = {name: value for name, value in os.environ.items()
            if name not in ("WINE_RUN", "WINEPREFIX", "PYTHONPATH") and not name.endswith("_EXE")}


# Where each command shown is run. "here": by test_command_shown_runs_here,
# as shown, in a Wine prefix of its own (a whole tree's ctest with -N added: it lists what it would run);
# "throw-away": by ostrel.package, only where BREVANT_THROWAWAY_SYSTEM=1;
# "windows": not run here (no Windows machine); otherwise the test or script
# that runs it.
WHERE = {
    "./build.sh": ".ci/run, on the host and in a fresh Debian 13 root",
    "./build.sh test": "every test run (this one is one of its tests)",
    "./build.sh release": "release.reproducible",
    "(cd dist && sha256sum -c SHA256SUMS)": "here",
    f"sudo apt install ./dist/brevant-ostrel_{DEB_REVISION}_amd64.deb": "throw-away",
    "sudo apt remove brevant-ostrel": "throw-away",
    f"tar -xzf dist/brevant-ostrel-{VERSION}-linux-x86_64.tar.gz && "
    f"brevant-ostrel-{VERSION}-linux-x86_64/ostrel dist/file.exe": "here",
    "tests/wine-run dist/phonetic.exe Hello 42": "here",
    "tests/wine-run --timeout 0 dist/Halvek.exe": "here",
    "ctest --test-dir build/win32": "here",
    "ctest --test-dir build/win64 -R file.random": "here",
    'pytest ostrel/tests/test_ostrel.py -k "test_command_line and help"': "here",
    "xvfb-run -a pytest halvek/tests/test_dialog.py -k test_first_start_without_settings": "here",
    "build/native/uptime/uptime.unit --gtest_filter='SystemTimeDifference.*'": "here",
    "tests/wine-run build/win64/uptime/uptime.unit.exe --gtest_filter='EndComWork.*'": "here",
    "build/fuzz/ostrel/fuzz/ostrel.fuzz.version_info INPUT": "here",
    "bench/fuzz_long.sh": "bench.fuzz_long (its short mode, -s)",
    ".ci/debian13": ".ci/run; tools.ci",
}
WINDOWS_LANGUAGES = ("powershell", "bat")


def all_shown():
    return [(name, language, command) for name in documents.SHOWN for language, command in shown_commands(name)]


def test_every_command_shown_is_run_somewhere_or_marked_as_not_run_here():
    unplaced = [(name, command) for name, language, command in all_shown()
                if language not in WINDOWS_LANGUAGES and command not in WHERE]
    assert unplaced == [], "a command shown that no test runs: add it to WHERE, and run it"
    shown = {command for _, _, command in all_shown()}
    assert [command for command in WHERE if command not in shown] == []


def test_windows_commands_are_marked_as_not_run_here():
    """A Windows command block says so beside it; it cannot run here."""
    for name in documents.SHOWN:
        text = read(name)
        for match in re.finditer(r"^```(powershell|bat)\n", text, re.M):
            around = text[max(0, match.start() - 400):text.find("```", match.end()) + 400]
            assert re.search(r"not\s+run\s+here", around), \
                (name, match.group(1))


@pytest.fixture(scope="module")
def shown_env(tmp_path_factory):
    """A user's environment with a Wine prefix of its own (made on first use),
    so that a command shown meets no other test's settings or server; its
    server ends with the module."""
    env = dict(USER_ENV, WINEPREFIX=str(tmp_path_factory.mktemp("shown") / "wineprefix"))
    yield env
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)


def run_shown(command, env, cwd=ROOT, text=True):
    return subprocess.run(["bash", "-c", command], cwd=cwd, env=env, capture_output=True, text=text,
                          stdin=subprocess.DEVNULL, timeout=600)


def check_sums(command, tmp_path, env):
    result = run_shown(command, env)
    assert result.returncode == 0, result.stdout + result.stderr
    checked = result.stdout.splitlines()
    assert len(checked) >= 9 and all(line.endswith(": OK") for line in checked)
    assert f"brevant-utilities-{VERSION}-win.zip: OK" in checked


def unpack_and_run(command, tmp_path, env):
    """In a folder of its own, which sees the checkout's dist/."""
    (tmp_path / "dist").symlink_to(os.path.join(ROOT, "dist"))
    result = run_shown(command, env, cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, ""), result.stderr
    assert result.stdout.startswith('\nVersion Information for "dist/file.exe":\n\n'
                                    "  Type               : 64-bit Console Application\n")


def phonetic_under_wine(command, tmp_path, env):
    result = run_shown(command, env, text=False)
    assert (result.returncode, result.stdout) == (0, b"Hello = HOTEL ECHO LIMA LIMA OSCAR\r\n42 = FOUR TWO\r\n")


def halvek_dialog(command, tmp_path, env):
    """The dialog comes up, on a display of its own, and stays until it is ended.
    In a prefix of its own, as a user's shell has it: the suite's persistent
    server started Wine's desktop with no display, and the first window of a
    program shown on a display there goes nowhere."""
    env = dict(env, WINEPREFIX=str(tmp_path / "wineprefix"))
    script = f"""
        {command} & pid=$!
        timeout 300 xdotool search --sync --onlyvisible --name '^Halvek$' >/dev/null; found=$?
        kill -0 $pid && alive=1 || alive=0
        kill $pid; wait $pid
        [ $found -eq 0 ] && [ $alive -eq 1 ] && echo shown || echo "no Halvek window in 300 s, or it ended"
        """
    try:
        result = subprocess.run(["xvfb-run", "-a", "bash", "-c", script], cwd=ROOT, env=env, capture_output=True,
                                text=True, stdin=subprocess.DEVNULL, timeout=600)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
    assert result.stdout.splitlines()[-1:] == ["shown"], result.stdout + result.stderr


def tree_listing(command, tmp_path, env):
    """What the tree's ctest would run, listed (-N) rather than run from inside a run."""
    result = run_shown(command + " -N", env)
    assert result.returncode == 0, result.stdout + result.stderr
    listed = re.findall(r"^\s*Test\s+#\d+: (\S+)$", result.stdout, re.M)
    picked = re.search(r" -R (\S+)", command)
    if picked:   # that test, with the fixtures it needs
        assert [name for name in listed if re.search(picked.group(1), name)] == [picked.group(1)]
    else:
        assert len(listed) > 20


def one_case(command, tmp_path, env):
    result = run_shown(command, env)
    assert result.returncode == 0, result.stdout + result.stderr
    last = result.stdout.strip().splitlines()[-1]
    assert re.search(r"\b[1-9]\d* passed\b|\[  PASSED  \] [1-9]\d* tests?", last), last


def fuzz_replay(command, tmp_path, env):
    seeds = os.path.join(ROOT, "ostrel", "fuzz", "seeds", "version_info")
    seed = os.path.join(seeds, sorted(os.listdir(seeds))[0])
    result = run_shown(command.replace("INPUT", seed), env)
    assert result.returncode == 0, result.stdout + result.stderr
    assert re.search(r"^Executed .* in \d+ ms$", result.stderr, re.M), result.stderr


RUNNERS = {
    "(cd dist && sha256sum -c SHA256SUMS)": check_sums,
    "tests/wine-run dist/phonetic.exe Hello 42": phonetic_under_wine,
    "tests/wine-run --timeout 0 dist/Halvek.exe": halvek_dialog,
    "ctest --test-dir build/win32": tree_listing,
    "ctest --test-dir build/win64 -R file.random": tree_listing,
    "build/fuzz/ostrel/fuzz/ostrel.fuzz.version_info INPUT": fuzz_replay,
}


def runner(command):
    if command.startswith("tar -xzf "):
        return unpack_and_run
    return RUNNERS.get(command, one_case)


@pytest.mark.parametrize("command", [command for command, where in WHERE.items() if where == "here"])
def test_command_shown_runs_here(command, tmp_path, shown_env):
    runner(command)(command, tmp_path, shown_env)


def test_throw_away_commands_are_the_package_tests():
    """ostrel.package installs and removes with these very commands."""
    assert documents.readme_install_commands() == [c for c, where in WHERE.items() if where == "throw-away"]


# --- README.md -----------------------------------------------------------------

def test_every_version_in_a_file_name_shown_is_the_project_s():
    names = re.compile(r"brevant-utilities-([\w.]+)-win\.zip|brevant-ostrel-([\w.]+)-linux|"
                       r"brevant-ostrel_([\w.~+-]+?)_(?:amd64|\$)")
    found = [(name, match.group(0)) for name in documents.SHOWN for match in names.finditer(read(name))]
    assert found, "no file name with a version"
    wrong = [(name, shown) for name, shown in found
             if names.match(shown).group(1) not in (None, VERSION)
             or names.match(shown).group(2) not in (None, VERSION)
             or names.match(shown).group(3) not in (None, DEB_REVISION)]
    assert wrong == []
    assert DEB_REVISION.rsplit("-", 1)[0] == VERSION


def slug(heading):
    """The anchor that a Markdown renderer (GitHub's) gives a heading."""
    return re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")


def test_readme_links_lead_to_files_and_headings_that_are_there():
    for name in ["README.md", "docs/DEVELOPING.md", "docs/SECURITY.md"]:
        folder = os.path.dirname(name)
        for target in re.findall(r"\]\(([^)\s]+)\)", read(name)):
            if re.match(r"https?:", target):
                continue
            path, _, anchor = target.partition("#")
            path = os.path.normpath(os.path.join(folder, path)) if path else name
            assert os.path.exists(os.path.join(ROOT, path)), (name, target)
            if anchor:
                headings = re.findall(r"^#+ (.+)$", read(path), re.M)
                assert anchor in [slug(h) for h in headings], (name, target)


def first_screen():
    return read("README.md").split("\n")[:60]


def test_the_first_screen_shows_how_to_install_and_run_each_program():
    screen = "\n".join(first_screen())
    assert "## Install" in screen and "## Run" in screen
    assert f"dist/brevant-utilities-{VERSION}-win.zip" in screen and "SHA256SUMS" in screen
    assert f"sudo apt install ./dist/brevant-ostrel_{DEB_REVISION}_amd64.deb" in screen
    assert f"dist/brevant-ostrel-{VERSION}-linux-x86_64.tar.gz" in screen
    rows = {m.group(1): m.group(0) for m in re.finditer(r"^\| \[(\w+)\]\(docs/usage\.md#[\w-]+\).*$", screen, re.M)}
    assert sorted(rows) == sorted(PROGRAMS + ["ostrel"])
    assert "./build.sh test" in screen


def guide_synopses(heading):
    """The command lines of the synopsis block (the first code block) of a guide section."""
    lines = guide.part(guide.read_guide(), heading, "GUIDE-TEXT")
    block = next(b for b in guide.blocks(lines) if b[0] == "code")
    return [line.split("  ")[0].strip() for line in block[1] if line and not line.startswith(" ")]


def test_readme_synopses_are_the_guide_s():
    headings = {slug(h): h for h in re.findall(r"^## (.+)$", guide.read_guide(), re.M)}
    for row in first_screen():
        link = re.match(r"^\| \[(\w+)\]\(docs/usage\.md#([\w-]+)\)[^|]*\| `([^`]+)`", row)
        if link:
            assert link.group(3) in guide_synopses(headings[link.group(2)]), row


def test_uptime_s_help_and_guide_name_the_same_switches():
    with open(os.path.join(ROOT, "uptime", "upmain.cpp"), encoding="utf-8") as f:
        help_switches = set(re.findall(r'^    "     (/\w)  ', f.read(), re.M))
    synopsis = " ".join(guide_synopses("uptime.exe - how long Windows has been running"))
    assert help_switches == set(re.findall(r"\[(/\w)\]", synopsis))
    assert "/u" in help_switches


# --- The guide and what is made of it --------------------------------------------

def test_the_guide_is_plain_ascii_in_short_lines():
    guide_text = read("docs/usage.md")
    assert guide_text.isascii()
    prose = [line for _, _, line in guide_lines_outside_code(guide_text)]
    assert [line for line in prose if len(line) > 76] == []


def guide_lines_outside_code(text):
    fenced = False
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced:
            yield "docs/usage.md", number, line


@pytest.mark.parametrize("frame", sorted(FRAMES))
def test_each_frame_takes_sections_the_guide_has_and_leaves_no_placeholder(frame):
    made = guide.fill(read(frame), roff=FRAMES[frame]).replace("@VERSION@", VERSION)
    assert "@GUIDE" not in made
    assert re.findall(r"@\w+@", made) == (["@BUILT_WITH@"] if frame.startswith("release/") else [])


def test_the_man_page_made_from_the_guide_lints_clean(tmp_path):
    page = tmp_path / "ostrel.1"
    page.write_text(guide.fill(read("ostrel/linux/ostrel.1"), roff=True).replace("@VERSION@", VERSION))
    assert subprocess.run(["mandoc", "-T", "lint", str(page)], capture_output=True, text=True).stdout == ""
    rendered = subprocess.run(["groff", "-ww", "-man", "-Tutf8", "-P-cbou", str(page)], capture_output=True,
                              text=True)
    assert rendered.stderr == ""
    # Each guide section it takes is there, as its heading says.
    for heading in ("File facts", "Which version block", "What real files show"):
        assert re.search(rf"^\s*{heading}$", rendered.stdout, re.M), heading


def test_each_guide_section_is_made_into_exactly_the_documents_that_take_it():
    """No section of the guide is left out of every document a user gets."""
    taken = [m.groups() for frame in FRAMES for m in map(guide.DIRECTIVE.match, read(frame).split("\n")) if m]
    _, found = guide.sections(guide.read_guide())
    covered = set()
    for form, taken_heading in taken:
        for _, heading, start, end in found:
            if heading == taken_heading:
                whole = form in ("GUIDE", "GUIDE-BODY")
                covered |= {h for _, h, s, e in found if start <= s and e <= end} if whole else {heading}
    assert [h for _, h, _, _ in found if h not in covered and not h.startswith("Brevant utilities:")] == []


# --- The guide's examples, run ---------------------------------------------------

def wine_program(name, *args, cwd=ROOT):
    return subprocess.run([WINE_RUN, os.path.join(ROOT, "dist", name), *args], cwd=cwd, capture_output=True,
                          env=USER_ENV, timeout=120, stdin=subprocess.DEVNULL)


def example(heading):
    """The lines of a guide section's example block (the one after "Example")."""
    lines = guide.part(guide.read_guide(), heading, "GUIDE-TEXT")
    parts = guide.blocks(lines)
    at = next(i for i, b in enumerate(parts) if b[0] == "para" and b[1][0].startswith("Example"))
    return parts[at + 1][1]


def test_phonetic_s_example_is_what_it_prints():
    shown = example("phonetic.exe - spell words in the radio alphabet")
    assert shown[0] == "C:\\> phonetic Hello 42"
    result = wine_program("phonetic.exe", "Hello", "42")
    assert result.stdout.decode("ascii").split("\r\n") == shown[1:] + [""]


def test_ostrel_s_example_begins_as_it_prints():
    shown = example("Ostrel.exe - version information of Windows files")
    assert shown[0] == "C:\\> Ostrel file.exe" and shown[-1].strip() == "..."
    result = wine_program("Ostrel.exe", "file.exe", cwd=os.path.join(ROOT, "dist"))
    printed = [line for line in result.stdout.decode("utf-16-le").split("\r\n") if line]
    assert printed[:len(shown) - 2] == shown[1:-1]


def test_uptime_s_example_is_the_form_it_prints():
    shown = example("uptime.exe - how long Windows has been running")
    form = re.compile(r"^\\\\\S+ has been up for: (\d+ \w+, )*(and )?\d+ milliseconds?\.$")
    assert [line for line in shown if not line.startswith("C:\\>")] and \
        all(form.match(line) for line in shown if not line.startswith("C:\\>"))
    result = wine_program("uptime.exe")
    assert result.returncode == 0
    assert form.match(result.stdout.decode("ascii").rstrip("\r\n")), result.stdout


@pytest.mark.parametrize("content, said", [(b"hello\r\n", "notes.txt is text"),
                                           (b"ab\x01\r\n", "notes.txt is binary"),
                                           # a NUL hides the rest of its line
                                           (b"ab\x00\x01\r\n", "notes.txt is text")])
def test_file_s_batch_example_runs_in_the_prefix_s_cmd(tmp_path, content, said):
    shown = example("file.exe - is a file text or binary?")
    shutil.copy(os.path.join(ROOT, "dist", "file.exe"), tmp_path)
    (tmp_path / "notes.txt").write_bytes(content)
    (tmp_path / "example.bat").write_bytes(("@echo off\r\n" + "\r\n".join(shown) + "\r\n").encode("ascii"))
    cmd = os.path.join(ROOT, "build", "wineprefix", "drive_c", "windows", "system32", "cmd.exe")
    result = subprocess.run([WINE_RUN, cmd, "/c", "example.bat"], cwd=tmp_path, capture_output=True,
                            env=USER_ENV, timeout=120, stdin=subprocess.DEVNULL)
    assert result.stdout.decode("ascii").split("\r\n") == [said, ""]
