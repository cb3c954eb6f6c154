"""The independent reader's side of bench/ostrel_system32.sh: for each file
named, what Ostrel reports, read with pefile (Debian's python3-pefile) instead
of the Windows version functions: the type from the PE headers, the size and
the three time stamps, and for an executable image with a version block its
file version and every string of every string table.

usage: /usr/bin/python3 pefile_peer.py FILE...     (no file: start-up only)

Like Ostrel it reads only what it needs: the headers and the resource
directory (fast_load, then that one directory), not the imports, exports or
relocations a full pefile load would parse.
"""
import os
import sys
import time

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ostrel", "tests"))
from ostrel_formats import executable_type, four_part_version  # noqa: E402

RESOURCES = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]


def stamp(seconds):
    return time.strftime("%A, %B %d, %Y %I:%M:%S %p", time.localtime(seconds))


def report(path, out):
    info = os.stat(path)
    kind, version, tables = None, None, []
    try:
        pe = pefile.PE(path, fast_load=True)
    except pefile.PEFormatError:
        pe = None
    if pe is not None:
        with pe:
            pe.parse_data_directories(directories=[RESOURCES])
            header = pe.FILE_HEADER
            kind = executable_type(header.Machine, header.Characteristics, pe.OPTIONAL_HEADER.Subsystem)
            if getattr(pe, "VS_FIXEDFILEINFO", None):
                fixed = pe.VS_FIXEDFILEINFO[0]
                version = four_part_version(fixed.FileVersionMS, fixed.FileVersionLS)
                tables = [(table.LangID, table.entries) for entry in pe.FileInfo[0]
                          for table in getattr(entry, "StringTable", [])]
    out.write(f'\n{"Version" if version else "File"} Information for "{path}":\n\n'
              f"  Type               : {kind or 'Unknown file type'}\n"
              f"  Size               : {info.st_size} bytes\n\n"
              f"  Created            : {stamp(info.st_ctime)}\n"
              f"  Modified           : {stamp(info.st_mtime)}\n"
              f"  Accessed           : {stamp(info.st_atime)}\n\n")
    if kind and version:
        out.write(f"  File Version       : {version}\n")
        for name, entries in tables:
            out.write(f"  String Table       : {name.decode('utf-8', 'replace')}\n\n")
            for key, value in entries.items():
                out.write(f"    {key.decode('utf-8', 'replace'):<16} : {value.decode('utf-8', 'replace')}\n")


def main(paths):
    for path in paths:
        report(path, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
