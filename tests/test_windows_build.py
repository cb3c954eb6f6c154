"""What a Visual Studio build needs of the CMake files, checked with the tools
at hand: every generated .rc file also compiles with llvm-rc (the resource
compiler of the LLVM toolchain, which reads them as rc.exe does), and a tree
configured without GoogleTest still builds every program."""
import glob
import os
import subprocess

import pytest

SOURCE_DIR = os.environ["SOURCE_DIR"]
BINARY_DIR = os.environ["BINARY_DIR"]
TOOLCHAIN = os.environ["TOOLCHAIN_FILE"]
INCLUDE = os.environ["RC_INCLUDE"]
PROGRAMS = ["ostrel/Ostrel.exe", "halvek/Halvek.exe", "uptime/uptime.exe", "file/file.exe", "phonetic/phonetic.exe"]

# The scripts windows_resources() wrote for this tree's programs and probes.
GENERATED_RC = sorted(path for folder in ("ostrel", "halvek", "uptime", "file", "phonetic", "tests")
                      for path in glob.glob(os.path.join(BINARY_DIR, folder, "*.rc")))


def test_every_program_has_a_generated_rc():
    names = {os.path.basename(path) for path in GENERATED_RC}
    assert {os.path.basename(p).replace(".exe", ".rc") for p in PROGRAMS} <= names


@pytest.mark.parametrize("rc", GENERATED_RC, ids=lambda path: os.path.relpath(path, BINARY_DIR))
def test_generated_rc_compiles_with_llvm_rc(rc, tmp_path):
    res = tmp_path / "out.res"
    # "--" ends the options: llvm-rc also reads rc.exe's slash options, so an
    # absolute path such as /check/... would otherwise be taken for /C (code page).
    result = subprocess.run(["llvm-rc", "-I", INCLUDE, "-fo", res, "--", rc], cwd=os.path.dirname(rc),
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    # A version block (type 16) or at least a manifest (type 24) came out.
    assert res.stat().st_size > 32


def test_a_tree_without_googletest_configures_and_builds_the_programs(tmp_path):
    tree = tmp_path / "without-googletest"
    configure = subprocess.run(
        ["cmake", "-S", SOURCE_DIR, "-B", tree, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DWARNINGS_AS_ERRORS=ON", f"-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}",
         f"-DGOOGLETEST_SOURCE_DIR={tmp_path}/no-googletest", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"],
        capture_output=True, text=True)
    assert configure.returncode == 0, configure.stdout + configure.stderr
    build = subprocess.run(["cmake", "--build", tree], capture_output=True, text=True)
    assert build.returncode == 0, build.stdout[-4000:] + build.stderr[-4000:]
    for program in PROGRAMS:
        assert (tree / program).is_file(), program
    assert not glob.glob(str(tree / "**" / "*.unit.exe"), recursive=True)
