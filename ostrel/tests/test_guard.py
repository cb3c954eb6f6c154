"""The version guard that reads through the open handle, under Wine, against
the guard it replaced (the file loaded as an image resource module, the
found resource checked against the module's pages) and against pefile.

guard_probe.exe prints both verdicts for each file, and the reader's list of
the version resource's language entries with their file offsets. Over every
.dll and .exe of the prefix's system32 and syswow64 and over the damaged
copies of the malformed-file sweep, the two verdicts must be equal, and the
reader must take a file for an image exactly when the loader maps it; for
the intact files the list must equal pefile's.
"""
import os

import pefile
import pytest

import test_malformed
from winetest import run

PROBE = os.environ["GUARD_PROBE"]
WINDOWS = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows")
FOLDERS = [os.path.join(WINDOWS, name) for name in ("system32", "syswow64")]
COMMAND_LINE_BUDGET = 30000
RUN_TIMEOUT = 300
RESOURCES = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]


def images(folder):
    return sorted(name for name in os.listdir(folder)
                  if name.lower().endswith((".dll", ".exe")) and os.path.isfile(os.path.join(folder, name)))


def probe(folder, names):
    """{name: (loaded, module verdict, handle verdict, image, listed, entries)}."""
    found = {}
    for chunk in test_malformed.runs_of(names, len(names)):
        result = run(PROBE, *chunk, cwd=folder, timeout=RUN_TIMEOUT)
        assert (result.rc, result.err) == (0, b""), result.err[:300]
        for line in result.out.decode("utf-8", "replace").splitlines():
            name, *fields = line.rstrip("\r").split("|")
            found[name] = tuple(fields)
    assert sorted(found) == sorted(names)
    return found


def wine_stub(path):
    """Whether the file is one of Wine's own builtin or placeholder modules,
    which its loader treats by name (some it will not map as a resource
    module at all) rather than by their headers."""
    with open(path, "rb") as f:
        mark = f.read(96)[64:]
    return mark.startswith((b"Wine builtin DLL\0", b"Wine placeholder DLL\0"))


def differences(folder, found):
    """Files on which the two guards disagree, and files that the loader maps
    and the reader does not take for an image, or the other way round."""
    return [f"{name}: loaded {loaded}, module {module}; reader {image}, handle {handle} ({listed})"
            for name, (loaded, module, handle, image, listed, _) in sorted(found.items())
            if module != handle or ((loaded == "pe") != (image == "pe") and not wine_stub(os.path.join(folder, name)))]


def pefile_entries(path):
    """The version resource's language entries as the probe prints them, or
    None when pefile does not read the file as an image."""
    try:
        pe = pefile.PE(path, fast_load=True)
    except pefile.PEFormatError:
        return None
    with pe:
        pe.parse_data_directories(directories=[RESOURCES])
        listed = []
        for type_entry in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None) and pe.DIRECTORY_ENTRY_RESOURCE.entries or []:
            if type_entry.struct.Name != test_malformed.RT_VERSION or not hasattr(type_entry, "directory"):
                continue
            for name_entry in type_entry.directory.entries:
                name = (f"#{name_entry.struct.Name & 0x7FFFFFFF}" if name_entry.struct.Name & 0x80000000
                        else str(name_entry.struct.Name))
                for language in getattr(name_entry, "directory", None) and name_entry.directory.entries or []:
                    data = language.data.struct
                    offset = pe.get_offset_from_rva(data.OffsetToData)
                    listed.append(f"{name}:{language.struct.Name & 0xFFFF}:{data.OffsetToData}:{data.Size}:{offset}")
        return ";".join(listed)


@pytest.mark.parametrize("folder", FOLDERS, ids=os.path.basename)
def test_the_verdicts_and_entries_over_the_system_folders(folder):
    if not os.path.isdir(folder):
        pytest.skip(f"no {folder}")
    names = images(folder)
    found = probe(folder, names)
    assert not differences(folder, found), "\n".join(differences(folder, found))
    problems = []
    versions = 0
    for name in names:
        _, _, _, image, listed, entries = found[name]
        want = pefile_entries(os.path.join(folder, name))
        if image != "pe" or want is None:
            continue
        versions += bool(entries)
        if listed != "ok" or entries != want:
            problems.append(f"{name}: reader {listed} {entries!r}, pefile {want!r}")
    assert versions > 100
    assert not problems, "\n".join(problems[:40])


def test_the_verdicts_over_the_damaged_copies(tmp_path):
    files = test_malformed.write_damaged_copies(tmp_path)
    found = probe(tmp_path, sorted(files))
    refused = sum(handle == "refuse" for _, _, handle, _, _, _ in found.values())
    assert refused > 10
    different = differences(tmp_path, found)
    assert not different, f"{len(different)} of {len(found)}:\n" + "\n".join(different)


def test_the_reader_says_which_check_refused_a_damaged_copy(tmp_path):
    # Damaged copies of Ostrel.exe that the loader will not map, each with
    # the first of the reader's checks that it fails.
    layout = test_malformed.Layout(test_malformed.OSTREL)
    cases = {
        "cut0": "no-dos-header",
        "cut63": "no-dos-header",
        "nt-offset-negative": "nt-offset-negative",
        "nt-offset-past-the-end": "no-pe-signature",
        f"cut{layout.nt + 20}": "no-pe-signature",      # inside the file header
        f"cut{layout.optional}": "unknown-layout",     # no optional header's magic
        f"cut{layout.optional_end}": "section-table-cut",
        f"cut{layout.section_table_end - 1}": "section-table-cut",
        "many-sections": "section-table-too-long",
        "optional-header-huge": "section-past-view",   # the table read from inside .text
        f"cut{layout.section_table_end}": "raw-data-past-file",
        "rsrc-raw-past-the-end": "raw-data-past-file",
        "rsrc-raw-size-huge": "raw-data-past-file",
        "intact": "pe",
    }
    files = test_malformed.write_damaged_copies(tmp_path)
    (tmp_path / "b0-intact.exe").write_bytes(layout.data)
    names = [f"b0-{variant}.exe" for variant in cases]
    assert set(names) - {"b0-intact.exe"} <= set(files)
    found = probe(tmp_path, names)
    shown = {variant: (found[f"b0-{variant}.exe"][0], found[f"b0-{variant}.exe"][3]) for variant in cases}
    assert shown == {variant: ("pe" if reason == "pe" else "none", reason) for variant, reason in cases.items()}
