"""Ostrel.exe under Wine over damaged copies of real PE files: the built
Ostrel.exe and file.exe and a few DLLs of the prefix, truncated at every header
boundary and inside the resource section, with version blocks of random
lengths and keys, and with resource directories, data entries and sections
that point outside the file. Every copy, however damaged, must get a report
of the documented form: no crash, no hang, exit status 0, nothing on standard
error; a header line, Type, Size, Created, Modified and Accessed lines; a Type
that the file's own header bytes give (or the shell's type name when they show
no executable image); and any version section well formed, every table name,
key and value in it taken from the file's bytes.

The copies are made at test time, deterministically (seeded); Ostrel runs over
many at once, with relative names and the copies' folder as working folder.
A run that fails is repeated file by file to name the culprit.
"""
import os
import random
import shutil
import struct
import subprocess

import pefile
import pytest

from ostrel_formats import (FACTS, executable_type, lone_surrogates_replaced, parse_output, split_reports,
                            split_version_section)
from winetest import run

OSTREL = os.environ["OSTREL_EXE"]
FILE_EXE = os.environ["FILE_EXE"]
# The Linux build of the same sources, with the address and undefined
# behaviour sanitizers: it reads each copy's version block from the file.
OSTREL_LINUX = os.environ.get("OSTREL_LINUX_EXE", "")
WINDOWS = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows")
SYSTEM_BASES = [os.path.join(WINDOWS, "system32", name) for name in ("version.dll", "shfolder.dll", "lz32.dll")] + \
               [os.path.join(WINDOWS, "syswow64", "lz32.dll")]
COMMAND_LINE_BUDGET = 30000
FILES_PER_RUN = 60
RUN_TIMEOUT = 120

RT_VERSION = 16


def u16(data, offset):
    return struct.unpack_from("<H", data, offset)[0]


def put16(data, offset, value):
    struct.pack_into("<H", data, offset, value & 0xFFFF)


def put32(data, offset, value):
    struct.pack_into("<I", data, offset, value & 0xFFFFFFFF)


class Layout:
    """Where the headers, sections and resources of one intact image lie."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        pe = pefile.PE(data=self.data, fast_load=True)
        pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
        self.nt = pe.DOS_HEADER.e_lfanew
        self.optional = self.nt + 24
        self.optional_end = self.optional + pe.FILE_HEADER.SizeOfOptionalHeader
        self.size_of_image = pe.OPTIONAL_HEADER.SizeOfImage
        self.resource_directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].get_file_offset()
        self.sections = [(s.get_file_offset(), s.PointerToRawData, s.SizeOfRawData, s.VirtualAddress)
                         for s in pe.sections]
        self.section_table_end = self.optional_end + 40 * len(self.sections)
        rsrc_rva = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
        self.rsrc = next((s for s in self.sections if s[3] <= rsrc_rva < s[3] + max(s[2], 1)), None)
        self.directories, self.entries = [], []   # file offsets; entries as (level, offset)
        self.version_language = self.version_entry = self.version_data = self.version_size = None
        if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
            self._walk(pe.DIRECTORY_ENTRY_RESOURCE, 0)
            for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
                if getattr(type_entry, "id", None) != RT_VERSION or not hasattr(type_entry, "directory"):
                    continue
                language = type_entry.directory.entries[0].directory.entries[0]
                self.version_language = language.struct.get_file_offset()
                self.version_entry = language.data.struct.get_file_offset()
                self.version_size = language.data.struct.Size
                self.version_data = pe.get_offset_from_rva(language.data.struct.OffsetToData)
        self.image = pe.get_memory_mapped_image()

    def _walk(self, directory, level):
        self.directories.append(directory.struct.get_file_offset())
        for entry in directory.entries:
            self.entries.append((level, entry.struct.get_file_offset()))
            if hasattr(entry, "directory"):
                self._walk(entry.directory, level + 1)

    def records(self):
        """(offset, key length in characters) of every record of the intact
        version block, offsets into the file."""
        found = []

        def walk(at, limit, depth):
            while at + 8 <= limit:
                length, value_length, value_type = struct.unpack_from("<HHH", self.data, at)
                key_end = at + 6
                while key_end + 2 <= limit and u16(self.data, key_end) != 0:
                    key_end += 2
                if length < 8 or key_end + 2 > limit or at + length > limit:
                    return
                found.append((at, (key_end - at - 6) // 2))
                value_start = (key_end + 2 + 3) & ~3
                value_bytes = value_length * 2 if depth > 0 and value_type == 1 else value_length
                walk((value_start + value_bytes + 3) & ~3, at + length, depth + 1)
                at = (at + length + 3) & ~3

        walk(self.version_data, self.version_data + self.version_size, 0)
        return found


def truncations(layout):
    """Cuts at every header boundary and through the resource section."""
    cuts = {0, 1, 2, 32, 60, 63, 64}
    for field in (0, 2, 4, 6, 20, 22, 24, 92, 94):
        cuts |= {layout.nt + field - 1, layout.nt + field, layout.nt + field + 1}
    cuts |= {layout.optional_end, layout.section_table_end - 1, layout.section_table_end}
    rsrc_end = layout.rsrc[1] + layout.rsrc[2] if layout.rsrc else len(layout.data)
    for _, raw, raw_size, _ in layout.sections:
        if raw <= rsrc_end:   # what follows the resources is of no interest here
            cuts |= {raw, raw + 1, raw + raw_size - 1}
    if layout.rsrc:
        _, raw, raw_size, _ = layout.rsrc
        cuts |= {raw + raw_size * k // 16 for k in range(16)}
        cuts |= {offset + k for offset in layout.directories for k in (8, 16)}
        cuts |= {offset + k for _, offset in layout.entries for k in (4, 8)}
    if layout.version_data is not None:
        start, size = layout.version_data, layout.version_size
        cuts |= {start, start + 2, start + 6, start + 40, start + 92, start + size // 2, start + size - 2,
                 start + size - 1, start + size}
        cuts |= {offset + k for offset, _ in layout.records() for k in (2, 6, 8)}
    return sorted(cut for cut in cuts if 0 <= cut < len(layout.data))


def version_damage(layout, rng):
    """The intact file with one to three random changes to its version block:
    lengths, keys (characters or their terminator) and stray bytes."""
    data = bytearray(layout.data)
    records = layout.records()
    start, size = layout.version_data, layout.version_size
    for _ in range(rng.randint(1, 3)):
        offset, key_length = rng.choice(records)
        kind = rng.randrange(6)
        if kind in (0, 1):   # wLength or wValueLength
            field = offset + 2 * kind
            old = u16(data, field)
            put16(data, field, rng.choice([0, 1, 6, 7, 8, old - 4, old - 2, old + 2, old + 4, old * 2, 0xFFFF,
                                           rng.randrange(0x10000)]))
        elif kind == 2 and key_length:   # the key's characters
            for i in range(key_length):
                if rng.random() < 0.5:
                    put16(data, offset + 6 + 2 * i, rng.choice([rng.randrange(0x20, 0x7F), rng.randrange(1, 0x10000)]))
        elif kind == 3:   # the key's terminator
            put16(data, offset + 6 + 2 * key_length, rng.randrange(0x20, 0x7F))
        elif kind == 4:   # stray bytes
            for _ in range(rng.randint(1, 8)):
                data[start + rng.randrange(size)] = rng.randrange(256)
        else:   # the root's wLength: shorter or longer than the resource
            put16(data, start, rng.choice([rng.randrange(size), size + rng.randrange(1, 2 * size), 0xFFFF]))
    return bytes(data)


def directory_damage(layout):
    """Copies whose headers, resource directories, data entries or sections
    point outside the file or the image, by name."""
    variants = {}

    def patched(name, *changes):
        data = bytearray(layout.data)
        for write, offset, value in changes:
            write(data, offset, value)
        variants[name] = bytes(data)

    patched("nt-offset-past-the-end", (put32, 60, len(layout.data) + 0x1000))
    patched("nt-offset-negative", (put32, 60, 0x80000000))
    patched("many-sections", (put16, layout.nt + 6, 0xFFFF))
    patched("optional-header-huge", (put16, layout.nt + 20, 0xFFF0))
    patched("resource-rva-outside", (put32, layout.resource_directory, 0x7FFFFFF0))
    patched("resource-rva-image-end", (put32, layout.resource_directory, layout.size_of_image - 8))
    patched("resource-size-huge", (put32, layout.resource_directory + 4, 0xFFFFFFFF))
    if layout.rsrc:
        header, raw, raw_size, _ = layout.rsrc
        patched("rsrc-raw-past-the-end", (put32, header + 20, len(layout.data) + 0x10000))
        patched("rsrc-raw-size-huge", (put32, header + 16, 0xFFFFFFF0))
        patched("rsrc-virtual-size-zero", (put32, header + 8, 0))
        patched("rsrc-truncated-raw-size", (put32, header + 16, 16))
    if layout.directories:
        root = layout.directories[0]
        patched("root-id-entries-huge", (put16, root + 14, 0xFFFF))
        patched("root-named-entries-huge", (put16, root + 12, 0xFFFF))
        # No id entry left to search: no version type, so no version (NO_VERSION).
        patched("root-id-entries-zero", (put16, root + 14, 0))
    for level, offset in layout.entries:
        if level == 0:
            patched(f"type-entry-outside-{offset:x}", (put32, offset + 4, 0x80000000 | 0x7FFFFFF0))
            patched(f"type-entry-loops-{offset:x}", (put32, offset + 4, 0x80000000))
        elif level == 1:
            patched(f"name-entry-loops-{offset:x}", (put32, offset + 4, 0x80000000))
        elif level == 2:
            patched(f"language-entry-outside-{offset:x}", (put32, offset + 4, 0x7FFFFFF0))
    if layout.rsrc and layout.version_language is not None:
        # The data entry moved to the last 4 bytes of the resource section's
        # raw data: its OffsetToData is there, its Size in the bytes that
        # follow in the file (the next section's) and in the zeros that
        # follow in the loader's view.
        _, raw, raw_size, rva = layout.rsrc
        resource_rva = struct.unpack_from("<I", layout.data, layout.resource_directory)[0]
        data_rva = struct.unpack_from("<I", layout.data, layout.version_entry)[0]
        patched("data-entry-across-the-raw-end", (put32, layout.version_language + 4, rva + raw_size - 4 - resource_rva),
                (put32, raw + raw_size - 4, data_rva))
    if layout.version_entry is not None:
        entry = layout.version_entry
        patched("version-rva-outside", (put32, entry, 0x7FFFFFF0))
        patched("version-rva-image-end", (put32, entry, layout.size_of_image - 16))
        for size in (0, 3, 0x10000, 0x01000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, len(layout.data)):
            patched(f"version-size-{size:x}", (put32, entry + 4, size))
    return variants


# Damaged copies (by the name directory_damage gives them) in which the
# platform's lookup finds no version resource: their reports say "File".
NO_VERSION = {"root-id-entries-zero"}


def variant_of(name):
    """The variant's name within a damaged copy's file name b<index>-<variant><extension>."""
    return os.path.splitext(name)[0].split("-", 1)[1]


def expected_type(data):
    """The Type text that the header bytes give, or None when they show no
    executable image (Ostrel then shows the shell's type name)."""
    if len(data) < 64 or data[:2] != b"MZ":
        return None
    offset = struct.unpack_from("<i", data, 60)[0]
    nt = data[offset:offset + 264] if offset >= 0 else b""
    if len(nt) < 94 or nt[:4] != b"PE\0\0":
        return None
    return executable_type(u16(nt, 4), u16(nt, 22), u16(nt, 92))


def occurs(text, haystacks):
    """Whether text occurs as UTF-16LE, at an even offset, in one of haystacks."""
    needle = text.encode("utf-16-le", "surrogatepass")
    for haystack in haystacks:
        at = haystack.find(needle)
        while at >= 0:
            if at % 2 == 0:
                return True
            at = haystack.find(needle, at + 1)
    return False


def report_problems(kind, body, data, image, shell_types, extension):
    """What is wrong with one report of file bytes data."""
    facts = FACTS.match(body)
    if not facts:
        return [f"the facts are not in the documented form: {body[:300]!r}"]
    problems = []
    if int(facts.group("size")) != len(data):
        problems.append(f"Size says {facts.group('size')} bytes, the file has {len(data)}")
    want_type = expected_type(data)
    shown_type = facts.group("type")
    if want_type is not None and shown_type != want_type:
        problems.append(f"Type {shown_type!r}, the headers give {want_type!r}")
    if want_type is None and shown_type != shell_types[extension]:
        problems.append(f"Type {shown_type!r}, the shell's name for {extension} files is {shell_types[extension]!r}")
    section = body[facts.end():]
    if kind == "File" or want_type is None:
        if section:
            problems.append(f"a version section in a \"{kind} Information\" report of type {shown_type!r}")
        return problems
    if not section:
        return problems + ["no version section in a \"Version Information\" report of an executable image"]
    _, tables, section_problems = split_version_section(section)
    problems += section_problems
    for name, pairs in tables:
        for text in [name] + [part for pair in pairs for part in pair]:
            if text and not occurs(text, (data, image)):
                problems.append(f"{text!r} (table {name!r}) is not in the file")
    return problems


def runs_of(names, limit):
    """Runs of at most limit names whose command lines stay within the budget."""
    result, current, length = [], [], len(OSTREL) + 3
    for name in names:
        if current and (len(current) == limit or length + len(name) + 3 > COMMAND_LINE_BUDGET):
            result.append(current)
            current, length = [], len(OSTREL) + 3
        current.append(name)
        length += len(name) + 3
    return result + [current] if current else result


def write_damaged_copies(folder):
    """Writes the damaged copies into folder; for each file name, (the mapped
    image of its intact original, its extension)."""
    files = {}
    bases = [OSTREL, FILE_EXE] + [path for path in SYSTEM_BASES if os.path.isfile(path)]
    for index, base in enumerate(bases):
        layout = Layout(base)
        extension = os.path.splitext(base)[1].lower()
        rng = random.Random(f"malformed-{os.path.basename(base)}-{index}")
        variants = {f"cut{cut}": layout.data[:cut] for cut in truncations(layout)}
        variants.update(directory_damage(layout))
        if layout.version_data is not None:
            count = 20 if len(layout.data) > 300000 else 60
            variants.update({f"block{i}": version_damage(layout, rng) for i in range(count)})
        for name, data in variants.items():
            file_name = f"b{index}-{name}{extension}"
            (folder / file_name).write_bytes(data)
            files[file_name] = (layout.image, extension)
    return files


@pytest.fixture(scope="module")
def damaged(tmp_path_factory):
    """The folder of damaged copies and, for each, (the mapped image of its
    intact original, its extension). The copies (about 130 MB) are removed
    when the tests of this file end."""
    folder = tmp_path_factory.mktemp("malformed")
    files = write_damaged_copies(folder)
    for extension in (".exe", ".dll"):   # the shell's type names
        (folder / f"empty{extension}").write_bytes(b"")
    yield folder, files
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(scope="module")
def sweep(damaged):
    """Ostrel's exit status, output and error for each run of names."""
    folder, files = damaged
    names = ["empty.exe", "empty.dll"] + sorted(files)
    return [(chunk, run(OSTREL, *chunk, cwd=folder, timeout=RUN_TIMEOUT)) for chunk in runs_of(names, FILES_PER_RUN)]


def culprits(folder, chunk):
    """The names of a failed run that fail alone too, with how."""
    found = []
    for name in chunk:
        alone = run(OSTREL, name, cwd=folder, timeout=RUN_TIMEOUT)
        if (alone.rc, alone.err) != (0, b"") or len(parse_output(alone.out)[1]) != 1:
            found.append(f"{name} (exit {alone.rc})")
    return found


def test_every_damaged_file_gets_a_report_and_exit_status_0(damaged, sweep):
    folder, files = damaged
    assert len(files) > 400
    problems = []
    for chunk, result in sweep:
        prefix, reports = parse_output(result.out)
        if (result.rc, result.err, prefix, [name for _, name, _ in reports]) != (0, b"", "", chunk):
            problems.append(f"run over {chunk[0]}..{chunk[-1]}: exit {result.rc}, stderr {result.err[:200]!r}, "
                            f"{len(reports)} of {len(chunk)} reports; alone: {culprits(folder, chunk)}")
    assert not problems, "\n".join(problems)


def test_every_report_has_the_documented_form(damaged, sweep):
    folder, files = damaged
    shell_types = {}
    reports = {}
    for _, result in sweep:
        if (result.rc, result.err) != (0, b""):
            continue   # the test above names the run; its last report may be cut
        for kind, name, body in parse_output(result.out)[1]:
            reports[name] = (kind, body)
            if name.startswith("empty."):
                facts = FACTS.match(body)
                shell_types[os.path.splitext(name)[1]] = facts.group("type") if facts else None
    assert shell_types.get(".exe") and shell_types.get(".dll"), f"no shell type names: {shell_types}"
    problems = []
    for name, (image, extension) in sorted(files.items()):
        if name not in reports:
            continue   # the test above names it
        found = report_problems(*reports[name], (folder / name).read_bytes(), image, shell_types, extension)
        if variant_of(name) in NO_VERSION and reports[name][0] != "File":
            found.append(f'"{reports[name][0]} Information" where the platform finds no version resource')
        problems += [f"{name}: {problem}" for problem in found]
    assert not problems, f"{len(problems)} problems:\n  " + "\n  ".join(problems[:60])


def version_section(out, name):
    """The version section of name's report in out, or None without one."""
    for kind, shown, body in parse_output(out)[1]:
        if shown == name:
            facts = FACTS.match(body)
            assert facts, f"the facts of {name} are not in the documented form: {body[:300]!r}"
            return body[facts.end():] or None
    raise AssertionError(f"no report of {name}")


def outside_data(layout):
    return [(put32, layout.version_entry, 0x7FFFFFF0)]


def data_past_the_image(layout):
    return [(put32, layout.version_entry + 4, 0x01000000)]


def language_entry_outside(layout):
    return [(put32, layout.version_language + 4, 0x7FFFFFF0)]


@pytest.mark.parametrize("damage", [outside_data, data_past_the_image, language_entry_outside],
                         ids=lambda damage: damage.__name__)
def test_a_version_resource_outside_the_image_reads_as_none(damage, tmp_path):
    # The version functions would copy from unmapped memory and the program
    # would die; the file is reported as one without a version block.
    layout = Layout(FILE_EXE)
    data = bytearray(layout.data)
    for write, offset, value in damage(layout):
        write(data, offset, value)
    (tmp_path / "damaged.exe").write_bytes(data)
    result = run(OSTREL, "damaged.exe", cwd=tmp_path)
    assert (result.rc, result.err) == (0, b"")
    (kind, name, body), = parse_output(result.out)[1]
    assert (kind, name) == ("File", "damaged.exe")
    assert FACTS.fullmatch(body).group("type") == "64-bit Console Application"


def test_a_resource_shorter_than_its_block_shows_nothing_of_the_file_before(tmp_path):
    # The data entry claims 600 of the block's bytes, so the walk goes on past
    # what the version functions copy. Reported after version.dll, whose
    # longer block the heap held just before, the report must be the same as
    # alone, every string in it from the file.
    layout = Layout(FILE_EXE)
    data = bytearray(layout.data)
    put32(data, layout.version_entry + 4, 600)
    (tmp_path / "short.exe").write_bytes(data)
    other = os.path.join(WINDOWS, "system32", "version.dll")
    (tmp_path / "other.dll").write_bytes(open(other, "rb").read())
    alone = run(OSTREL, "short.exe", cwd=tmp_path)
    after = run(OSTREL, "other.dll", "short.exe", cwd=tmp_path)
    assert (alone.rc, alone.err, after.rc, after.err) == (0, b"", 0, b"")
    section = version_section(alone.out, "short.exe")
    assert section and version_section(after.out, "short.exe") == section
    _, tables, problems = split_version_section(section)
    assert not problems
    assert [key for key, _ in tables[0][1]][:7] == ["OriginalFilename", "FileDescription", "ProductName",
                                                   "FileVersion", "ProductVersion", "SpecialBuild", "SVN Revision"]
    for text in [part for _, pairs in tables for pair in pairs for part in pair]:
        assert not text or occurs(text, (bytes(data),)), f"{text!r} is not in the file"


def linux_reports(out):
    """The reports of the Linux build's UTF-8, LF output, as parse_output gives them."""
    return split_reports(out.decode("utf-8"))


def test_the_linux_build_reports_every_copy_with_the_same_version_section(damaged, sweep):
    # Once over every copy: no crash, no sanitizer finding, no hang; the same
    # header word and version section as the Windows build, which fetches the
    # block through the platform instead.
    folder, files = damaged
    names = ["empty.exe", "empty.dll"] + sorted(files)
    if not os.path.isfile(OSTREL_LINUX):
        pytest.fail(f"{OSTREL_LINUX} is missing: build the native tree first")
    result = subprocess.run([OSTREL_LINUX, *names], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=RUN_TIMEOUT)
    assert (result.returncode, result.stderr[:2000]) == (0, b"")
    prefix, reports = linux_reports(result.stdout)
    assert (prefix, [name for _, name, _ in reports]) == ("", names)
    windows = {}
    for _, run_result in sweep:
        for kind, name, body in parse_output(run_result.out)[1]:
            windows[name] = (kind, lone_surrogates_replaced(body))
    problems = []
    for kind, name, body in reports:
        if name not in windows:
            continue   # the Windows sweep names it
        want_kind, want_body = windows[name]
        want, got = FACTS.match(want_body), FACTS.match(body)
        if not got:
            problems.append(f"{name}: the facts are not in the documented form: {body[:300]!r}")
        elif (kind, body[got.end():]) != (want_kind, want_body[want.end():] if want else None):
            problems.append(f"{name}: Linux {kind!r} {body[got.end():][:200]!r}, "
                            f"Windows {want_kind!r} {want_body[want.end():][:200] if want else want_body[:200]!r}")
    assert not problems, f"{len(problems)} of {len(reports)} differ:\n  " + "\n  ".join(problems[:40])
