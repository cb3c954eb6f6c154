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
import struct
import subprocess
import sys
import time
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


def test_created_says_not_recorded_where_the_file_system_keeps_no_birth_time():
    # /proc records none (stat(1) says 0); /tmp here does, so only such a file
    # shows the note.
    path = "/proc/version"
    birth = subprocess.run(["stat", "--format=%W", path], capture_output=True, text=True, check=True).stdout
    assert int(birth) == 0
    result = run(path)
    assert (result.returncode, result.stderr) == (0, b"")
    assert line(result.stdout, CREATED) == "Not recorded by the file system"


# The form Windows gives a type it does not know: the last component's
# extension in capitals and " File", or "File".
TYPE_NAMES = [("notes.txt", "TXT File"), ("archive.tar.gz", "GZ File"), ("Makefile", "File"),
              ("folder.d/plain", "File"), (".profile", "PROFILE File"), ("trailing.", "File"),
              ("mixed.TxT", "TXT File"), ("caf\u00e9.\u00e9t\u00e9", "\u00e9T\u00e9 File"),   # only ASCII letters change case
              # U+0080, the first unit past ASCII, as C2 80 each time, a run of eight too.
              ("x." + "\u0080" * 8, "\u0080" * 8 + " File")]


@pytest.mark.parametrize("name,type_name", TYPE_NAMES, ids=[name for name, _ in TYPE_NAMES])
def test_type_name_of_a_file_that_is_no_image(tmp_path, name, type_name):
    path = tmp_path / name
    path.parent.mkdir(exist_ok=True)
    path.write_bytes(b"MZ but nothing after it")
    result = run(name, cwd=tmp_path)
    assert result.returncode == 0
    assert line(result.stdout, TYPE) == type_name
    assert result.stdout.decode("utf-8").startswith(f'\nFile Information for "{name}":\n\n')


def type_lines(out):
    return [text[len(TYPE):] for text in out.decode("utf-8").split("\n") if text.startswith(TYPE)]


def console_image(path):
    """The headers of a 64-bit console program, and no more: its Type line is
    "64-bit Console Application"."""
    image = bytearray(0x40 + 0x108)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, 0x40)
    image[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HH", image, 0x44, 0x8664, 0)   # Machine, NumberOfSections
    struct.pack_into("<H", image, 0x44 + 18, 0x0022)   # Characteristics: an executable image
    struct.pack_into("<H", image, 0x58, 0x020B)       # the optional header's Magic
    struct.pack_into("<H", image, 0x58 + 68, 3)       # Subsystem: console
    path.write_bytes(bytes(image))


def test_a_fifo_is_reported_without_being_opened(tmp_path):
    fifo = tmp_path / "pipe.fifo"
    os.mkfifo(fifo)
    console_image(tmp_path / "image.exe")
    # Opening it for reading would wait for a writer: the run would time out.
    # An image before it: the FIFO's report owes nothing to the report before.
    result = run("image.exe", fifo.name, "pipe.fifo", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, b"")
    text = result.stdout.decode("utf-8")
    assert text.count('File Information for "pipe.fifo"') == 2
    assert type_lines(result.stdout) == ["64-bit Console Application", "FIFO File", "FIFO File"]
    assert "File Version" not in text
    # Nobody opened it: a writer that does not wait finds no reader.
    with pytest.raises(OSError):
        os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)


# open and openat on x86-64, for a kernel that hides where a process waits.
OPEN_CALLS = {"2", "257"}


def blocked_in_fifo_open(pid):
    """Whether the process sleeps in open(2) waiting for the FIFO's other end.
    A reader's open wakes it at once, before that open returns."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        with open(f"/proc/{pid}/wchan") as f:
            waiting_in = f.read()
        if waiting_in in ("", "0"):
            with open(f"/proc/{pid}/syscall") as f:
                return state == "S" and f.read().split()[0] in OPEN_CALLS
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False
    return state == "S" and waiting_in == "wait_for_partner"


def test_a_fifo_with_a_waiting_writer_is_never_opened(tmp_path):
    fifo = tmp_path / "pipe.fifo"
    os.mkfifo(fifo)
    # A writer waits in open() until a reader opens the FIFO; opening it even
    # without a read would let the writer go.
    writer = subprocess.Popen([sys.executable, "-c", "import os, sys; os.open(sys.argv[1], os.O_WRONLY)", str(fifo)])
    try:
        deadline = time.monotonic() + RUN_TIMEOUT
        while not blocked_in_fifo_open(writer.pid):
            assert writer.poll() is None and time.monotonic() < deadline, "the writer never waited in open()"
            time.sleep(0.01)
        result = run(str(fifo))
        assert (result.returncode, result.stderr) == (0, b"")
        assert line(result.stdout, TYPE) == "FIFO File"
        assert blocked_in_fifo_open(writer.pid), "the FIFO was opened: its writer no longer waits"
    finally:
        # A reader of our own lets the writer go.
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        writer.wait(timeout=RUN_TIMEOUT)
        os.close(reader)


@pytest.mark.parametrize("device", ["/dev/null", "/dev/zero", "/dev/urandom"])
def test_a_device_is_reported_without_being_read(tmp_path, device):
    console_image(tmp_path / "image.exe")
    result = run("image.exe", device, cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, b"")
    assert type_lines(result.stdout) == ["64-bit Console Application", "File"]
    device_report = result.stdout.decode("utf-8").split("\nFile Information for ")[-1]
    assert device_report.startswith(f'"{device}"')
    assert "  Size               : 0.0 KB (0 bytes)\n" in device_report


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
