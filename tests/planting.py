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
import functools
import os
import re
import shutil
import subprocess

import pefile
import pytest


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


def imports_of(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    return {entry.dll.decode("ascii").lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}


def system_copy(arch, name):
    return os.path.join(PREFIX, "drive_c", "windows", SYSTEM_FOLDER[arch], name)


def loaded_with(path, arch):
    """The DLLs that load with the image, read from the prefix's copies: its imports, theirs, and so on."""
    seen, todo = set(), imports_of(path)
    while todo:
        dll = todo.pop()
        seen.add(dll)
        copy = system_copy(arch, dll)
        if os.path.exists(copy):
            todo |= imports_of(copy) - seen
    return seen


@functools.lru_cache(maxsize=None)
def wine_major():
    version = subprocess.run(["wine", "--version"], capture_output=True, text=True, check=True).stdout
    return int(re.match(r"wine-(\d+)", version).group(1))


def is_gui(path):
    pe = pefile.PE(path, fast_load=True)
    return pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]


def allowed_markers(exe, arch):
    """The planted DLLs that may run: none on Windows.

    Wine 8: its own libraries load some while the process starts, before
    any code of ours runs, where on Windows they are known DLLs whose imports
    come from System32: those its libraries import by name (user32.dll imports
    version.dll, shlwapi.dll, which comdlg32.dll imports, shcore.dll), and the
    uxtheme.dll that its user32 loads as a GUI program starts.
    Wine 10: in a GUI program still the uxtheme.dll of its user32 and the
    shcore.dll that its shell libraries import (seen in Halvek with its file
    dialogs), none in a console program."""
    if wine_major() == 10:
        return {"shcore.dll", "uxtheme.dll"} if is_gui(exe) else set()   # Wine 10 only, as above
    if wine_major() != 8:
        return set()
    own = imports_of(exe)
    theirs = set()
    for dll in loaded_with(exe, arch):
        copy = system_copy(arch, dll)
        if os.path.exists(copy):
            theirs |= imports_of(copy)
    allowed = {dll for dll in theirs - own if dll[:-len(".dll")] in PLANTED}
    if is_gui(exe):
        allowed.add("uxtheme.dll")
    return allowed   # Wine 8 only, as above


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


def plant_beside(exe, folder, planted):
    """A copy of exe in folder, with the planted DLLs of its bitness when planted is given."""
    folder.mkdir()
    copy = folder / os.path.basename(exe)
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
