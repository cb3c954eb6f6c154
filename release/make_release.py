"""Makes the Windows release from the programs staged in DIST: DIST/ZIP_NAME;
and, when every artifact is staged, DIST/SHA256SUMS. The same programs,
version and SOURCE_DATE_EPOCH give the same bytes on any machine with the same
Debian packages.

usage: SOURCE_DATE_EPOCH=SECONDS make_release.py DIST VERSION ZIP_NAME MAP_DIR...
       make_release.py --sums DIST

The ZIP holds README.txt (filled in from README.txt.in: CR LF line ends, the
sections of the user guide, docs/usage.md, that it names (guide.py), the
version, the package versions the bytes were built with), LICENSE.txt (LICENSE
with CR LF), THIRD-PARTY-NOTICES.txt (what the linker put into each program,
from its link map PROGRAM.map in one of the MAP_DIRs: see notices.py),
SHA256SUMS of the programs and the programs themselves, in that order; every
entry carries the epoch as its time, in UTC, and the same attributes.
--sums writes DIST/SHA256SUMS of every file below DIST, by its path from DIST
(linux/ostrel).
"""
import hashlib
import os
import subprocess
import sys
import time
import zipfile

import guide
import notices

HERE = os.path.dirname(os.path.abspath(__file__))

# The Debian packages whose versions the shipped bytes depend on: compilers and
# runtimes, linkers, the build tools, and the Python and zlib that write the ZIP.
BUILT_WITH = [
    "gcc-mingw-w64-x86-64-posix", "g++-mingw-w64-x86-64-posix", "binutils-mingw-w64-x86-64",
    "mingw-w64-x86-64-dev",
    "gcc-mingw-w64-i686-posix", "g++-mingw-w64-i686-posix", "binutils-mingw-w64-i686", "mingw-w64-i686-dev",
    "cmake", "ninja-build", "python3", "zlib1g",
]


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def sums(named_bytes):
    """Lines that `sha256sum -c` reads: the sum, a blank, '*' for binary mode, the name."""
    return "".join(f"{sha256(data)} *{name}\n" for name, data in named_bytes)


def package_versions():
    lines = []
    for package in BUILT_WITH:
        # One line per installed architecture (zlib1g is there for i386 too).
        result = subprocess.run(["dpkg-query", "-W", "-f=${Version}\n", package],
                                capture_output=True, text=True)
        versions = sorted(set(result.stdout.split())) if result.returncode == 0 else []
        version = " ".join(versions) or "(not installed)"
        lines.append(f"  {package:<30} {version}")
    return "\n".join(lines)


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def zip_time(epoch):
    """The epoch as a ZIP entry time (UTC; a ZIP can say nothing before 1980)."""
    return time.gmtime(max(epoch, 315532800))[:6]


def link_map(program, map_dirs):
    for folder in map_dirs:
        path = os.path.join(folder, program + ".map")
        if os.path.isfile(path):
            return path
    sys.exit(f"make_release: no link map {program}.map in {' '.join(map_dirs)}")


def dist_files(dist):
    """Every file below dist but the sums, by its path from dist with "/"
    (linux/ostrel, as `sha256sum -c` run in dist reads it), sorted."""
    names = []
    for folder, subfolders, files in os.walk(dist):
        subfolders.sort()
        relative = os.path.relpath(folder, dist)
        names += [name if relative == "." else f"{relative}/{name}" for name in files]
    return sorted(name for name in names if name != "SHA256SUMS")


def write_dist_sums(dist):
    names = dist_files(dist)
    named_bytes = []
    for name in names:
        with open(os.path.join(dist, name), "rb") as f:
            named_bytes.append((name, f.read()))
    with open(os.path.join(dist, "SHA256SUMS"), "w", encoding="ascii", newline="\n") as f:
        f.write(sums(named_bytes))


def main():
    if sys.argv[1:2] == ["--sums"]:
        write_dist_sums(sys.argv[2])
        return
    dist, version, zip_name, *map_dirs = sys.argv[1:]
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    programs = sorted((name for name in os.listdir(dist) if name.lower().endswith(".exe")), key=str.lower)
    if not programs:
        sys.exit(f"make_release: no programs in {dist}")
    program_bytes = []
    for name in programs:
        with open(os.path.join(dist, name), "rb") as f:
            program_bytes.append((name, f.read()))

    readme = guide.fill(read_text(os.path.join(HERE, "README.txt.in")))
    readme = readme.replace("@VERSION@", version).replace("@BUILT_WITH@", package_versions())
    entries = [("README.txt", crlf(readme)),
               ("LICENSE.txt", crlf(read_text(os.path.join(HERE, os.pardir, "LICENSE")))),
               ("THIRD-PARTY-NOTICES.txt",
                crlf(notices.windows_notices(version, {name: link_map(name, map_dirs) for name in programs}))),
               ("SHA256SUMS", sums(program_bytes).encode("ascii")),
               *program_bytes]

    zip_path = os.path.join(dist, zip_name)
    with zipfile.ZipFile(zip_path + ".tmp", "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=zip_time(epoch))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0           # MS-DOS attributes, whatever system writes it
            info.external_attr = 0x20        # FILE_ATTRIBUTE_ARCHIVE, as a Windows file has
            archive.writestr(info, data, compresslevel=9)
    os.replace(zip_path + ".tmp", zip_path)
    print(f"{zip_path}: {os.path.getsize(zip_path)} bytes, {len(entries)} files")


if __name__ == "__main__":
    main()
