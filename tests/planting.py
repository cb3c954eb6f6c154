"""Planted DLLs for the tests that no program runs code from beside itself
(tests/test_planting.py, halvek/tests/test_planting_dialog.py).

Windows looks for a DLL that is not one of its known DLLs in the program's own
folder before System32. Wine does the same for a name set native-first
(WINEDLLOVERRIDES="name=n,b"), which every planted name is here. Each planted
DLL leaves NAME.marker beside itself when it is loaded and forwards every
export to the System32 copy, so that a program that loads it keeps running
and the marker, not a crash, shows what happened. They are linked here with
the tree's MinGW-w64 compiler (PLANT_CC), from tests/planted_dll.c and a .def
file of forwarders read from the prefix's own copy of each library.

Each case runs twice, from a folder of the program alone and from one with the
planted DLLs: no marker, and the same output and exit code.
"""
import os
import shutil
import subprocess

import pefile
import pytest

from winetest import wine_major


HERE = os.path.dirname(os.path.abspath(__file__))
PLANT_CC = os.environ["PLANT_CC"]
PREFIX = os.environ["WINEPREFIX"]

# System libraries that programs of this kind load by name, or that system
# libraries load for them (the shell's type lookup, the file dialog, COM and
# WMI); none is one of Windows' known DLLs.
PLANTED = ["version", "shcore", "uxtheme", "propsys", "windowscodecs", "dwmapi", "cryptbase", "comctl32",
           "wbemcomn", "fastprox", "profapi", "sspicli", "winmm", "userenv", "dbghelp"]
OVERRIDES = ",".join(PLANTED) + "=n,b;mscoree,mshtml="   # and wine-run's own: no Mono or Gecko prompts

# Where each bitness's system libraries lie in the prefix, and the machine of its images.
SYSTEM_FOLDER = {"x64": "system32", "x86": "syswow64"}
MACHINE_ARCH = {pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]: "x64",
                pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"]: "x86"}


def image_arch(path):
    pe = pefile.PE(path, fast_load=True)
    return MACHINE_ARCH[pe.FILE_HEADER.Machine]


def system_copy(arch, name):
    return os.path.join(PREFIX, "drive_c", "windows", SYSTEM_FOLDER[arch], name)


# Wine 8 only (Debian 12): the planted DLLs that Wine 8's own libraries load
# while the process starts, before any code of the program runs, by program
# (either bitness). On Windows user32, shlwapi and comdlg32 are known DLLs,
# whose dependencies come from System32; on Windows and Wine 10 none may run.
WINE8_LOADS_AT_START = {
    "ostrel.exe": set(),
    "uptime.exe": {"version.dll"},      # Wine 8's user32.dll imports version.dll
    "halvek.exe": {"version.dll",       # Wine 8's user32.dll imports version.dll
                   "shcore.dll",        # Wine 8's shlwapi.dll, which comdlg32.dll imports, imports shcore.dll
                   "uxtheme.dll"},      # Wine 8's user32.dll loads uxtheme.dll as a GUI program starts
    "file.exe": set(),
    "phonetic.exe": set(),
}


def wine8_loads_at_start(exe):
    return WINE8_LOADS_AT_START[os.path.basename(exe).lower()]


def on_wine8(condition):
    """Marks an outcome that only Wine 8 gives (as Wine's own tests mark one
    with broken()): false under any other version."""
    return wine_major() == 8 and condition


# Wine 10 only (Debian 13): a GUI program with its file dialogs still runs the
# planted uxtheme.dll that Wine 10's user32 loads and the shcore.dll that its
# shell libraries import (seen with Halvek); a console program runs none.
WINE10_LOADS = {
    "halvek.exe": {"shcore.dll", "uxtheme.dll"},
}


def wine10_loads(exe):
    return WINE10_LOADS.get(os.path.basename(exe).lower(), set())


def on_wine10(condition):
    """Marks an outcome that only Wine 10 gives: false under any other version."""
    return wine_major() == 10 and condition


def forwarders(arch, name):
    """A .def file: every export of the System32 copy of name, forwarded to it, at its own ordinal."""
    lines = [f"LIBRARY {name}", "EXPORTS"]
    copy = system_copy(arch, f"{name}.dll")
    if not os.path.exists(copy):
        return "\n".join(lines) + "\n"   # the prefix has none: nothing to forward
    pe = pefile.PE(copy, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    export = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    target = f"C:\\windows\\system32\\{name}"   # syswow64 for a 32-bit process
    for symbol in export.symbols if export else []:
        if symbol.name:
            function = symbol.name.decode("ascii")
            lines.append(f'    {function}="{target}.{function}" @{symbol.ordinal}')
        else:
            lines.append(f'    ordinal{symbol.ordinal}="{target}.#{symbol.ordinal}" @{symbol.ordinal} NONAME')
    return "\n".join(lines) + "\n"


def build_planted_dlls(folder, arch):
    """Links the planted DLLs of arch into folder (made here); folder."""
    folder.mkdir()
    for name in PLANTED:
        definitions = folder / f"{name}.def"
        definitions.write_text(forwarders(arch, name))
        subprocess.run([PLANT_CC, "-shared", "-s", "-O2", "-o", str(folder / f"{name}.dll"),
                        os.path.join(HERE, "planted_dll.c"), str(definitions)], check=True)
        definitions.unlink()
    assert image_arch(folder / "version.dll") == arch, f"PLANT_CC {PLANT_CC} builds no {arch} DLLs"
    return folder


@pytest.fixture(scope="session")
def planted_dlls(tmp_path_factory):
    """A function of the arch that gives the folder of its planted DLLs, linked on first use."""
    folders = {}

    def folder_of(arch):
        if arch not in folders:
            folders[arch] = build_planted_dlls(tmp_path_factory.mktemp("planted") / arch, arch)
        return folders[arch]
    return folder_of


def plant_beside(exe, folder, planted, name=None):
    """A copy of exe in folder (named name, else as exe), with the planted DLLs
    of its bitness when planted is given."""
    folder.mkdir()
    copy = folder / (name or os.path.basename(exe))
    shutil.copy(exe, copy)
    for dll in planted.glob("*.dll") if planted else []:
        shutil.copy(dll, folder)
    return copy


def markers(folder):
    """The planted DLLs that were loaded, by the name the loader gave each."""
    return {name[:-len(".marker")].lower() for name in os.listdir(folder) if name.endswith(".marker")}


def win(path):
    """The path as a program sees it (drive Z: is the Linux root)."""
    return "Z:" + str(path).replace("/", "\\")
