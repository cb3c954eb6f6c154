"""The image check itself, on an image made here to show the fault: a DLL
outside Windows' known DLLs that only the delay-load import directory names
is refused as one in the import directory is."""
import os
import re
import subprocess
import sys

import pefile

TOOLS = os.path.dirname(os.path.abspath(__file__))
CC, DLLTOOL, NM = os.environ["MINGW_CC"], os.environ["MINGW_DLLTOOL"], os.environ["MINGW_NM"]


def delay_loading_image(folder):
    """A 64-bit program that delay-loads version.dll for GetFileVersionInfoSizeW; its path."""
    (folder / "version.def").write_text("LIBRARY version.dll\nEXPORTS\nGetFileVersionInfoSizeW\n")
    (folder / "main.c").write_text("#include <windows.h>\n"
                                   "int main(void) { return (int)GetFileVersionInfoSizeW(L\"x\", NULL); }\n")
    subprocess.run([DLLTOOL, "--input-def", "version.def", "--output-delaylib", "libversion-delay.a"],
                   cwd=folder, check=True)
    subprocess.run([CC, "-O2", "-o", "linked.exe", "main.c", "libversion-delay.a"], cwd=folder, check=True)
    # GNU ld leaves the delay-load directory entry empty for dlltool's library;
    # Microsoft's linker fills it in: here it is set to the descriptor linked in.
    symbols = subprocess.run([NM, "linked.exe"], cwd=folder, check=True, capture_output=True, text=True).stdout
    address = int(re.search(r"^([0-9a-f]+) \w __DELAY_IMPORT_DESCRIPTOR_", symbols, re.M).group(1), 16)
    pe = pefile.PE(str(folder / "linked.exe"))
    entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"]]
    entry.VirtualAddress, entry.Size = address - pe.OPTIONAL_HEADER.ImageBase, 32
    image = folder / "delay.exe"
    image.write_bytes(pe.write())
    return image


def test_a_delay_loaded_dll_outside_the_known_dlls_is_named(tmp_path):
    image = delay_loading_image(tmp_path)
    pe = pefile.PE(str(image))
    assert [entry.dll for entry in pe.DIRECTORY_ENTRY_DELAY_IMPORT] == [b"version.dll"]
    assert "version.dll" not in {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
    result = subprocess.run([sys.executable, os.path.join(TOOLS, "check_image.py"), str(image), "x64"],
                            capture_output=True, text=True)
    assert result.returncode == 1
    assert f"{image}: imports version.dll, which is not one of Windows' known DLLs\n" in result.stdout
