"""Ostrel.exe under Wine over every .dll and .exe of the prefix's system32,
against an independent reader (pefile): the Type line, the File Version and
every string table with its key/value pairs must agree for each file.

pefile keeps a table's strings in a dict (a key met twice keeps its first place
and its last value) and reads the version block of every language, where
GetFileVersionInfoW picks one: Ostrel's record must equal one of pefile's
blocks, its pairs collapsed the same way. Strings are compared as pefile gives
them: UTF-8 bytes, a lone surrogate escaped as \\uXXXX.
"""
import itertools
import os
import struct

import pefile
import pytest

from ostrel_formats import FACTS, executable_type, four_part_version, parse_output, split_version_section
from winetest import run

OSTREL = os.environ["OSTREL_EXE"]
SYSTEM32 = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system32")
# A Windows command line holds 32,767 characters; the names go in runs that
# keep well under it.
COMMAND_LINE_BUDGET = 30000
RUN_TIMEOUT = 240


def system32_images():
    return sorted(name for name in os.listdir(SYSTEM32)
                  if name.lower().endswith((".dll", ".exe")) and os.path.isfile(os.path.join(SYSTEM32, name)))


def command_line_runs(names):
    """The names in order, cut into runs whose command lines stay within the budget."""
    runs, current, length = [], [], len(OSTREL) + 3
    for name in names:
        cost = len(name) + 3   # quotes and a blank
        if current and length + cost > COMMAND_LINE_BUDGET:
            runs.append(current)
            current, length = [], len(OSTREL) + 3
        current.append(name)
        length += cost
    return runs + [current] if current else runs


def as_pefile(text):
    """A string of Ostrel's output in the form pefile gives its strings."""
    return text.encode("utf-8", "backslashreplace")


def parse_report(kind, body):
    """The facts of one file's report: header word, Type, File Version and
    tables as [(name, [(key, value), ...])], strings in pefile's form, and
    what in it is not of the documented form."""
    report = {"kind": kind, "type": None, "version": None, "tables": [], "problems": []}
    facts = FACTS.match(body)
    if not facts:
        report["problems"].append(f"the facts are not in the documented form: {body[:300]!r}")
        return report
    report["type"] = facts.group("type")
    section = body[facts.end():]
    if not section:
        return report
    report["version"], tables, report["problems"] = split_version_section(section)
    report["tables"] = [(as_pefile(name), [(as_pefile(k), as_pefile(v)) for k, v in pairs]) for name, pairs in tables]
    return report


def reports_of(out):
    """From the output of one run: the text before the first report (none
    expected) and the (name, report) pairs in order."""
    prefix, reports = parse_output(out)
    return prefix, [(name, parse_report(kind, body)) for kind, name, body in reports]


def collapsed(pairs):
    """Pairs as pefile keeps them: a dict, first place and last value of a key."""
    entries = {}
    for key, value in pairs:
        entries[key] = value
    return list(entries.items())


def file_version(vinfo, fixed):
    """The fixed file version Ostrel forms: from the first min(wValueLength, 52)
    bytes of the fixed info, none when the root has no value."""
    if vinfo.ValueLength == 0:
        return None
    raw = struct.pack("<13I", *(getattr(fixed, field) for field in (
        "Signature", "StrucVersion", "FileVersionMS", "FileVersionLS", "ProductVersionMS",
        "ProductVersionLS", "FileFlagsMask", "FileFlags", "FileOS", "FileType", "FileSubtype",
        "FileDateMS", "FileDateLS")))
    _, _, ms, ls = struct.unpack_from("<4I", raw[:min(vinfo.ValueLength, 52)].ljust(52, b"\0"))
    return four_part_version(ms, ls)


def pefile_facts(path):
    """What pefile reads of a file: the Type text (None when it is no
    executable image) and every version block as (version, tables)."""
    try:
        pe = pefile.PE(path, fast_load=True)
    except pefile.PEFormatError:
        return None, []
    with pe:
        pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
        header = pe.FILE_HEADER
        image_type = executable_type(header.Machine, header.Characteristics, pe.OPTIONAL_HEADER.Subsystem)
        blocks = []
        for vinfo, fixed, infos in itertools.zip_longest(getattr(pe, "VS_VERSIONINFO", []),
                                                         getattr(pe, "VS_FIXEDFILEINFO", []),
                                                         getattr(pe, "FileInfo", []), fillvalue=None):
            if vinfo is None or fixed is None:
                continue
            tables = [(table.LangID, list(table.entries.items()))
                      for info in infos or [] for table in getattr(info, "StringTable", [])
                      if info.Key.startswith(b"StringFileInfo")]
            blocks.append((file_version(vinfo, fixed), tables))
        return image_type, blocks


def text(raw):
    return raw.decode("utf-8", "replace") if isinstance(raw, bytes) else raw


def table_names(block):
    return [text(name) for name, _ in block[1]]


def block_difference(shown, block):
    """How Ostrel's (version, tables) differ from one of pefile's blocks."""
    (version, tables), (want_version, want_tables) = shown, block
    notes = [] if version == want_version else [f"File Version {version}, pefile {want_version}"]
    if table_names(shown) != table_names(block):
        return notes + [f"string tables {table_names(shown)}, pefile {table_names(block)}"]
    for (name, pairs), (_, want_pairs) in zip(tables, want_tables):
        got, want = dict(pairs), dict(want_pairs)
        for key in sorted(got.keys() | want.keys()):
            if got.get(key) != want.get(key):
                notes.append(f"{text(name)} {text(key)!r}: Ostrel {text(got.get(key))!r}, "
                             f"pefile {text(want.get(key))!r}")
        if got == want and pairs != want_pairs:
            notes.append(f"{text(name)} key order {[text(k) for k in got]}, pefile {[text(k) for k in want]}")
    return notes


def disagreement(report, image_type, blocks):
    """What in one report differs from pefile's reading, or None."""
    problems = []
    versions = [version for version, _ in blocks if version is not None]
    want_kind = "Version" if versions else "File"
    if report["kind"] != want_kind:
        problems.append(f'header says "{report["kind"]} Information", pefile expects "{want_kind}"')
    if image_type is not None and report["type"] != image_type:
        problems.append(f"Type {report['type']!r}, pefile's headers give {image_type!r}")
    if report["problems"]:
        problems.append(f"not in the documented form: {report['problems'][:3]!r}")
    shown = (report["version"], [(name, collapsed(pairs)) for name, pairs in report["tables"]])
    if image_type is None or not versions:
        if report["version"] is not None:
            problems.append(f"a version section (File Version {report['version']}) where pefile expects none")
    elif shown not in blocks:
        # Against the closest of pefile's languages: same table names first.
        candidates = [block for block in blocks if block[0] is not None]
        same_names = [block for block in candidates if table_names(block) == table_names(shown)]
        problems += min((block_difference(shown, block) for block in same_names or candidates), key=len)
    return "; ".join(problems) or None


@pytest.fixture(scope="module")
def sweep():
    """The names, and for each run of names its result (Ostrel runs once over
    them all unless the command line would overflow)."""
    names = system32_images()
    return names, [(chunk, run(OSTREL, *chunk, cwd=SYSTEM32, timeout=RUN_TIMEOUT))
                   for chunk in command_line_runs(names)]


def test_sweep_runs_cleanly(sweep):
    names, results = sweep
    assert len(names) >= 300, f"only {len(names)} .dll/.exe files in {SYSTEM32}"
    for chunk, result in results:
        prefix, reports = reports_of(result.out)
        assert (result.rc, result.err) == (0, b""), \
            f"Ostrel over {chunk[0]}..{chunk[-1]}: exit {result.rc}, stderr {result.err[:400]!r}"
        assert (prefix, [name for name, _ in reports]) == ("", chunk), \
            f"the reports do not name the files in order; output begins {result.out[:200]!r}"


def test_sweep_agrees_with_pefile(sweep):
    names, results = sweep
    reports = dict(report for _, result in results for report in reports_of(result.out)[1])
    problems = []
    for name in names:
        if name not in reports:
            problems.append(f"{name}: no report")
            continue
        problem = disagreement(reports[name], *pefile_facts(os.path.join(SYSTEM32, name)))
        if problem:
            problems.append(f"{name}: {problem}")
    assert not problems, f"{len(problems)} of {len(names)} files disagree with pefile:\n  " + "\n  ".join(problems)
