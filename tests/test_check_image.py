"""The image check itself, on images made here to show each fault: a DLL
outside Windows' known DLLs that only the delay-load import directory names
is refused as one in the import directory is; the stack protector is proved
by its guard's own seeding, and GCC's libssp seeding is refused; a 64-bit
image that does not ask for high-entropy addresses is refused by name."""
import os
import re
import shutil
import subprocess
import sys

import pefile
import pytest

TOOLS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(TOOLS)
CC, DLLTOOL, NM = os.environ["MINGW_CC"], os.environ["MINGW_DLLTOOL"], os.environ["MINGW_NM"]
SHIPPED_X64 = os.environ["SHIPPED_X64_EXE"]   # a program as the x64 tree ships it
# What ShippedImages.cmake asks of every image, and a stripped link.
SHIPPED_FLAGS = ["-Os", "-static", "-s", "-Wl,--dynamicbase,--nxcompat,--tsaware,--high-entropy-va"]


def check(image, *options):
    return subprocess.run([sys.executable, os.path.join(TOOLS, "check_image.py"), str(image), "x64", *options],
                          capture_output=True, text=True)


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


# (case, compile options and extra sources, the check's one line after the image's name, or None: it passes)
GUARD_CASES = [
    ("own guard", ["-fstack-protector-strong", os.path.join(ROOT, "ostrel", "stackguard.c")], None),
    ("libssp", ["-fstack-protector-strong"],
     "seeds the stack protector through advapi32.dll!CryptGenRandom (GCC's libssp), which loads the crypto API's "
     "libraries at start"),
    ("no protector", ["-fno-stack-protector"], "no stack protector: no seeding of its guard from "
                                               "advapi32.dll!SystemFunction036"),
]


@pytest.mark.parametrize("options,line", [case[1:] for case in GUARD_CASES], ids=[case[0] for case in GUARD_CASES])
def test_the_stack_protector_is_proved_by_its_own_seeding_and_libssp_is_refused(tmp_path, options, line):
    (tmp_path / "main.c").write_text("#include <string.h>\n"
                                     "int main(int argc, char **argv)\n"
                                     "{ char copy[16]; strncpy(copy, argv[0], sizeof copy); return copy[argc & 7]; }\n")
    subprocess.run([CC, *SHIPPED_FLAGS, "-o", "guarded.exe", "main.c", *options], cwd=tmp_path, check=True)
    result = check(tmp_path / "guarded.exe")
    if line is None:
        assert result.returncode == 0 and result.stdout.endswith(", stack protector\n"), result.stdout
    else:
        assert (result.returncode, result.stdout) == (1, f"{tmp_path / 'guarded.exe'}: {line}\n")


def test_a_64_bit_image_without_high_entropy_addresses_fails_by_name(tmp_path):
    image = tmp_path / "low-entropy.exe"
    shutil.copy(SHIPPED_X64, image)
    assert check(image).returncode == 0
    pe = pefile.PE(str(image))
    pe.OPTIONAL_HEADER.DllCharacteristics &= ~pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA"]
    pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
    image.write_bytes(pe.write())
    result = check(image)
    assert (result.returncode, result.stdout) == \
        (1, f"{image}: not marked high-entropy ASLR (IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA)\n")
