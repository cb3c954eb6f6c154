"""Checks a shipped program's image: the architecture it ships in, and that it
imports only Windows system DLLs (the runtime is linked in statically). The
image is read with pefile, whatever toolchain made it.

usage: check_image.py PROGRAM.exe x86|x64
"""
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


def main():
    exe, arch = sys.argv[1:3]
    problems = []
    try:
        image = pefile.PE(exe, fast_load=True)
    except (OSError, pefile.PEFormatError) as error:
        print(f"{exe}: not a PE image ({error})")
        return 1
    machine = image.FILE_HEADER.Machine
    if machine != MACHINE[arch]:
        problems.append(f"image is for machine {machine:#06x}, expected {MACHINE[arch]:#06x} ({arch})")
    image.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    imports = [entry.dll.decode("ascii", "replace").lower() for entry in getattr(image, "DIRECTORY_ENTRY_IMPORT", [])]
    if not imports:
        problems.append("no import table")
    foreign = sorted(set(imports) - SYSTEM_DLLS)
    if foreign:
        problems.append(f"imports non-system DLLs: {', '.join(foreign)}")
    for problem in problems:
        print(f"{exe}: {problem}")
    if not problems:
        print(f"{exe}: {arch}, imports {', '.join(imports)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
