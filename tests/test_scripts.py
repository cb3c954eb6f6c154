"""The build and test scripts themselves, run against stand-in commands."""
import os
import re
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
    script = f'source {ROOT}/build.sh && WINEPREFIX={prefix} && INSTALL_LOG={tmp_path}/install.log && install_missing'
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
    script = (f"source {ROOT}/build.sh && WINEPREFIX={tmp_path}/wineprefix && INSTALL_LOG={tmp_path}/install.log && "
              "PACKAGES=(tzdata xvfb) && "
              f"RELEASE_NAMES=({names}) && install_missing")
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}")
    result = subprocess.run(["bash", "-c", script], env=env, capture_output=True, text=True)
    assert result.returncode == expected_rc, result.stderr
    installs = [line for line in (log.read_text().splitlines() if log.exists() else []) if " install " in line]
    assert [sorted(line.split()[-len(installed):]) for line in installs] == ([installed] if installed else [])
    if not known:
        assert "has no package xvfb" in result.stderr


def run_install(tmp_path, apt_get_body):
    """install_missing as root with tzdata missing, apt-get a stand-in that
    logs its arguments and DEBIAN_FRONTEND, then runs apt_get_body."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    calls = tmp_path / "calls"
    stand_in(bin_dir, "dpkg-query", "exit 1\n")
    stand_in(bin_dir, "apt-get", f'echo "DEBIAN_FRONTEND=$DEBIAN_FRONTEND apt-get $*" >>{calls}\n' + apt_get_body)
    stand_in(bin_dir, "apt-cache", "exit 0\n")
    stand_in(bin_dir, "dpkg", "exit 0\n")
    stand_in(bin_dir, "id", "echo 0\n")
    log = tmp_path / "build" / "install.log"
    script = (f"source {ROOT}/build.sh && WINEPREFIX={tmp_path}/wineprefix && INSTALL_LOG={log} && "
              "PACKAGES=(tzdata) && install_missing")
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}")
    result = subprocess.run(["bash", "-c", script], env=env, capture_output=True, text=True, timeout=60,
                            stdin=subprocess.DEVNULL)
    return result, log, calls.read_text().splitlines()


# What apt said when dpkg stopped at its conffile question with no terminal.
APT_FAILURE = [f"Unpacking package {n} ..." for n in range(40)] + [
    "Configuration file '/etc/apt/apt.conf.d/50appstream'",
    " ==> File on system created by you or by a script.",
    "dpkg: error processing archive appstream (--unpack):",
    " end of file on stdin at conffile prompt",
    "E: Sub-process /usr/bin/dpkg returned an error code (1)"]


def test_a_failed_install_shows_the_end_of_apt_s_output_and_keeps_all_of_it(tmp_path):
    lines = "\n".join(APT_FAILURE)
    result, log, _ = run_install(tmp_path, f'[ "$1" != install ] && exit 0\ncat <<"END"\n{lines}\nEND\nexit 100\n')
    assert result.returncode == 2
    assert "apt-get install" in result.stderr and "failed (exit 100)" in result.stderr
    # The reason is shown, and where the rest is.
    for line in APT_FAILURE[-5:]:
        assert line in result.stderr
    assert APT_FAILURE[0] not in result.stderr
    assert f"the whole output is in {log}" in result.stderr
    # The log holds every line apt wrote, the update's too.
    logged = log.read_text().splitlines()
    assert all(line in logged for line in APT_FAILURE)
    assert any(line.startswith("+ apt-get update") for line in logged)
    # It names the log (from the checkout's root when the log is below it).
    named = re.fullmatch(r"== installing tzdata \(apt's output: (\S+)\)\n", result.stdout)
    assert named and os.path.samefile(os.path.join(ROOT, named.group(1)), log), result.stdout


def test_a_successful_install_writes_apt_s_output_to_the_log_only(tmp_path):
    result, log, calls = run_install(tmp_path, 'echo "Setting up $* ..."\n')
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    assert "Setting up update ..." in log.read_text()
    assert [call.split()[0] for call in calls] == ["DEBIAN_FRONTEND=noninteractive"] * 2


def conffile_package(folder, version, text):
    """A package whose one conffile, /etc/brevant-probe.conf, holds text."""
    tree = folder / f"probe-{version}"
    (tree / "DEBIAN").mkdir(parents=True)
    (tree / "etc").mkdir()
    (tree / "etc" / "brevant-probe.conf").write_text(text)
    (tree / "DEBIAN" / "conffiles").write_text("/etc/brevant-probe.conf\n")
    (tree / "DEBIAN" / "control").write_text(
        f"Package: brevant-probe\nVersion: {version}\nArchitecture: all\nMaintainer: probe <probe@invalid>\n"
        "Description: conffile probe\n conffile probe\n")
    deb = folder / f"probe-{version}.deb"
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", str(tree), str(deb)], check=True,
                   capture_output=True)
    return deb


def dpkg_options_of_build_sh(tmp_path):
    """The dpkg options and DEBIAN_FRONTEND of the install command that build.sh runs."""
    result, _, calls = run_install(tmp_path, "exit 0\n")
    assert result.returncode == 0, result.stderr
    install = next(call.split() for call in calls if " install " in call)
    options = [word.split("=", 1)[1] for word in install if word.startswith("Dpkg::Options::=")]
    return install[0].split("=", 1)[1], options


@pytest.mark.parametrize("history", ["written by hand before the package came", "changed after its install"])
@pytest.mark.parametrize("dpkg_options", ["build.sh's", "none"])
def test_a_changed_configuration_file_is_kept_and_the_install_goes_on(tmp_path, history, dpkg_options):
    """Real dpkg, in a root of its own, with no terminal: a configuration file
    that the system holds already and that differs from the package's (as an
    apt.conf.d file left by an earlier install) is kept, with build.sh's options;
    without them dpkg stops at its question."""
    frontend, options = dpkg_options_of_build_sh(tmp_path)
    assert frontend == "noninteractive"
    assert options == ["--force-confdef", "--force-confold"]
    if dpkg_options == "none":
        options = []
    root = tmp_path / "root"
    for folder in ("etc", "var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"):
        (root / folder).mkdir(parents=True)
    (root / "var/lib/dpkg/status").touch()
    conf = root / "etc" / "brevant-probe.conf"
    # This host's own dpkg configuration may answer the question already
    # (force-confold in /etc/dpkg/dpkg.cfg.d, as container images have): the
    # refusals first undo it, as on a fresh Debian system, then come the options.
    dpkg = ["dpkg", f"--root={root}", "--force-not-root", "--force-script-chrootless",
            "--refuse-confold", "--refuse-confdef", "--refuse-confnew", *options, "-i"]

    def install(deb):
        return subprocess.run([*dpkg, str(deb)], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60, env=dict(os.environ, DEBIAN_FRONTEND=frontend))

    if history == "changed after its install":
        first = install(conffile_package(tmp_path, "1", "packaged = 1\n"))
        assert first.returncode == 0, first.stdout + first.stderr
    conf.write_text("mine = 1\n")
    result = install(conffile_package(tmp_path, "2", "packaged = 2\n"))
    if dpkg_options == "none":
        assert result.returncode != 0
        assert "conffile prompt" in result.stdout + result.stderr
        return
    assert result.returncode == 0, result.stdout + result.stderr
    assert conf.read_text() == "mine = 1\n"
    assert (root / "etc" / "brevant-probe.conf.dpkg-dist").read_text() == "packaged = 2\n"
    status = subprocess.run(["dpkg-query", f"--admindir={root}/var/lib/dpkg", "-W", "-f=${Status} ${Version}",
                             "brevant-probe"], capture_output=True, text=True, check=True)
    assert status.stdout == "install ok installed 2"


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
