""".ci/debian13, the Debian 13 run of CI: its root tarball against a stand-in
debootstrap, and a run in a root's namespaces with real unshare and mounts
(a stand-in chroot keeps the host's tools), which must leave no process, no
mount and no copy of the root behind, whether its command ends, fails or the
script is stopped."""
import os
import re
import signal
import subprocess
import tarfile
import time

import pytest

from test_scripts import release_of_this_host, stand_in

TOOLS = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(os.path.dirname(TOOLS), ".ci", "debian13")


def sources(mirror):
    host = release_of_this_host()
    return (f"Types: deb\nURIs: {mirror}\nSuites: {host} {host}-updates\nComponents: main\n\n"
            f"Types: deb\nURIs: http://security.example/debian-security\nSuites: {host}-security\nComponents: main\n")


def sourced(tmp_path, script, **env):
    """Runs bash with .ci/debian13 sourced, then script."""
    environment = dict(os.environ, **env)
    return subprocess.run(["bash", "-c", f"source {SCRIPT} && {script}"], env=environment,
                          capture_output=True, text=True)


def test_root_tarball_is_made_once_and_named_by_what_made_it(tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "debootstrap.log"
    # A root of a few folders and the sources debootstrap writes.
    stand_in(bin_dir, "debootstrap", f"""\
        [ "$1" = --version ] && {{ echo "debootstrap 1.0"; exit 0; }}
        echo "$*" >>{log}
        mkdir -p "$5/etc/apt/sources.list.d" "$5/usr/sbin" "$5/var/cache/apt/archives"
        echo "deb $6 $4 main" >"$5/etc/apt/sources.list"
        """)
    host_sources = tmp_path / "debian.sources"
    cache = tmp_path / "cache"
    env = {"PATH": f"{bin_dir}:{os.environ['PATH']}", "HOST_SOURCES": str(host_sources), "BREVANT_CI_CACHE": str(cache)}

    host_sources.write_text(sources("http://mirror.example/debian"))
    for _ in range(2):
        made = sourced(tmp_path, "make_root && root_tarball", **env)
        assert made.returncode == 0, made.stderr
    tarball = made.stdout.splitlines()[-1]
    # Made once, in a folder of the cache that is gone again; the second run found it.
    assert [re.sub(r"making\.\w+", "making.X", call) for call in log.read_text().splitlines()] == [
        "--variant=minbase --include=git,ca-certificates "
        f"--keyring=/usr/share/keyrings/debian-archive-keyring.gpg trixie {cache}/making.X/root "
        "http://mirror.example/debian"]
    assert os.path.basename(tarball).startswith("trixie-minbase-") and tarball.endswith(".tar.zst")
    listing = subprocess.run(f"zstd -dc {tarball} | tar -tf -", shell=True, capture_output=True, text=True,
                             check=True).stdout.split()
    assert "./etc/apt/sources.list" not in listing and "./usr/sbin/policy-rc.d" in listing
    content = subprocess.run(f"zstd -dc {tarball} | tar -xOf - ./etc/apt/sources.list.d/debian.sources",
                             shell=True, capture_output=True, text=True, check=True).stdout
    assert content == (
        "Types: deb\nURIs: http://mirror.example/debian\nSuites: trixie trixie-updates\nComponents: main\n\n"
        "Types: deb\nURIs: http://security.example/debian-security\nSuites: trixie-security\nComponents: main\n")
    assert sorted(os.listdir(cache)) == sorted(["lock", os.path.basename(tarball)])

    # Another mirror makes another root.
    host_sources.write_text(sources("http://other.example/debian"))
    again = sourced(tmp_path, "make_root && root_tarball", **env)
    assert again.returncode == 0, again.stderr
    assert again.stdout.splitlines()[-1] != tarball
    calls = log.read_text().splitlines()
    assert len(calls) == 2 and calls[1].endswith(" http://other.example/debian")


requires_root = pytest.mark.skipif(os.geteuid() != 0, reason="namespaces and mounts need root")


@pytest.fixture
def fake_root(tmp_path):
    """A root of empty folders, a stand-in chroot that runs the command on the
    host's files, and the command: it records what it sees, leaves a process
    behind, then ends with the exit code given or waits to be stopped."""
    root = tmp_path / "root"
    for folder in ["proc", "sys", "dev", "tmp", "run", "var/cache/apt/archives", "clone"]:
        (root / folder).mkdir(parents=True)
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    stand_in(bin_dir, "chroot", 'shift\nexec "$@"\n')
    record = tmp_path / "record"
    record.mkdir()
    command = tmp_path / "command"
    stand_in(tmp_path, "command", f"""\
        env >{record}/env
        stat -L -c %t:%T /proc/self/fd/0 >{record}/stdin
        grep NSpid /proc/self/status >{record}/nspid
        cat /proc/self/mountinfo >{record}/mounts
        sh -c 'readlink /proc/self >{record}/left.pid; exec sleep 1000' &
        while [ ! -s {record}/left.pid ]; do sleep 0.05; done
        [ "$1" = wait ] && exec sleep 1000
        exit "$1"
        """)
    env = {"PATH": f"{bin_dir}:{os.environ['PATH']}", "BREVANT_CI_CACHE": str(tmp_path / "cache")}
    return root, record, command, env


def assert_nothing_left(root, record):
    left = int((record / "left.pid").read_text())
    for _ in range(50):
        if not os.path.exists(f"/proc/{left}"):
            break
        time.sleep(0.1)
    assert not os.path.exists(f"/proc/{left}"), "a process of the run outlived it"
    with open("/proc/self/mountinfo") as f:
        assert str(root) not in f.read()


@requires_root
def test_a_command_runs_in_namespaces_of_its_own_and_leaves_nothing(fake_root):
    root, record, command, env = fake_root
    result = subprocess.run(["bash", "-c", f"source {SCRIPT} && CLONE={root}/clone && in_root {root} {command} 3"],
                            env=dict(os.environ, **env), capture_output=True, text=True)
    assert result.returncode == 3, result.stderr
    assert_nothing_left(root, record)
    environment = dict(line.split("=", 1) for line in (record / "env").read_text().splitlines())
    assert environment["BREVANT_THROWAWAY_SYSTEM"] == "1" and environment["HOME"] == "/root"
    # FUZZ_SECONDS goes in only where the caller set it.
    passed_on = {"FUZZ_SECONDS"} & set(os.environ)
    assert set(environment) - {"PWD", "SHLVL", "_", "OLDPWD"} == {"HOME", "PATH", "BREVANT_THROWAWAY_SYSTEM"} | passed_on
    assert (record / "stdin").read_text() == "1:3\n"   # the null device
    assert len((record / "nspid").read_text().split()) == 3   # "NSpid:", the host's id, 1 in its own
    mounted = {}
    for line in (record / "mounts").read_text().splitlines():
        fields = line.split()
        mounted[fields[4]] = fields[fields.index("-") + 1]
    assert {point: mounted.get(point) for point in [f"{root}/proc", f"{root}/sys", f"{root}/tmp", f"{root}/run",
                                                    f"{root}/dev/shm"]} == {
        f"{root}/proc": "proc", f"{root}/sys": "sysfs", f"{root}/tmp": "tmpfs", f"{root}/run": "tmpfs",
        f"{root}/dev/shm": "tmpfs"}
    assert f"{root}/dev" in mounted and f"{root}/var/cache/apt/archives" in mounted


@requires_root
def test_a_stopped_run_ends_its_processes_and_deletes_its_root(fake_root):
    root, record, command, env = fake_root
    run = subprocess.Popen(["bash", "-c", f"source {SCRIPT} && CLONE={root}/clone && ROOT_COPY={root} && "
                                          f"arm_cleanup && in_root {root} {command} wait"],
                           env=dict(os.environ, **env), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.time() + 30
    while not (record / "left.pid").exists() or not (record / "left.pid").read_text():
        assert time.time() < deadline and run.poll() is None, run.communicate()
        time.sleep(0.05)
    run.send_signal(signal.SIGTERM)
    _, err = run.communicate(timeout=30)
    assert run.returncode == 143, err
    assert_nothing_left(root, record)
    assert not root.exists()
