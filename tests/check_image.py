"""Checks a shipped program's image: the architecture it ships in, that it
imports only Windows system DLLs (the runtime is linked in statically), that
it is stripped (no symbol table, no debug sections) and that its PE checksum
is right. The image is read with pefile, whatever toolchain made it.

usage: check_image.py PROGRAM.exe x86|x64
"""
import struct
import sys

import pefile

MACHINE = {"x86": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"],
           "x64": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]}

# DLLs that every Windows installation has; anything else (libstdc++-6.dll,
# libgcc_s_*.dll, libwinpthread-1.dll, vcruntime140.dll, ...) would have to
# ship beside the .exe.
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


def section_names(image, pe):
    """The sections' names; a long one ("/N") read from the COFF string table."""
    header = pe.FILE_HEADER
    strings_at = header.PointerToSymbolTable + header.NumberOfSymbols * 18
    names = []
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("ascii", "replace")
        if name.startswith("/") and name[1:].isdigit() and header.PointerToSymbolTable:
            start = strings_at + int(name[1:])
            name = image[start:image.find(b"\0", start)].decode("ascii", "replace")
        names.append(name)
    return names


def header_problems(image, pe):
    problems = []
    if pe.FILE_HEADER.PointerToSymbolTable or pe.FILE_HEADER.NumberOfSymbols:
        problems.append(f"carries a COFF symbol table ({pe.FILE_HEADER.NumberOfSymbols} symbols)")
    debug = sorted({name for name in section_names(image, pe) if name.startswith(".debug")})
    if debug:
        problems.append(f"carries debug sections: {', '.join(debug)}")
    checksum_offset = pe.OPTIONAL_HEADER.get_file_offset() + 64
    stored = pe.OPTIONAL_HEADER.CheckSum
    if stored != pe_checksum(image, checksum_offset):
        problems.append(f"PE checksum {stored:#x}, computed {pe_checksum(image, checksum_offset):#x}")
    return problems


def main():
    exe, arch = sys.argv[1:3]
    with open(exe, "rb") as f:
        image = f.read()
    try:
        pe = pefile.PE(data=image, fast_load=True)
    except pefile.PEFormatError as error:
        print(f"{exe}: not a PE image ({error})")
        return 1
    problems = []
    machine = pe.FILE_HEADER.Machine
    if machine != MACHINE[arch]:
        problems.append(f"image is for machine {machine:#06x}, expected {MACHINE[arch]:#06x} ({arch})")
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    imports = [entry.dll.decode("ascii", "replace").lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    if not imports:
        problems.append("no import table")
    foreign = sorted(set(imports) - SYSTEM_DLLS)
    if foreign:
        problems.append(f"imports non-system DLLs: {', '.join(foreign)}")
    problems.extend(header_problems(image, pe))
    for problem in problems:
        print(f"{exe}: {problem}")
    if not problems:
        print(f"{exe}: {arch}, imports {', '.join(imports)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
