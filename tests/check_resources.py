"""Reads a built program's resources back with pefile, a PE reader of its own,
and compares them with what windows_resources() was asked to put there. The
legal notice must say what the LICENSE file beside the sources says.

usage: check_resources.py PROGRAM.exe EXPECTED.json
"""
import json
import os
import re
import sys
import xml.etree.ElementTree as ET

import pefile

RT_MANIFEST = 24

# What every version block of ours holds, in this order, whatever a program's
# CMakeLists.txt passes: checked here, not taken from the generator.
REQUIRED_KEYS = ["OriginalFilename", "FileDescription", "ProductName", "FileVersion", "ProductVersion",
                 "SpecialBuild", "SVN Revision", "CompanyName", "LegalCopyright", "Product URL", "Product Email"]
LANGUAGE = 0x0409
LICENSE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "LICENSE")

# The manifest's namespaces and the systems a program may declare it was made for.
ASM_V1, ASM_V3 = "urn:schemas-microsoft-com:asm.v1", "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
WINDOWS_SETTINGS = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
WINDOWS_SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10",
}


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


def legal_notice():
    """The notice a version block must carry, from LICENSE: its name, year and holder."""
    with open(LICENSE, encoding="utf-8") as f:
        text = f.read()
    name = text.splitlines()[0].strip()
    year, holder = re.search(r"^Copyright \(c\) (\d{4}) (.+)$", text, re.M).groups()
    return f"Copyright (C) {year} {holder}. {name}."


def manifest_problems(text, expected):
    """What the manifest's XML says, element by element, against what was asked."""
    try:
        root = ET.fromstring(text.encode("utf-8"))
    except ET.ParseError as e:
        return [f"manifest is not well-formed XML: {e}"]
    problems = []
    levels = [(e.get("level"), e.get("uiAccess")) for e in root.iter(f"{{{ASM_V3}}}requestedExecutionLevel")]
    if levels != [("asInvoker", "false")]:
        problems.append(f"execution levels {levels}, expected [('asInvoker', 'false')]")
    assemblies = [(e.get("name"), e.get("version"), e.get("publicKeyToken"))
                  for e in root.findall(f"{{{ASM_V1}}}dependency/{{{ASM_V1}}}dependentAssembly/{{{ASM_V1}}}assemblyIdentity")]
    want_cc = [("Microsoft.Windows.Common-Controls", "6.0.0.0", "6595b64144ccf1df")] if expected["common_controls"] else []
    if assemblies != want_cc:
        problems.append(f"manifest dependencies {assemblies}, expected {want_cc}")
    systems = [e.get("Id") for e in root.iter(f"{{{COMPATIBILITY}}}supportedOS")]
    want_systems = sorted(SUPPORTED_OS) if expected["supported_os"] else []
    if sorted(systems) != want_systems:
        problems.append(f"supported systems {[SUPPORTED_OS.get(s, s) for s in systems]}, expected "
                        f"{[SUPPORTED_OS[s] for s in want_systems]}")
    dpi = [(e.text or "").strip() for e in root.iter(f"{{{WINDOWS_SETTINGS}}}dpiAware")]
    # "true" alone is system awareness; "true/pm" or "per monitor" would be another kind.
    want_dpi = ["true"] if expected["dpi_aware"] else []
    if dpi != want_dpi:
        problems.append(f"dpiAware {dpi}, expected {want_dpi}")
    long_paths = [(e.text or "").strip() for e in root.iter(f"{{{WINDOWS_SETTINGS_2016}}}longPathAware")]
    want_long_paths = ["true"] if expected["long_path_aware"] else []
    if long_paths != want_long_paths:
        problems.append(f"longPathAware {long_paths}, expected {want_long_paths}")
    # One <windowsSettings> for all of them: a second one would be a malformed manifest.
    blocks = len(root.findall(f"{{{ASM_V3}}}application/{{{ASM_V3}}}windowsSettings"))
    if blocks != (1 if dpi or long_paths else 0):
        problems.append(f"{blocks} windowsSettings elements")
    return problems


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
        elif dict(tables[0][1])["LegalCopyright"] != legal_notice():
            problems.append(f"legal notice {dict(tables[0][1])['LegalCopyright']!r} disagrees with LICENSE: "
                            f"expected {legal_notice()!r}")
        if translations != [f"0x{lang:04x} 0x{codepage:04x}"]:
            problems.append(f"translation {translations}, expected 0x{lang:04x} 0x{codepage:04x}")
    found = manifests(pe)
    if [name for name, _ in found] != [1]:
        problems.append(f"manifest resources {[name for name, _ in found]}, expected [1]")
    else:
        problems.extend(manifest_problems(found[0][1], expected))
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
