"""Ostrel for Linux by itself: what a Linux system gives it that Windows
does not. Local times against Python's zoneinfo in zones of both hemispheres
whatever the locale, the birth time against stat(1), the type name of files
that are no image, FIFOs and devices reported without a read, a report that
cannot be written, a file name that is not UTF-8. (Everything that the
Windows build also does is compared with it, line for line, in
test_crosscheck.py.)
"""
import datetime
import os
import subprocess
import zoneinfo

import pytest

OSTREL = os.environ["OSTREL_LINUX_EXE"]
RUN_TIMEOUT = 20
MODIFIED = "  Modified           : "
CREATED = "  Created            : "
TYPE = "  Type               : "


def run(*args, cwd=None, env=None, stdout=subprocess.PIPE):
    return subprocess.run([OSTREL, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)


def line(out, label):
    return next(text[len(label):] for text in out.decode("utf-8").split("\n") if text.startswith(label))


def long_date_time(moment):
    """The en-US long date and time, from Python's own calendar."""
    hour = moment.hour % 12 or 12
    return (f"{moment.strftime('%A')}, {moment.strftime('%B')} {moment.day}, {moment.year:04d} "
            f"{hour}:{moment.minute:02d}:{moment.second:02d} {'AM' if moment.hour < 12 else 'PM'}")


# Both sides of the changes of 2020 and 2026 and a few hours away, in three
# zones, so that each time has the offset of its own season.
ZONES = ["Europe/Berlin", "America/New_York", "Australia/Sydney", "UTC"]
STAMPS = ["2020-03-29T00:59:59Z", "2020-03-29T01:00:00Z", "2020-10-25T00:59:59Z", "2020-10-25T01:00:00Z",
          "2026-03-08T06:59:59Z", "2026-03-08T07:00:00Z", "2026-04-04T15:59:59Z", "2026-04-04T16:00:00Z",
          "2026-07-01T12:00:00Z", "2026-12-24T11:48:44Z", "2026-01-01T00:00:00Z", "1999-12-31T23:59:59Z"]


@pytest.mark.parametrize("zone", ZONES)
def test_local_times_with_the_offset_of_their_date_whatever_the_locale(tmp_path, zone):
    names = []
    for i, stamp in enumerate(STAMPS):
        path = tmp_path / f"t{i}.txt"
        path.write_bytes(b"x")
        when = datetime.datetime.fromisoformat(stamp.replace("Z", "+00:00")).timestamp()
        os.utime(path, (when, when))
        names.append(path.name)
    env = dict(os.environ, TZ=zone, LANG="de_DE.UTF-8", LC_ALL="fr_FR.UTF-8")
    result = run(*names, cwd=tmp_path, env=env)
    assert (result.returncode, result.stderr) == (0, b"")
    shown = [text[len(MODIFIED):] for text in result.stdout.decode("utf-8").split("\n") if text.startswith(MODIFIED)]
    expected = [long_date_time(datetime.datetime.fromisoformat(stamp.replace("Z", "+00:00"))
                               .astimezone(zoneinfo.ZoneInfo(zone))) for stamp in STAMPS]
    assert shown == expected


def test_created_is_the_birth_time_or_says_it_is_not_recorded(tmp_path):
    path = tmp_path / "born.txt"
    path.write_bytes(b"x")
    os.utime(path, (0, 0))   # moves the other times, never the birth time
    birth = subprocess.run(["stat", "--format=%W", str(path)], capture_output=True, text=True, check=True).stdout
    result = run(str(path), env=dict(os.environ, TZ="UTC"))
    assert result.returncode == 0
    if int(birth) == 0:
        assert line(result.stdout, CREATED) == "Not recorded by the file system"
    else:
        moment = datetime.datetime.fromtimestamp(int(birth), datetime.timezone.utc)
        assert line(result.stdout, CREATED) == long_date_time(moment)
    assert line(result.stdout, MODIFIED) == "Thursday, January 1, 1970 12:00:00 AM"


# The form Windows gives a type it does not know: the last component's
# extension in capitals and " File", or "File".
TYPE_NAMES = [("notes.txt", "TXT File"), ("archive.tar.gz", "GZ File"), ("Makefile", "File"),
              ("folder.d/plain", "File"), (".profile", "PROFILE File"), ("trailing.", "File"),
              ("mixed.TxT", "TXT File"), ("caf\u00e9.\u00e9t\u00e9", "\u00e9T\u00e9 File")]   # only ASCII letters change case


@pytest.mark.parametrize("name,type_name", TYPE_NAMES, ids=[name for name, _ in TYPE_NAMES])
def test_type_name_of_a_file_that_is_no_image(tmp_path, name, type_name):
    path = tmp_path / name
    path.parent.mkdir(exist_ok=True)
    path.write_bytes(b"MZ but nothing after it")
    result = run(name, cwd=tmp_path)
    assert result.returncode == 0
    assert line(result.stdout, TYPE) == type_name
    assert result.stdout.decode("utf-8").startswith(f'\nFile Information for "{name}":\n\n')


def test_a_fifo_is_reported_without_being_opened(tmp_path):
    fifo = tmp_path / "pipe.fifo"
    os.mkfifo(fifo)
    # Opening it for reading would wait for a writer: the run would time out.
    result = run(fifo.name, "pipe.fifo", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, b"")
    text = result.stdout.decode("utf-8")
    assert text.count('File Information for "pipe.fifo"') == 2
    assert line(result.stdout, TYPE) == "FIFO File"
    assert "File Version" not in text
    # Nobody opened it: a writer that does not wait finds no reader.
    with pytest.raises(OSError):
        os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)


@pytest.mark.parametrize("device", ["/dev/null", "/dev/zero", "/dev/urandom"])
def test_a_device_is_reported_without_being_read(device):
    result = run(device)
    assert (result.returncode, result.stderr) == (0, b"")
    assert line(result.stdout, TYPE) == "File"
    assert line(result.stdout, "  Size               : ") == "0.0 KB (0 bytes)"
    assert "File Version" not in result.stdout.decode("utf-8")


def test_a_directory_and_a_missing_file_cannot_be_opened(tmp_path):
    (tmp_path / "folder").mkdir()
    (tmp_path / "notes.txt").write_bytes(b"notes")
    result = run("folder", "notes.txt", "missing", cwd=tmp_path)
    assert result.returncode == 2
    assert result.stderr == b"\nFile not found: folder\n\nFile not found: missing\n"
    assert result.stdout.decode("utf-8").count("Information for") == 1


def test_an_unreadable_file_cannot_be_opened(tmp_path):
    path = tmp_path / "secret.txt"
    path.write_bytes(b"secret")
    path.chmod(0)
    if os.access(path, os.R_OK):
        pytest.skip("this user reads every file (root)")
    result = run(str(path))
    assert (result.returncode, result.stdout) == (2, b"")


def test_a_report_that_cannot_be_written_ends_with_status_3(tmp_path):
    (tmp_path / "notes.txt").write_bytes(b"notes")
    with open("/dev/full", "wb") as full:
        result = run("notes.txt", "missing", "--help", cwd=tmp_path, stdout=full)
    # It stops at the first failed write: nothing more on either stream.
    assert (result.returncode, result.stderr) == (3, b"")


def test_a_closed_pipe_ends_with_status_3(tmp_path):
    (tmp_path / "notes.txt").write_bytes(b"notes")
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        result = run(*["notes.txt"] * 50, "--help", cwd=tmp_path, stdout=write_end)
    finally:
        os.close(write_end)
    assert (result.returncode, result.stderr) == (3, b"")


def test_a_name_that_is_not_utf8_is_reported_as_given(tmp_path):
    name = b"caf\xe9.txt"
    with open(os.path.join(os.fsencode(tmp_path), name), "wb") as f:
        f.write(b"text")
    result = subprocess.run([os.fsencode(OSTREL), name], cwd=tmp_path, capture_output=True, timeout=RUN_TIMEOUT)
    assert result.returncode == 0
    assert result.stdout.startswith(b'\nFile Information for "caf\xe9.txt":\n\n  Type               : TXT File\n')


def test_a_size_beyond_32_bits(tmp_path):
    path = tmp_path / "sparse.bin"
    try:
        with open(path, "wb") as f:
            f.truncate(6047313952768)
    except OSError:
        pytest.skip("the file system holds no file that large")
    result = run(str(path))
    assert line(result.stdout, "  Size               : ") == "5.5 TB (6047313952768 bytes)"


PACK = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "linux", "pack.py")
README = os.path.join(os.path.dirname(PACK), "README.txt")


def pack(out_dir, epoch, notices):
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
    result = subprocess.run(["/usr/bin/python3", PACK, OSTREL, README, str(notices), "1.0.0", str(out_dir)],
                            env=env, capture_output=True, text=True, check=True)
    return result.stdout.strip()


def test_the_archive_is_reproducible_and_holds_the_program_its_readme_and_notices(tmp_path):
    import tarfile
    first, second = tmp_path / "first", tmp_path / "second"
    first.mkdir()
    second.mkdir()
    notices = tmp_path / "notices.txt"
    notices.write_bytes(b"Third-party notices\n")
    path = pack(first, 1767225600, notices)
    os.utime(OSTREL)   # a newer program file of the same bytes changes nothing
    again = pack(second, 1767225600, notices)
    assert os.path.basename(path) == "brevant-ostrel-1.0.0-linux-x86_64.tar.gz"
    with open(path, "rb") as a, open(again, "rb") as b:
        data = a.read()
        assert data == b.read()
    assert data[4:8] == b"\0\0\0\0" and data[3] & 0x08 == 0   # gzip: no time, no name
    with tarfile.open(path) as archive:
        members = archive.getmembers()
        assert [(m.name, m.mode, m.uid, m.gid, m.uname, m.gname, m.mtime) for m in members] == [
            (f"brevant-ostrel-1.0.0-linux-x86_64{name}", mode, 0, 0, "", "", 1767225600)
            for name, mode in (("", 0o755), ("/README.txt", 0o644), ("/THIRD-PARTY-NOTICES.txt", 0o644),
                               ("/ostrel", 0o755))]
        readme = archive.extractfile(members[1]).read().decode("utf-8")
        assert archive.extractfile(members[2]).read() == notices.read_bytes()
        with open(OSTREL, "rb") as program:
            assert archive.extractfile(members[3]).read() == program.read()
    assert "Brevant utilities 1.0.0" in readme and "@VERSION@" not in readme
    other = tmp_path / "other"
    other.mkdir()
    assert open(pack(other, 1767225601, notices), "rb").read() != data   # the epoch is the archive's only time
