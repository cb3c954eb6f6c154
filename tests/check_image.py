"""Checks a shipped program's image: the architecture it ships in, that it
imports only Windows system DLLs (the runtime is linked in statically), that
it is stripped (no symbol table, no debug sections) and that its PE checksum
is right.

usage: check_image.py PROGRAM.exe x86|x64 OBJDUMP
"""
import re
import struct
import subprocess
import sys

MACHINE = {"x86": "i386", "x64": "x86-64"}

# DLLs that every Windows installation has; anything else (libstdc++-6.dll,
# libgcc_s_*.dll, libwinpthread-1.dll, ...) would have to ship beside the .exe.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll",
    "msvcrt.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "uxtheme.dll", "version.dll",
}


def pe_checksum(image, checksum_offset):
    """The checksum the loader verifies for drivers: 16-bit one's-complement sum
    of the image's words, the checksum field counted as zero, plus the length."""
    data = image[:checksum_offset] + b"\0\0\0\0" + image[checksum_offset + 4:]
    if len(data) % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + (total >> 16)) + len(image)


def header_problems(exe, section_dump):
    with open(exe, "rb") as f:
        image = f.read()
    problems = []
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    symbols_at, symbol_count = struct.unpack_from("<II", image, pe + 4 + 8)
    if symbols_at or symbol_count:
        problems.append(f"carries a COFF symbol table ({symbol_count} symbols)")
    debug = sorted(set(re.findall(r"\s(\.debug\S*)", section_dump)))
    if debug:
        problems.append(f"carries debug sections: {', '.join(debug)}")
    checksum_offset = pe + 4 + 20 + 64
    stored = struct.unpack_from("<I", image, checksum_offset)[0]
    if stored != pe_checksum(image, checksum_offset):
        problems.append(f"PE checksum {stored:#x}, computed {pe_checksum(image, checksum_offset):#x}")
    return problems


def main():
    exe, arch, objdump = sys.argv[1:4]
    dump = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    problems = []
    fmt = re.search(r"file format pei-(\S+)", dump)
    if not fmt or fmt.group(1) != MACHINE[arch]:
        problems.append(f"image is {fmt.group(1) if fmt else 'not a PE'}, expected pei-{MACHINE[arch]}")
    imports = [name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)]
    if not imports:
        problems.append("no import table")
    foreign = sorted(set(imports) - SYSTEM_DLLS)
    if foreign:
        problems.append(f"imports non-system DLLs: {', '.join(foreign)}")
    sections = subprocess.run([objdump, "-h", exe], capture_output=True, text=True, check=True).stdout
    problems.extend(header_problems(exe, sections))
    for problem in problems:
        print(f"{exe}: {problem}")
    if not problems:
        print(f"{exe}: pei-{MACHINE[arch]}, imports {', '.join(imports)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
