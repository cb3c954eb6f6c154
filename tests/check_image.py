"""Checks a shipped program's image: the architecture it ships in, and that it
imports only Windows system DLLs (the runtime is linked in statically).

usage: check_image.py PROGRAM.exe x86|x64 OBJDUMP
"""
import re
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
    for problem in problems:
        print(f"{exe}: {problem}")
    if not problems:
        print(f"{exe}: pei-{MACHINE[arch]}, imports {', '.join(imports)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
