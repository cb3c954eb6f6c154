"""The build and test scripts themselves, run against stand-in commands."""
import os
import subprocess
import textwrap

import pytest

TOOLS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(TOOLS)


def stand_in(folder, name, body):
    path = folder / name
    path.write_text("#!/bin/sh\n" + textwrap.dedent(body))
    path.chmod(0o755)


def ready_prefix_env(tmp_path):
    """A folder for stand-in commands, first on PATH, and a prefix that
    wine-run takes as made and set up already."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    prefix = tmp_path / "wineprefix"
    prefix.mkdir()
    (prefix / ".made-by-wine-run").touch()
    (prefix / ".ready").touch()
    return bin_dir, dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", WINEPREFIX=str(prefix))


@pytest.mark.parametrize("missing, wiped", [
    ([], False),
    (["tzdata"], False),
    (["xvfb", "clang"], False),
    (["wine32:i386"], True),
    (["tzdata", "wine64"], True),
    (["wine"], True),
])
def test_install_missing_starts_a_new_prefix_only_for_a_new_wine(tmp_path, missing, wiped):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "log"
    # Every package is installed but the missing ones; apt-get and dpkg only
    # log; the caller is root.
    stand_in(bin_dir, "dpkg-query", f"""\
        for pkg in {' '.join(missing)}; do [ "$pkg" = "$3" ] && exit 1; done
        printf 'install ok installed'
        """)
    stand_in(bin_dir, "apt-get", f'echo "apt-get $*" >>{log}\n')
    stand_in(bin_dir, "apt-cache", "exit 0\n")
    stand_in(bin_dir, "dpkg", f'echo "dpkg $*" >>{log}\n')
    stand_in(bin_dir, "id", "echo 0\n")
    prefix = tmp_path / "wineprefix"
    (prefix / "drive_c").mkdir(parents=True)
    script = f'source {ROOT}/build.sh && WINEPREFIX={prefix} && install_missing'
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}")
    subprocess.run(["bash", "-c", script], env=env, check=True, capture_output=True)
    assert prefix.exists() != wiped
    installs = log.read_text().splitlines() if log.exists() else []
    installed = [line.split()[len(line.split()) - len(missing):] for line in installs if " install " in line]
    assert [sorted(words) for words in installed] == ([sorted(missing)] if missing else [])


def release_of_this_host():
    with open("/etc/os-release") as f:
        return next(line.split("=", 1)[1].strip().strip('"') for line in f if line.startswith("VERSION_CODENAME="))


@pytest.mark.parametrize("known, renamed, expected_rc, installed", [
    (True, "", 0, ["tzdata", "xvfb"]),
    # Named otherwise on this release: that name is installed.
    (True, "xvfb@{release}=xvfb-renamed", 0, ["tzdata", "xvfb-renamed"]),
    # Another release's name changes nothing here.
    (True, "xvfb@no-such-release=xvfb-renamed", 0, ["tzdata", "xvfb"]),
    # A name the release lacks: said so, and nothing is installed.
    (False, "", 2, []),
])
def test_install_missing_takes_each_release_s_package_names(tmp_path, known, renamed, expected_rc, installed):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "log"
    stand_in(bin_dir, "dpkg-query", "exit 1\n")   # nothing installed
    stand_in(bin_dir, "apt-get", f'echo "apt-get $*" >>{log}\n')
    stand_in(bin_dir, "apt-cache", f'[ "$3" != xvfb ] || {"exit 0" if known else "exit 100"}\n')
    stand_in(bin_dir, "dpkg", "exit 0\n")
    stand_in(bin_dir, "id", "echo 0\n")
    names = f'"{renamed.format(release=release_of_this_host())}"' if renamed else ""
    script = (f"source {ROOT}/build.sh && WINEPREFIX={tmp_path}/wineprefix && PACKAGES=(tzdata xvfb) && "
              f"RELEASE_NAMES=({names}) && install_missing")
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}")
    result = subprocess.run(["bash", "-c", script], env=env, capture_output=True, text=True)
    assert result.returncode == expected_rc, result.stderr
    installs = [line for line in (log.read_text().splitlines() if log.exists() else []) if " install " in line]
    assert [sorted(line.split()[-len(installed):]) for line in installs] == ([installed] if installed else [])
    if not known:
        assert "has no package xvfb" in result.stderr


@pytest.mark.parametrize("environment, expected", [
    ({}, "-max_total_time=60"),
    ({"FUZZ_SECONDS": "7"}, "-max_total_time=7"),
    ({"FUZZ_SECONDS": ""}, "-max_total_time=60"),
])
def test_fuzz_run_takes_the_run_time_from_the_environment(tmp_path, environment, expected):
    harness = tmp_path / "harness"
    stand_in(harness.parent, harness.name, 'for arg; do echo "$arg"; done\n')
    seeds = tmp_path / "seeds"
    seeds.mkdir()
    env = {k: v for k, v in os.environ.items() if k != "FUZZ_SECONDS"}
    env.update(environment)
    result = subprocess.run(
        [f"{TOOLS}/fuzz-run", harness, tmp_path / "corpus", tmp_path / "artifacts", seeds,
         "-max_total_time=60", "-timeout=10"],
        env=env, check=True, capture_output=True, text=True)
    assert result.stdout.splitlines() == [
        f"-artifact_prefix={tmp_path}/artifacts/", "-timeout_exitcode=70", expected, "-timeout=10",
        f"{tmp_path}/corpus", str(seeds)]


# A harness that reports a timeout (status 70, its input in artifacts/), and
# then, run alone on that input, either ends at once (the timeout was the
# machine's) or works on past the per-input limit of 1 s of CPU time.
@pytest.mark.parametrize("replay, status", [("exit 0", 0), ("while :; do :; done", 70)], ids=["delay", "work"])
def test_fuzz_run_fails_a_timeout_only_for_an_input_that_works_that_long(tmp_path, replay, status):
    harness = tmp_path / "harness"
    stand_in(harness.parent, harness.name, f"""\
        if [ $# -eq 1 ]; then {replay}; fi
        touch {tmp_path}/artifacts/timeout-1234
        exit 70
        """)
    seeds = tmp_path / "seeds"
    seeds.mkdir()
    result = subprocess.run([f"{TOOLS}/fuzz-run", harness, tmp_path / "corpus", tmp_path / "artifacts", seeds,
                             "-max_total_time=60", "-timeout=1"], capture_output=True, text=True, timeout=60)
    assert result.returncode == status, result.stdout + result.stderr
    assert (tmp_path / "artifacts" / "timeout-1234").exists()


def test_summarize_keeps_and_names_what_a_failed_test_left(tmp_path):
    tree = tmp_path / "win64"
    (tree / "reports").mkdir(parents=True)
    (tree / "pytest-file.random").mkdir(parents=True)
    (tree / "ctest-junit.xml").write_text(
        '<testsuite><testcase name="file.random" status="fail"><failure message="Failed"/>'
        '<system-out>r042.dat: exit 1, expected 0</system-out></testcase>'
        '<testcase name="file.unit" status="run"><system-out>fine</system-out></testcase></testsuite>')
    (tree / "reports" / "file.random.xml").write_text(
        '<testsuite><testcase name="a"/><testcase name="b"><failure message="AssertionError: assert 1 == 2">'
        'def test_b():\n&gt;       assert 1 == 2\nE       assert 1 == 2\nE         At index 8 diff</failure></testcase>'
        '<testcase name="c"><error message="fixture said no"/></testcase></testsuite>')
    result = subprocess.run(["python3", f"{TOOLS}/summarize.py", tree], capture_output=True, text=True)
    assert result.returncode == 1
    assert result.stdout.splitlines() == [
        "Failed:", "  win64: file.random",
        f"    {tree}/failed/file.random.log", f"    {tree}/reports/file.random.xml", f"    {tree}/pytest-file.random",
        "    case b", "      E       assert 1 == 2", "      E         At index 8 diff",
        "    case c", "      fixture said no",
        "2 passed, 2 failed"]
    assert (tree / "failed" / "file.random.log").read_text() == "r042.dat: exit 1, expected 0"
    assert not (tree / "failed" / "file.unit.log").exists()


def test_wine_run_ends_the_shared_server_when_the_last_run_stops(tmp_path):
    bin_dir, env = ready_prefix_env(tmp_path)
    log = tmp_path / "wineserver.log"
    # A server that stayed with the lock's descriptor would hold the lock for good.
    stand_in(bin_dir, "wineserver", f'[ -e /proc/$$/fd/9 ] && set -- "$@" holding-the-lock; echo "$*" >>{log}\n')
    stand_in(bin_dir, "wine", "exit 0\n")
    wine_run = f"{TOOLS}/wine-run"

    def start_run():
        """A run (as ctest is) that sets the server up, then stops when told."""
        run = subprocess.Popen(["bash", "-c", f'"{wine_run}" --setup; echo up; read _; "{wine_run}" --stop; true'],
                               env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert run.stdout.readline() == "up\n"
        return run

    def stop(run):
        run.communicate("\n", timeout=30)
        assert run.returncode == 0

    first = start_run()
    second = start_run()
    stop(first)
    assert log.read_text().split("\n") == ["-k", "-p", "-p", ""]   # the second run still uses it
    stop(second)
    assert log.read_text().split("\n") == ["-k", "-p", "-p", "-k", ""]


def test_wine_run_starts_the_loader_without_address_randomization(tmp_path):
    # With a randomized layout Wine's loader now and then finds its fixed
    # addresses taken and ends with exit code 1, silently.
    bin_dir, env = ready_prefix_env(tmp_path)
    stand_in(bin_dir, "wine", "cat /proc/self/personality\n")
    result = subprocess.run([f"{TOOLS}/wine-run", "program.exe"], env=env, capture_output=True, text=True, check=True)
    ADDR_NO_RANDOMIZE = 0x0040000
    assert int(result.stdout, 16) & ADDR_NO_RANDOMIZE


@pytest.mark.parametrize("given", [None, "missing", "session"])
def test_wine_run_gives_wine_a_runtime_folder_outside_a_session(tmp_path, given):
    # Without one, Wine 10's Wayland library writes an error line to the
    # program's standard error.
    bin_dir, env = ready_prefix_env(tmp_path)
    stand_in(bin_dir, "wine", 'echo "$XDG_RUNTIME_DIR"; stat -c %a "$XDG_RUNTIME_DIR"\n')
    env.pop("XDG_RUNTIME_DIR", None)
    session = tmp_path / given if given else None
    if given == "session":
        session.mkdir(mode=0o700)
    if session:
        env["XDG_RUNTIME_DIR"] = str(session)
    result = subprocess.run([f"{TOOLS}/wine-run", "program.exe"], env=env, capture_output=True, text=True, check=True)
    expected = session if given == "session" else f"{env['WINEPREFIX']}.runtime"
    assert result.stdout.split() == [str(expected), "700"]
