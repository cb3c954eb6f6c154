"""The release as a Windows user gets it: dist/<bundle>.zip and dist/SHA256SUMS.

It unpacks to exactly the listed files, `sha256sum -c` passes inside it and
beside it, README.txt (CR LF) names the version and a section per program,
and every time stamp in it is the commit's.
"""
import os
import re
import shutil
import struct
import subprocess
import time
import zipfile

import pytest

DIST = os.environ["DIST_DIR"]
VERSION = os.environ["BUNDLE_VERSION"]
EPOCH = int(os.environ["SOURCE_DATE_EPOCH"])
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
ZIP = os.path.join(DIST, os.environ["RELEASE_ZIP"])
PROGRAMS = ["file.exe", "Halvek.exe", "Ostrel.exe", "phonetic.exe", "uptime.exe"]


@pytest.fixture(scope="module")
def unpacked(tmp_path_factory):
    folder = tmp_path_factory.mktemp("unpacked")
    with zipfile.ZipFile(ZIP) as archive:
        archive.extractall(folder)
    return folder


def sha256sum_check(folder):
    result = subprocess.run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=folder,
                            capture_output=True, text=True)
    return result.returncode, sorted(re.findall(r"^(.+): OK$", result.stdout, re.M))


def sum_lines(data):
    """The names of SHA256SUMS's lines, each `<64 hex digits> *<name>` and LF:
    binary mode, as `sha256sum --binary` writes them (the text form with two
    blanks checks out too, but the shipped bytes differ)."""
    lines = data.split(b"\n")
    assert lines[-1] == b"", data[-40:]
    for line in lines[:-1]:
        assert re.fullmatch(rb"[0-9a-f]{64} \*[^\r\n*][^\r\n]*", line), line
    return sorted(line[66:].decode("ascii") for line in lines[:-1])


def test_dist_holds_the_programs_the_zip_the_linux_artifacts_and_the_sums_of_them_all():
    assert os.path.basename(ZIP) == f"brevant-utilities-{VERSION}-win.zip"
    architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                                  check=True).stdout.strip()
    # Ostrel for Linux: the tarball, the Debian package and the bare program staged in linux/.
    linux = [f"brevant-ostrel-{VERSION}-linux-x86_64.tar.gz", f"brevant-ostrel_{VERSION}-1_{architecture}.deb"]
    artifacts = [*PROGRAMS, os.path.basename(ZIP), *linux]
    assert sorted(os.listdir(DIST), key=str.lower) == sorted([*artifacts, "SHA256SUMS", "linux"], key=str.lower)
    assert os.listdir(os.path.join(DIST, "linux")) == ["ostrel"]
    assert sha256sum_check(DIST) == (0, sorted([*artifacts, "linux/ostrel"]))
    with open(os.path.join(DIST, "SHA256SUMS"), "rb") as f:
        assert sum_lines(f.read()) == sorted([*artifacts, "linux/ostrel"])


def test_zip_holds_exactly_the_listed_files_in_a_fixed_form():
    with zipfile.ZipFile(ZIP) as archive:
        infos = archive.infolist()
        assert archive.testzip() is None
    assert [i.filename for i in infos] == ["README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "SHA256SUMS",
                                           *PROGRAMS]
    year, month, day, hour, minute, second = time.gmtime(EPOCH)[:6]
    commit_time = (year, month, day, hour, minute, second // 2 * 2)   # a ZIP counts in 2 seconds
    assert {(i.date_time, i.create_system, i.external_attr, i.compress_type) for i in infos} == {
        (commit_time, 0, 0x20, zipfile.ZIP_DEFLATED)}


def test_sums_inside_the_zip_check_out(unpacked):
    assert sha256sum_check(unpacked) == (0, sorted(PROGRAMS))
    assert sum_lines((unpacked / "SHA256SUMS").read_bytes()) == sorted(PROGRAMS)


# West and east of UTC: the entry times are the epoch in UTC whatever zone the
# release is made in, so the same programs give the same ZIP.
@pytest.mark.parametrize("zone", ["America/Los_Angeles", "Asia/Tokyo"])
def test_the_release_is_the_same_made_in_any_time_zone(tmp_path, zone):
    for name in PROGRAMS:
        shutil.copy2(os.path.join(DIST, name), tmp_path / name)
    env = dict(os.environ, TZ=zone, SOURCE_DATE_EPOCH=str(EPOCH))   # build.sh makes it with /usr/bin/python3
    subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "release", "make_release.py"), str(tmp_path), VERSION,
                    os.path.basename(ZIP), *MAP_DIRS], env=env, check=True, capture_output=True)
    made = tmp_path / os.path.basename(ZIP)
    year, month, day, hour, minute, second = time.gmtime(EPOCH)[:6]
    with zipfile.ZipFile(made) as archive:
        assert {i.date_time for i in archive.infolist()} == {(year, month, day, hour, minute, second // 2 * 2)}
    with open(ZIP, "rb") as f:
        assert made.read_bytes() == f.read()


def test_programs_carry_the_commit_time(unpacked):
    for name in PROGRAMS:
        image = (unpacked / name).read_bytes()
        pe = struct.unpack_from("<I", image, 0x3C)[0]
        assert struct.unpack_from("<I", image, pe + 8)[0] == EPOCH, name


def test_readme_is_for_windows_and_names_version_programs_and_toolchain(unpacked):
    data = (unpacked / "README.txt").read_bytes()
    assert data.count(b"\n") == data.count(b"\r\n") > 0
    text = data.decode("ascii").replace("\r\n", "\n")
    assert text.startswith(f"Brevant utilities {VERSION}\n")
    sections = re.split(r"\n\n\n", text)
    for name in PROGRAMS:
        section = next((s for s in sections if s.startswith(f"{name} - ")), None)
        assert section is not None, f"no section for {name}"
        assert "Exit code" in section and "Example" in section, name
    built_with = next(s for s in sections if s.startswith("Built with\n"))
    for package in ["g++-mingw-w64-x86-64-posix", "g++-mingw-w64-i686-posix", "binutils-mingw-w64-x86-64"]:
        version = subprocess.run(["dpkg-query", "-W", "-f=${Version}\n", package],
                                 capture_output=True, text=True, check=True).stdout.split()[0]
        assert re.search(rf"^  {re.escape(package)} +{re.escape(version)}$", built_with, re.M), package


# What each program may weigh, in KiB: some 5 % above the larger of its sizes
# from Debian 12's MinGW-w64 (GCC 12) and Debian 13's (GCC 14, up to 8 %
# larger), Halvek's with the C++ library's wide-string code its UTF-16 paths
# use. Measured, in bytes, GCC 12 / GCC 14: file 130048 / 140288, Halvek
# 344064 / 360448, Ostrel 237568 / 250368, phonetic 16384 / 15360, uptime
# 135680 / 146432. An unstripped image (three to four times as large) or a
# library pulled in by mistake (the C++ string and exception code adds some
# 44 KiB) shows here; a dropped --gc-sections adds only 0.5 to 12 KiB, less
# than the gap between the compilers, so the link lines are checked for it below.
STRIPPED_KIB = {"file.exe": 144, "Halvek.exe": 370, "Ostrel.exe": 257, "phonetic.exe": 18, "uptime.exe": 151}


def test_programs_are_no_larger_than_stripping_alone_made_them(unpacked):
    sizes = {name: (unpacked / name).stat().st_size for name in PROGRAMS}
    assert {name: size for name, size in sizes.items() if size > STRIPPED_KIB[name] * 1024} == {}


def test_every_shipped_program_is_linked_stripped_dropping_unused_sections():
    """The link line of each program of the two trees' "shipped" target, as ninja would run it."""
    flags = {}
    for tree in ("win64", "win32"):
        commands = subprocess.run(["ninja", "-C", os.path.join(ROOT, "build", tree), "-t", "commands", "shipped"],
                                  capture_output=True, text=True, check=True).stdout
        for line in commands.splitlines():
            linked = re.search(r" -o (?:\S*/)?(\w+\.exe) ", line)
            if linked and linked.group(1) in PROGRAMS:
                flags[linked.group(1)] = ("-Wl,--gc-sections" in line.split(), "-s" in line.split())
    assert flags == {name: (True, True) for name in PROGRAMS}


# Every status each console program can end with, as README.txt must list it.
EXIT_CODES = {"Ostrel.exe": {0, 1, 2, 3}, "uptime.exe": {0, 1}, "file.exe": {0, 1, -1}, "phonetic.exe": {0}}


def test_readme_lists_every_exit_code_of_each_program(unpacked):
    text = (unpacked / "README.txt").read_bytes().decode("ascii").replace("\r\n", "\n")
    for name, codes in EXIT_CODES.items():
        section = next(s for s in text.split("\n\n\n") if s.startswith(f"{name} - "))
        paragraph = re.search(r"^Exit codes?: (.*?)(?:\n\n|\Z)", section, re.M | re.S).group(1)
        listed = {int(code) for code in re.findall(r"(?:^|; |always )(-?\d+)\b", paragraph)}
        assert listed == codes, f"{name}: README.txt lists {sorted(listed)}"


def test_license_is_the_sources_licence_with_cr_lf(unpacked):
    with open(os.path.join(ROOT, "LICENSE"), "rb") as f:
        licence = f.read()
    assert (unpacked / "LICENSE.txt").read_bytes() == licence.replace(b"\n", b"\r\n")


def test_changelog_begins_with_this_version():
    with open(os.path.join(ROOT, "CHANGELOG.md"), encoding="utf-8") as f:
        headings = re.findall(r"^## (.+)$", f.read(), re.M)
    assert headings and headings[0].startswith(f"{VERSION} ")


# The link maps that the Windows trees' links wrote (-Wl,-Map), one per program.
MAP_DIRS = [os.path.join(ROOT, "build", tree, "link-maps") for tree in ("win64", "win32")]


def linked_static_files(map_path):
    """The absolute paths of the archives (those with a member taken) and the
    objects that one link took, read from its map."""
    with open(map_path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    archives = re.findall(r"^(/[^\s(]+\.a)\(", text, re.M)
    objects = re.findall(r"^LOAD (/\S+\.o)$", text, re.M)
    return sorted({os.path.normpath(p) for p in archives + objects})


def owning_package(path):
    result = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True, check=True)
    package = result.stdout.split(":", 1)[0]
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}\n", package], capture_output=True, text=True,
                             check=True).stdout.split()[0]
    return package, version


def notice_sections(text):
    """{heading: body} of THIRD-PARTY-NOTICES.txt."""
    parts = re.split(r"\n\n\n(?=.+\n-+\n)", text)
    return {part.split("\n", 1)[0]: part.split("\n", 2)[2] for part in parts[1:]}


def test_notices_name_every_file_each_program_linked_with_its_package_and_licence(unpacked):
    data = (unpacked / "THIRD-PARTY-NOTICES.txt").read_bytes()
    assert data.count(b"\n") == data.count(b"\r\n") > 0
    text = data.decode("utf-8").replace("\r\n", "\n")
    assert text.startswith(f"Third-party notices -- Brevant utilities {VERSION}\n")
    sections = notice_sections(text)
    holds = dict(re.findall(r"^  (\S+\.exe) +(.+)$", sections["What each program holds"], re.M))
    assert list(holds) == PROGRAMS   # in the order of the ZIP's listing: by name, whatever the letter case
    for program in PROGRAMS:
        map_path = next(os.path.join(d, program + ".map") for d in MAP_DIRS
                        if os.path.isfile(os.path.join(d, program + ".map")))
        linked = linked_static_files(map_path)
        assert linked, program
        for path in linked:
            package, version = owning_package(path)
            # The component whose section names the file and the package that supplied it.
            named = [name for name, body in sections.items()
                     if re.search(rf"^Linked in:(.|\n)*?\b{re.escape(os.path.basename(path))}\b", body, re.M)
                     and re.search(rf"\b{re.escape(package)} {re.escape(version)}\b", " ".join(body.split()))]
            assert named and any(n in holds[program].split(", ") for n in named), f"{program}: {path} ({package})"
    # winpthreads' copyright and permission notice, and the GCC runtime library exception.
    copyright_file = next(body for name, body in sections.items() if name.startswith("The MinGW-w64 copyright file"))
    assert re.search(r"Files: mingw-w64-libraries/winpthreads/\*\nCopyright: .+\nLicense: expat", copyright_file)
    assert "Permission is hereby granted, free of charge" in copyright_file
    assert "GCC RUNTIME LIBRARY EXCEPTION" in sections["GCC runtime libraries"]
    assert "1. Grant of Additional Permission." in sections["GCC runtime libraries"]


def test_winpthreads_is_noticed_where_the_images_carry_it(unpacked):
    text = (unpacked / "THIRD-PARTY-NOTICES.txt").read_bytes().decode("utf-8").replace("\r\n", "\n")
    holds = dict(re.findall(r"^  (\S+\.exe) +(.+)$", text, re.M))
    carries = {name for name in PROGRAMS if b"winpthreads" in (unpacked / name).read_bytes()}
    assert carries and {name for name in PROGRAMS if "winpthreads" in holds[name]} == carries


def test_a_library_no_component_claims_stops_the_release(tmp_path):
    import sys
    sys.path.insert(0, os.path.join(ROOT, "release"))
    import notices
    link_map = tmp_path / "x.exe.map"
    link_map.write_text("Archive member included to satisfy reference by file (symbol)\n\n"
                        "/usr/lib/gcc/x86_64-w64-mingw32/12-posix/libquadmath.a(printf.o)\n"
                        "                              main.o (quadmath_snprintf)\n")
    with pytest.raises(SystemExit, match="libquadmath.a was linked in, and no component"):
        notices.windows_notices(VERSION, {"x.exe": str(link_map)})
