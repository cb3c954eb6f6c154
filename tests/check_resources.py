"""Reads a built program's resources back with pefile, a PE reader of its own,
and compares them with what windows_resources() was asked to put there.

usage: check_resources.py PROGRAM.exe EXPECTED.json
"""
import json
import sys

import pefile

RT_MANIFEST = 24

# What every version block of ours holds, in this order, whatever a program's
# CMakeLists.txt passes: checked here, not taken from the generator.
REQUIRED_KEYS = ["OriginalFilename", "FileDescription", "ProductName", "FileVersion", "ProductVersion",
                 "SpecialBuild", "SVN Revision", "CompanyName", "LegalCopyright", "Product URL", "Product Email"]
LANGUAGE = 0x0409


def version_block(pe):
    """The fixed info and the string tables and translations as pefile reads them."""
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return None
    fixed = pe.VS_FIXEDFILEINFO[0]
    tables, translations = [], []
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            if entry.Key == b"StringFileInfo":
                for table in entry.StringTable:
                    tables.append((table.LangID.decode(), [[k.decode(), v.decode()] for k, v in table.entries.items()]))
            elif entry.Key == b"VarFileInfo":
                for var in entry.Var:
                    translations.extend(var.entry.values())
    return fixed, tables, translations


def four_parts(ms, ls):
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def manifests(pe):
    found = []
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in root.entries if root else []:
        if kind.id != RT_MANIFEST:
            continue
        for name in kind.directory.entries:
            for lang in name.directory.entries:
                data = lang.data.struct
                found.append((name.id, pe.get_data(data.OffsetToData, data.Size).decode("utf-8")))
    return found


def check(exe, expected):
    pe = pefile.PE(exe)
    problems = []
    block = version_block(pe)
    want = expected["version"]
    if want is None:
        if block is not None:
            problems.append("carries a version block it should not have")
    elif block is None:
        problems.append("has no version block")
    else:
        fixed, tables, translations = block
        for what, got in (("file", four_parts(fixed.FileVersionMS, fixed.FileVersionLS)),
                          ("product", four_parts(fixed.ProductVersionMS, fixed.ProductVersionLS))):
            if got != want["fixed"]:
                problems.append(f"fixed {what} version {got}, expected {want['fixed']}")
        if fixed.FileFlags != want["file_flags"]:
            problems.append(f"file flags {fixed.FileFlags:#x}, expected {want['file_flags']:#x}")
        if fixed.FileType != want["file_type"]:
            problems.append(f"file type {fixed.FileType}, expected {want['file_type']}")
        strings = want["strings"]    # in block order; pefile keeps it
        lang, codepage = want["translation"]
        if lang != LANGUAGE or want["table"] != f"{LANGUAGE:04X}{codepage:04X}":
            problems.append(f"expected table {want['table']} / translation {lang:#06x} {codepage} is not ours")
        if [name for name, _ in tables] != [want["table"]]:
            problems.append(f"string tables {[name for name, _ in tables]}, expected [{want['table']}]")
        elif tables[0][1] != strings:
            problems.append(f"strings {tables[0][1]}, expected {strings}")
        elif [key for key, _ in tables[0][1]] != REQUIRED_KEYS:
            problems.append(f"keys {[key for key, _ in tables[0][1]]}, expected {REQUIRED_KEYS}")
        if translations != [f"0x{lang:04x} 0x{codepage:04x}"]:
            problems.append(f"translation {translations}, expected 0x{lang:04x} 0x{codepage:04x}")
    found = manifests(pe)
    if [name for name, _ in found] != [1]:
        problems.append(f"manifest resources {[name for name, _ in found]}, expected [1]")
    else:
        text = found[0][1]
        if 'level="asInvoker"' not in text:
            problems.append("manifest does not ask for asInvoker")
        has_cc = 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' in text
        if has_cc != expected["common_controls"]:
            problems.append(f"manifest Common-Controls 6.0 dependency: {has_cc}, expected {expected['common_controls']}")
    return problems


def main():
    exe, expected_path = sys.argv[1:3]
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    problems = check(exe, expected)
    for problem in problems:
        print(f"{exe}: {problem}")
    if not problems:
        print(f"{exe}: resources as expected")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
