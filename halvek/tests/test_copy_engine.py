"""Halvek's copy engine under Wine, driven headless by copy_probe.exe.

Each copy is compared byte for byte with GNU dd run on copies of the same
initial files; each refusal with its message and the control that takes the
focus; and the faults: a full disk, a file-size limit inside the last block,
refused output positions, Stop during a copy, a worker thread that cannot be
made. Every finished run also shows that no second progress message ever
waited behind another, that no per-mille passed 1000, and that progress was
posted at a pace; and every run that did not fail, that each posted
per-mille, and the last one published, is the per-mille of a block count it
can have been computed at: the pace changes how many messages a copy sends,
never their values.
"""
import errno
import os
import random
import resource
import signal
import subprocess
from dataclasses import dataclass, field

import pytest

from winetest import run

PROBE = os.environ["COPY_PROBE_EXE"]

KIB, MIB, GIB = 1 << 10, 1 << 20, 1 << 30
SCALE_BYTES = [1, KIB, MIB, GIB]        # Bytes, K Bytes, M Bytes, G Bytes
DEFAULT_BLOCK = 16 * MIB                 # bs 0
FOUR_GIB = 1 << 32

ERROR_GEN_FAILURE = 31
ERROR_INVALID_PARAMETER = 87
ERROR_DISK_FULL = 112
ERROR_NEGATIVE_SEEK = 131


# --- Running the probe ---

@dataclass
class ProbeResult:
    messages: list
    refused: bool
    fields: dict = field(default_factory=dict)   # key=value of the last line


def probe(cwd, infile, outfile, scale, bs, skip, seek, count, *options, timeout=120, preexec_fn=None):
    result = run(PROBE, infile, outfile, str(scale), str(bs), str(skip), str(seek), str(count), *options,
                 cwd=cwd, timeout=timeout, preexec_fn=preexec_fn)
    assert (result.rc, result.err) == (0, b""), result
    assert result.out.endswith(b"\r\n") and b"\n" not in result.out.replace(b"\r\n", b""), result.out
    lines = result.out.decode("ascii").split("\r\n")[:-1]
    messages = [line[len("message="):] for line in lines if line.startswith("message=")]
    last = lines[-1].split(" ")
    assert last[0] in ("refused", "done"), lines
    fields = dict(item.split("=", 1) for item in last[1:])
    return ProbeResult(messages, last[0] == "refused", fields)


def copy(cwd, *args, **kwargs):
    """A job that was prepared and ran: no message, everything released, progress sane."""
    result = probe(cwd, *args, **kwargs)
    assert not result.refused and result.messages == [], result
    f = {key: int(value) for key, value in result.fields.items()}
    assert f["released"] == 1
    assert f["queuedTwice"] == 0, "a progress message was posted while another waited"
    assert f["permille"] <= f["maxPermille"] <= 1000
    # Paced: no two progress messages within 30 ms, but for the final one.
    assert f["progress"] <= f["elapsedUs"] // 30000 + 2, f
    if f["lastOk"]:
        assert f["permilleMismatches"] == 0, "a per-mille that is not that of its block count"
    return f


# --- Files ---

def random_bytes(size, seed):
    return random.Random(seed).randbytes(size)


def make_file(path, size, seed, markers=()):
    """A file of size bytes: random throughout, or sparse with random 4 KiB
    markers at the given offsets when any are given."""
    with open(path, "wb") as f:
        if not markers:
            f.write(random_bytes(size, seed))
            return
        f.truncate(size)
        for i, offset in enumerate(sorted(set(markers))):
            if 0 <= offset < size:
                f.seek(offset)
                f.write(random_bytes(min(4096, size - offset), seed * 1000 + i))


def data_extents(path):
    """(start, end) of each stretch that holds data; the rest reads as zeros."""
    extents = []
    with open(path, "rb") as f:
        fd, size, pos = f.fileno(), os.fstat(f.fileno()).st_size, 0
        while pos < size:
            try:
                start = os.lseek(fd, pos, os.SEEK_DATA)
            except OSError as e:
                if e.errno == errno.ENXIO:
                    break
                raise
            pos = os.lseek(fd, start, os.SEEK_HOLE)
            extents.append((start, pos))
    return extents


def assert_same_file(actual, expected):
    """Byte for byte, reading only where either file holds data (holes of both
    read as zeros), so that sparse files past 4 GiB compare fast."""
    size = os.path.getsize(expected)
    assert os.path.getsize(actual) == size
    stretches = sorted(data_extents(actual) + data_extents(expected))
    with open(actual, "rb") as a, open(expected, "rb") as b:
        end = 0
        for start, stop in stretches:
            start = max(start, end)
            while start < stop:
                length = min(stop - start, 4 * MIB)
                a.seek(start)
                b.seek(start)
                assert a.read(length) == b.read(length), f"{actual} differs in bytes {start}..{start + length}"
                start += length
            end = max(end, stop)


def dd(cwd, infile, outfile, scale, bs, skip, seek, count):
    block = bs * SCALE_BYTES[scale] if bs else DEFAULT_BLOCK
    subprocess.run(["dd", f"if={infile}", f"of={outfile}", "conv=notrunc", "iflag=skip_bytes", "oflag=seek_bytes",
                    f"bs={block}", f"skip={skip * SCALE_BYTES[scale]}", f"seek={seek * SCALE_BYTES[scale]}",
                    f"count={count}", "status=none"], cwd=cwd, check=True)


# --- Copies compared with dd ---

@dataclass
class Case:
    id: str
    scale: int
    bs: int
    skip: int
    seek: int
    count: int
    in_size: int
    out_size: int = None     # None: the output does not exist yet
    sparse: bool = False     # sparse files with markers where the offsets matter

    @property
    def block(self):
        return self.bs * SCALE_BYTES[self.scale] if self.bs else DEFAULT_BLOCK

    @property
    def skip_bytes(self):
        return self.skip * SCALE_BYTES[self.scale]

    @property
    def seek_bytes(self):
        return self.seek * SCALE_BYTES[self.scale]

    @property
    def blocks(self):
        available = max(0, self.in_size - self.skip_bytes)
        return min(self.count, -(-available // self.block))


CASES = [
    # An existing output longer than the stretch keeps its bytes before and after it.
    Case("bytes-longer-output-kept", 0, 512, 100, 300, 7, 10000, out_size=5000),
    Case("kbytes-missing-output-created", 1, 4, 3, 2, 5, 40000),
    Case("mbytes-seek-past-output-end", 2, 1, 2, 1, 3, 5 * MIB + 123, out_size=100),
    # G Bytes takes only bs 0; the second 16 MiB block is short.
    Case("gbytes-bs0-short-last-block", 3, 0, 0, 0, 2, 20 * MIB + 5),
    # bs 0 is a 16 MiB block: count 1 copies 16 MiB, not one byte.
    Case("bytes-bs0-count1-is-16MiB", 0, 0, 0, 0, 1, 17 * MIB, out_size=1000),
    Case("kbytes-bs16384-is-16MiB", 1, 16384, 1, 0, 1, 17 * MIB),
    Case("short-last-block", 0, 1000, 0, 0, 20, 10500),
    Case("seek-past-output-end", 0, 100, 0, 5000, 3, 1000, out_size=1000),
    # skip may reach the end of the input exactly: nothing copied, output as it was.
    Case("skip-exactly-at-input-end", 0, 512, 10000, 0, 3, 10000, out_size=2000),
    # The K Bytes maximum for a 10000-byte input: 9 (9216 bytes), one short block.
    Case("kbytes-skip-maximum", 1, 1, 9, 0, 100, 10000),
    # Past 4 GiB the 32-bit build must carry every offset whole; markers sit
    # where a truncated offset would read or write.
    Case("bytes-skip-seek-past-4GiB", 0, 65536, FOUR_GIB + 7, FOUR_GIB + 3, 3, FOUR_GIB + MIB, sparse=True),
    Case("kbytes-past-4GiB-existing-output", 1, 64, FOUR_GIB // KIB + 1, FOUR_GIB // KIB + 5, 4,
         FOUR_GIB + 2 * MIB, out_size=5 * GIB, sparse=True),
    Case("gbytes-past-4GiB", 3, 0, 4, 5, 2, FOUR_GIB + 20 * MIB + 5, sparse=True),
]


def sparse_markers(offset, size, block):
    """Data at the start, where a wrapped 32-bit offset would land, and around the stretch."""
    return [0, offset % FOUR_GIB, offset - 100, offset, offset + block + 17, offset + 4 * block + 50, size - 10]


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_copy_matches_dd(tmp_path, case):
    engine, reference = tmp_path / "engine", tmp_path / "dd"
    engine.mkdir()
    reference.mkdir()
    in_markers = sparse_markers(case.skip_bytes, case.in_size, case.block) if case.sparse else ()
    make_file(engine / "in.bin", case.in_size, 1, in_markers)
    if case.out_size is not None:
        out_markers = sparse_markers(case.seek_bytes, case.out_size, case.block) if case.sparse else ()
        make_file(engine / "out.bin", case.out_size, 2, out_markers)
    for name in os.listdir(engine):
        subprocess.run(["cp", "--sparse=always", engine / name, reference / name], check=True)

    args = (case.scale, case.bs, case.skip, case.seek, case.count)
    result = copy(engine, "in.bin", "out.bin", *args)
    dd(reference, "in.bin", "out.bin", *args)

    assert (result["lastOk"], result["lastError"], result["blocks"]) == (1, 0, case.blocks)
    assert_same_file(engine / "out.bin", reference / "out.bin")
    assert_same_file(engine / "in.bin", reference / "in.bin")


def test_progress_of_a_job_that_copies_nothing(tmp_path):
    # An expected total of 0 bytes still sends one progress message: done.
    make_file(tmp_path / "in.bin", 10000, 1)
    result = copy(tmp_path, "in.bin", "out.bin", 0, 512, 10000, 0, 3)
    assert (result["progress"], result["permille"], result["blocks"]) == (1, 1000, 0)


# --- Refusals ---

# In the order the preparation checks them; several wrong values show the
# first check's message. The accepted side of each limit is in CASES.
# (id, infile, outfile, scale, bs, skip, count, message, focus)
REFUSALS = [
    ("bs-bytes", "in.bin", "out.bin", 0, 16777217, 0, 1, "Value too large (max = 16777216)", "bs"),
    ("bs-kbytes", "in.bin", "out.bin", 1, 16385, 0, 1, "Value too large (max = 16384)", "bs"),
    ("bs-mbytes", "in.bin", "out.bin", 2, 17, 0, 1, "Value too large (max = 16)", "bs"),
    ("bs-gbytes", "in.bin", "out.bin", 3, 1, 0, 1, "Value too large (max = 0)", "bs"),
    ("bs-before-input", "missing.bin", "out.bin", 3, 1, 0, 0, "Value too large (max = 0)", "bs"),
    ("input-missing", "missing.bin", "out.bin", 0, 512, 0, 1, "Could not open input file", "input"),
    ("input-empty-path", "", "out.bin", 0, 512, 0, 1, "Could not open input file", "input"),
    ("input-before-count", "missing.bin", "out.bin", 0, 512, 0, 0, "Could not open input file", "input"),
    ("skip-bytes", "in.bin", "out.bin", 0, 512, 10001, 1, "Value too large (max = 10000)", "skip"),
    ("skip-kbytes", "in.bin", "out.bin", 1, 1, 10, 1, "Value too large (max = 9)", "skip"),
    ("skip-before-same-path", "in.bin", "IN.BIN", 0, 512, 10001, 0, "Value too large (max = 10000)", "skip"),
    ("same-path", "in.bin", "in.bin", 0, 512, 0, 1, "Output cannot be same as input", "output"),
    ("same-path-letter-case", "in.bin", "IN.bin", 0, 512, 0, 1, "Output cannot be same as input", "output"),
    ("same-path-before-count", "in.bin", "In.Bin", 0, 512, 0, 0, "Output cannot be same as input", "output"),
    # Names past ASCII are compared as they are written: only ASCII letters fold.
    ("same-path-past-ascii", "Ωα.bin", "Ωα.BIN", 0, 512, 0, 1, "Output cannot be same as input", "output"),
    ("look-alike-is-another-file", "Ωα.bin", "Oa.bin", 0, 512, 0, 0, "Count required", "count"),
    # Other spellings of the open input: its share mode refuses a writer.
    ("two-spellings-greek-case", "Ωα.bin", "ωα.bin", 0, 512, 0, 1, "Could not open output file", "output"),
    ("two-spellings-absolute", "in.bin", "{abs}\\in.bin", 0, 512, 0, 1, "Could not open output file", "output"),
    ("two-spellings-dotdot", "in.bin", "sub\\..\\in.bin", 0, 512, 0, 1, "Could not open output file", "output"),
    ("output-folder-missing", "in.bin", "nowhere\\out.bin", 0, 512, 0, 1, "Could not open output file", "output"),
    ("output-before-count", "in.bin", "nowhere\\out.bin", 0, 512, 0, 0, "Could not open output file", "output"),
    ("count-zero", "in.bin", "out.bin", 0, 512, 0, 0, "Count required", "count"),
]


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


@pytest.mark.parametrize("case", REFUSALS, ids=[c[0] for c in REFUSALS])
def test_refusal(tmp_path, case):
    _, infile, outfile, scale, bs, skip, count, message, focus = case
    make_file(tmp_path / "in.bin", 10000, 1)
    make_file(tmp_path / "Ωα.bin", 10000, 1)
    (tmp_path / "sub").mkdir()
    before = (tmp_path / "in.bin").read_bytes()
    result = probe(tmp_path, infile, outfile.format(abs=windows_path(tmp_path)), scale, bs, skip, 0, count)
    assert (result.refused, result.messages, result.fields) == (True, [message], {"focus": focus, "released": "1"})
    assert (tmp_path / "in.bin").read_bytes() == before
    # The output is opened (and so created) only after every check before the count.
    assert (tmp_path / "out.bin").exists() == (outfile == "out.bin" and focus == "count")


def test_pipe_input_is_refused_or_fails_at_the_seek(tmp_path):
    """A named pipe opens as the input. Windows documents the size and the
    position functions as not for a device that cannot seek, so the program
    may meet either outcome, and both are right: refused at the preparation
    when the size cannot be had, else the copy fails at placing the input,
    before any block, with the system's code, which the dialog shows as
    "Failed! rc=N". Nothing else passes."""
    make_file(tmp_path / "in.bin", 10000, 1)
    result = probe(tmp_path, "PIPE", "out.bin", 0, 512, 0, 0, 1)
    if result.refused:   # Wine 8: GetFileSizeEx fails on a pipe (error 1)
        assert (result.messages, result.fields) == (
            ["Could not read the size of the input file"], {"focus": "input", "released": "1"})
        assert not (tmp_path / "out.bin").exists()
        return
    # Wine 10: the size is the bytes waiting (here 0); the position is refused (error 66).
    f = {key: int(value) for key, value in result.fields.items()}
    assert result.messages == []
    assert (f["lastOk"], f["blocks"], f["progress"], f["released"]) == (0, 0, 0, 1), f
    assert f["lastError"] != 0
    assert (tmp_path / "out.bin").read_bytes() == b""


def test_refusal_when_no_block_buffer_fits(tmp_path):
    make_file(tmp_path / "in.bin", 10000, 1)
    result = probe(tmp_path, "in.bin", "out.bin", 0, 0, 0, 0, 1, "--exhaust-memory")
    assert (result.refused, result.messages, result.fields) == (
        True, ["Not enough memory for a block of this size"], {"focus": "bs", "released": "1"})
    assert not (tmp_path / "out.bin").exists()


def test_no_worker_thread_leaves_no_job(tmp_path):
    """A worker that cannot be made (no address space left for its stack): the
    prepared job is released, both files closed, the output untouched."""
    make_file(tmp_path / "in.bin", 10000, 1)
    make_file(tmp_path / "out.bin", 3000, 2)
    before = (tmp_path / "out.bin").read_bytes()
    result = run(PROBE, "in.bin", "out.bin", "0", "0", "0", "0", "1", "--no-thread", cwd=tmp_path)
    assert (result.rc, result.out, result.err) == (0, b"no worker released=1 reopened=1\r\n", b"")
    assert (tmp_path / "out.bin").read_bytes() == before


# --- The path as it is opened ---

CWD_CHARS = 230   # the probe's current folder, as it sees it (Wine starts in no folder past MAX_PATH)
R, U = "r" * 40, "u" * 300
# (case, path, as CreateFileW is given it): the extended form once the whole form has 260 characters or more.
OPENABLE = [
    ("short relative: as typed", "in.bin", "in.bin"),
    ("short, with .. and /: as typed", "x\\..\\x/in.bin", "x\\..\\x/in.bin"),
    ("relative, whole form of 259: as typed", "b" * 21 + "\\in.bin", "b" * 21 + "\\in.bin"),
    ("relative, whole form of 260", "b" * 22 + "\\in.bin", "\\\\?\\{cwd}\\" + "b" * 22 + "\\in.bin"),
    ("relative with .. and /, whole form long", f"x\\..\\{R}/in.bin", f"\\\\?\\{{cwd}}\\{R}\\in.bin"),
    ("long, with .. and /", f"{{cwd}}\\x\\..\\{U}/in.bin", f"\\\\?\\{{cwd}}\\{U}\\in.bin"),
    ("short UNC: as typed", "\\\\server\\share\\in.bin", "\\\\server\\share\\in.bin"),
    ("long UNC", f"\\\\server\\share\\{U}", f"\\\\?\\UNC\\server\\share\\{U}"),
    ("long UNC with ..", f"\\\\server\\share\\x\\..\\{U}", f"\\\\?\\UNC\\server\\share\\{U}"),
    ("long, extended already", f"\\\\?\\{{cwd}}\\{U}", f"\\\\?\\{{cwd}}\\{U}"),
    # Windows' own normalisation first, trailing dots and spaces of the name dropped, then the prefix.
    ("long, trailing dots and spaces", f"{{cwd}}\\{U}\\in.bin. .", f"\\\\?\\{{cwd}}\\{U}\\in.bin"),
    ("short, trailing dot: as typed", "in.bin.", "in.bin."),
    # The extended form is the system's exact name, never its whole form (which would drop the dot).
    ("long, extended already, trailing dot kept", f"\\\\?\\{{cwd}}\\{R}\\in.bin.",
     f"\\\\?\\{{cwd}}\\{R}\\in.bin."),
    ("long, extended already, .. kept", f"\\\\?\\{{cwd}}\\x\\..\\{R}\\in.bin",
     f"\\\\?\\{{cwd}}\\x\\..\\{R}\\in.bin"),
]


@pytest.mark.parametrize("case,path,openable", OPENABLE, ids=[c[0] for c in OPENABLE])
def test_the_path_opened_is_extended_when_its_whole_form_is_long(tmp_path, case, path, openable):
    """Decided on the whole form (GetFullPathNameW, from the current folder), not on the text's own length."""
    cwd = tmp_path / ("w" * (CWD_CHARS - len(windows_path(tmp_path)) - 1))
    cwd.mkdir()
    assert len(windows_path(cwd)) == CWD_CHARS
    result = run(PROBE, "--openable", path.format(cwd=windows_path(cwd)), cwd=cwd)
    assert (result.rc, result.err) == (0, b""), result
    assert result.out.decode("utf-8") == f"openable={openable.format(cwd=windows_path(cwd))}\r\n"


# Both victim and victim. (or "victim ") can lie in one folder on this disk. A name follows Windows' rules: its
# trailing dots and spaces are dropped as Windows drops them, and a path that the engine puts into the extended
# form itself is extended only after that, so that its long spelling names the file its short one does. A path
# that the user gives in the extended form is opened exactly.
TRAILING = [".", " ", ". ."]
SPELLINGS = [
    # (case, the output path from the folder's own folder, the folder, whether the name is taken exactly)
    ("short relative", "{name}", "short", False),
    ("short absolute", "{short}\\{name}", "short", False),
    ("long relative", f"{R}\\{{name}}", "deep", False),
    ("long absolute", "{deep}\\{name}", "deep", False),
    ("short, extended by the user", "\\\\?\\{short}\\{name}", "short", True),
    ("long, extended by the user", "\\\\?\\{deep}\\{name}", "deep", True),
]


@pytest.mark.parametrize("suffix", TRAILING, ids=["dot", "space", "dot-space-dot"])
@pytest.mark.parametrize("case,output,folder,exact", SPELLINGS, ids=[c[0] for c in SPELLINGS])
def test_a_long_spelling_names_the_file_its_short_spelling_names(tmp_path, case, output, folder, exact, suffix):
    cwd = tmp_path / ("w" * (CWD_CHARS - len(windows_path(tmp_path)) - 1))
    folders = {"short": tmp_path / "s", "deep": cwd / R}
    for made in folders.values():
        made.mkdir(parents=True)
    assert len(windows_path(folders["deep"] / "victim")) >= 260 > len(windows_path(folders["short"] / "victim."))
    make_file(tmp_path / "in.bin", 5000, 1)
    plain, dotted = folders[folder] / "victim", folders[folder] / ("victim" + suffix)
    make_file(plain, 5000, 2)
    make_file(dotted, 5000, 3)
    before = {path: path.read_bytes() for path in (plain, dotted)}
    path = output.format(name="victim" + suffix, short=windows_path(folders["short"]),
                         deep=windows_path(folders["deep"]))
    copy(folders["short"] if case == "short relative" else cwd, windows_path(tmp_path / "in.bin"), path,
         0, 5000, 0, 0, 1)
    written, kept = (dotted, plain) if exact else (plain, dotted)
    assert written.read_bytes() == (tmp_path / "in.bin").read_bytes()
    assert kept.read_bytes() == before[kept]


# --- Faults ---

@pytest.fixture
def full_disk(tmp_path):
    """A folder on a 1 MiB tmpfs, mounted for the test and unmounted after it."""
    if os.geteuid() != 0:
        pytest.skip("the full-disk tests mount a 1 MiB tmpfs and need root")
    folder = tmp_path / "full"
    folder.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", folder],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        pytest.skip(f"cannot mount a 1 MiB tmpfs here: {mounted.stderr.strip()}")
    try:
        yield folder
    finally:
        subprocess.run(["umount", folder], check=True)


# bs 300000: the disk fills in the 4th block; with count 4 that is the last block.
@pytest.mark.parametrize("count", [4, 10], ids=["fills-in-last-block", "fills-before-last-block"])
def test_full_disk_keeps_what_was_written(tmp_path, full_disk, count):
    make_file(tmp_path / "in.bin", 3000000, 1)
    disk = os.statvfs(full_disk)
    capacity = disk.f_blocks * disk.f_frsize
    result = copy(tmp_path, "in.bin", "full\\out.bin", 0, 300000, 0, 0, count)
    assert (result["lastOk"], result["lastError"], result["blocks"]) == (0, ERROR_DISK_FULL, 3)
    written = (full_disk / "out.bin").read_bytes()
    assert len(written) == capacity
    assert written == (tmp_path / "in.bin").read_bytes()[:capacity]


def file_size_limit(limit):
    """For preexec_fn: files may grow to limit bytes. A write that crosses it
    stores the bytes up to it; the next one fails (EFBIG, as SIGXFSZ is ignored)."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def test_size_limit_in_the_last_block_keeps_every_byte_before_it(tmp_path):
    """The system stores part of the last block and reports success; the rest
    of the block must still be written, and that write fails: the copy ends
    failed, not with "Success!" and a cut block. No root, no mount needed.
    The limit lies above the prefix's registry files, in case this run starts
    Wine's server."""
    make_file(tmp_path / "in.bin", 8 * MIB, 1)
    limit = 7 * MIB + 12345
    result = copy(tmp_path, "in.bin", "out.bin", 2, 1, 0, 0, 8, preexec_fn=file_size_limit(limit))
    assert (result["lastOk"], result["blocks"]) == (0, 7)
    assert result["lastError"] in (ERROR_GEN_FAILURE, ERROR_DISK_FULL)
    assert (tmp_path / "out.bin").read_bytes() == (tmp_path / "in.bin").read_bytes()[:limit]


# (seek, scale, lastError or None for any system code)
REFUSED_SEEKS = [
    (1 << 44, 0, None),                        # past what the file system allows (ext4: 16 TiB - 4 KiB)
    (1 << 54, 1, ERROR_INVALID_PARAMETER),     # 2^64: does not fit 64 bits, refused before any call
    (1 << 34, 3, ERROR_INVALID_PARAMETER),
    (1 << 53, 1, ERROR_NEGATIVE_SEEK),         # 2^63: a negative position to the system
    (1 << 33, 3, ERROR_NEGATIVE_SEEK),
]


@pytest.mark.parametrize("seek,scale,error", REFUSED_SEEKS, ids=["2^44-bytes", "2^64-kbytes", "2^64-gbytes",
                                                                "2^63-kbytes", "2^63-gbytes"])
def test_refused_seek_leaves_output_untouched(tmp_path, seek, scale, error):
    make_file(tmp_path / "in.bin", 10000, 1)
    make_file(tmp_path / "out.bin", 3000, 2)
    if error is None:
        # The system's own answer for this file system is the reference.
        with open(tmp_path / "out.bin", "rb") as f:
            try:
                os.lseek(f.fileno(), seek * SCALE_BYTES[scale], os.SEEK_SET)
            except OSError:
                pass
            else:
                pytest.skip(f"this file system allows a position of {seek * SCALE_BYTES[scale]} bytes")
    before = (tmp_path / "out.bin").read_bytes()
    result = copy(tmp_path, "in.bin", "out.bin", scale, 0, 0, seek, 3)
    assert (result["lastOk"], result["blocks"], result["progress"]) == (0, 0, 0)
    if error is None:
        assert result["lastError"] != 0
    else:
        assert result["lastError"] == error
    assert (tmp_path / "out.bin").read_bytes() == before


def test_progress_of_many_small_blocks_is_paced(tmp_path):
    """Posted per block, 300000 blocks of one byte would make thousands of messages."""
    make_file(tmp_path / "in.bin", 300000, 5)
    result = copy(tmp_path, "in.bin", "out.bin", 0, 1, 0, 0, 300000)
    assert (result["lastOk"], result["blocks"], result["permille"]) == (1, 300000, 1000)
    assert 1 <= result["progress"] <= result["elapsedUs"] // 30000 + 2
    dd(tmp_path, "in.bin", "reference.bin", 0, 1, 0, 0, 300000)
    assert_same_file(tmp_path / "out.bin", tmp_path / "reference.bin")


@pytest.mark.parametrize("stop_after", [1, 2])
def test_stop_ends_after_a_whole_block(tmp_path, stop_after):
    size = 256 * MIB
    make_file(tmp_path / "in.bin", size, 1, markers=range(0, MIB, 4096))
    result = copy(tmp_path, "in.bin", "out.bin", 0, 4096, 0, 0, size // 4096, "--stop-after", str(stop_after))
    assert (result["lastOk"], result["lastError"]) == (1, 0)
    blocks = result["blocks"]
    assert stop_after <= blocks < size // 4096
    written = (tmp_path / "out.bin").read_bytes()
    assert len(written) == blocks * 4096
    with open(tmp_path / "in.bin", "rb") as f:
        assert written == f.read(len(written))
