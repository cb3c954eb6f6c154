"""Checks a shipped program's image: the architecture it ships in, that it
imports only Windows' known DLLs, at load or delay-loaded (the runtime is
linked in statically), the hardening it carries, that it is stripped (no
symbol table, no debug sections) and that its PE checksum is right. The
image is read with pefile, whatever toolchain made it.

usage: check_image.py PROGRAM.exe x86|x64 [--unguarded-stack]

--unguarded-stack: no function of the program has what the stack protector
guards (a local array, a local whose address is taken), so that no canary
code is linked in and none can be seen.

The stack protector shows in a shipped image by its guard's seeding, which
the link takes only when a guarded function refers to the guard: the
program's own (its stackguard.c) looks RtlGenRandom up by its export name
in advapi32, which the program imports. GCC's libssp seeds through the crypto
API instead (advapi32!CryptGenRandom), which loads bcrypt, crypt32, rsaenh,
user32, gdi32 and imm32 at start: an image with that import is refused.
"""
import struct
import sys

import pefile

from check_resources import manifests

MACHINE = {"x86": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"],
           "x64": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]}

# Windows' known DLLs: the loader takes them, and the DLLs they import, from
# System32 only, never from a program's own folder. Any other DLL named in the
# import table would be looked for beside the program first, where a planted
# copy would run (version.dll, shell32.dll, uxtheme.dll, ...), or would have to
# ship beside it (libstdc++-6.dll, libgcc_s_*.dll, vcruntime140.dll, ...).
KNOWN_DLLS = {
    "advapi32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll",
    "user32.dll",
}
# Common Controls 6, which a manifest's dependency takes from the side-by-side
# store; the image must carry that dependency to import it.
COMMON_CONTROLS_DLL = "comctl32.dll"
COMMON_CONTROLS_ASSEMBLY = "Microsoft.Windows.Common-Controls"

CHARACTERISTICS = pefile.DLL_CHARACTERISTICS
# DllCharacteristics every image must have, and those of the 64-bit ones only.
HARDENING = {
    "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE": "ASLR (dynamic base)",
    "IMAGE_DLLCHARACTERISTICS_NX_COMPAT": "DEP (NX compatible)",
    "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE": "Terminal Server aware",
}
HARDENING_64 = {"IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA": "high-entropy ASLR"}
# The library and export name of the guard's random source, looked up at start.
GUARD_SEED = ("advapi32.dll", b"SystemFunction036")
# The runtime's seeding, which loads the crypto API's libraries.
RUNTIME_GUARD_SEED = ("advapi32.dll", b"CryptGenRandom")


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


def seeds_guard(image, imported):
    """Whether the image holds the guard's seeding: the export name it looks up, and that library imported."""
    return GUARD_SEED[0] in imported and b"\0" + GUARD_SEED[1] + b"\0" in image


def hardening_problems(image, pe, arch, imported, unguarded_stack):
    problems = []
    wanted = dict(HARDENING, **(HARDENING_64 if arch == "x64" else {}))
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    for name, what in wanted.items():
        if not flags & CHARACTERISTICS[name]:
            problems.append(f"not marked {what} ({name})")
    relocations = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    if pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"] or \
            relocations.Size == 0:
        problems.append("has no base relocations: the loader cannot move it (ASLR)")
    runtime_seed = RUNTIME_GUARD_SEED[1] in imported.get(RUNTIME_GUARD_SEED[0], set())
    own_seed = seeds_guard(image, imported)
    if runtime_seed:
        problems.append(f"seeds the stack protector through {RUNTIME_GUARD_SEED[0]}!{RUNTIME_GUARD_SEED[1].decode()} "
                        "(GCC's libssp), which loads the crypto API's libraries at start")
    if unguarded_stack and own_seed:
        problems.append("has guarded functions: the stack protector's guard is seeded, though none was declared")
    elif not unguarded_stack and not own_seed and not runtime_seed:
        problems.append(f"no stack protector: no seeding of its guard from {GUARD_SEED[0]}!{GUARD_SEED[1].decode()}")
    return problems


def imports_by_dll(entries):
    """{dll name, lower case: {function names}} of an import or delay-load import directory."""
    imported = {}
    for entry in entries:
        names = imported.setdefault(entry.dll.decode("ascii", "replace").lower(), set())
        names.update(i.name for i in entry.imports if i.name)
    return imported


def import_problems(pe, imported, delay_imported):
    allowed = set(KNOWN_DLLS)
    if any(COMMON_CONTROLS_ASSEMBLY in text for _, text in manifests(pe)):
        allowed.add(COMMON_CONTROLS_DLL)
    problems = []
    if not imported:
        problems.append("no import table")
    # A delay-loaded DLL is looked for in the same places, only later: on the first call into it.
    for dll in sorted((set(imported) | set(delay_imported)) - allowed):
        why = " without a manifest dependency on Common Controls 6" if dll == COMMON_CONTROLS_DLL else ""
        problems.append(f"imports {dll}, which is not one of Windows' known DLLs{why}")
    return problems


def main():
    exe, arch = sys.argv[1:3]
    unguarded_stack = "--unguarded-stack" in sys.argv[3:]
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
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
                                           pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"],
                                           pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    imported = imports_by_dll(getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    delay_imported = imports_by_dll(getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []))
    problems.extend(import_problems(pe, imported, delay_imported))
    problems.extend(hardening_problems(image, pe, arch, imported, unguarded_stack))
    problems.extend(header_problems(image, pe))
    for problem in problems:
        print(f"{exe}: {problem}")
    if not problems:
        flags = [what for name, what in {**HARDENING, **HARDENING_64}.items()
                 if pe.OPTIONAL_HEADER.DllCharacteristics & CHARACTERISTICS[name]]
        guard = "no guarded function" if unguarded_stack else "stack protector"
        delayed = f", delay-loads {', '.join(sorted(delay_imported))}" if delay_imported else ""
        print(f"{exe}: {arch}, imports {', '.join(sorted(imported))}{delayed}; {', '.join(flags)}, {guard}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
