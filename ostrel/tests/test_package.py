"""Ostrel for Linux as its users get it: the Debian package in dist/ beside the
tarball, made by ./build.sh from the same program.

Everywhere: the package's files (exactly those, owned by root, with fixed
modes and the release's time), its control fields, the same bytes again, the
manual page rendered and linted, lintian with no error and no warning.
Only on a throw-away system (BREVANT_THROWAWAY_SYSTEM=1, which the CI script
of a fresh root sets) is it installed and removed with README.md's own
commands, run from PATH and found by man in between; anywhere else nothing
is installed.
"""
import gzip
import os
import re
import shutil
import subprocess
import tarfile
import time

import pytest

import documents

DIST = os.environ["DIST_DIR"]
VERSION = os.environ["BUNDLE_VERSION"]
OSTREL = os.environ["OSTREL_LINUX_EXE"]
NOTICES = os.environ["LINUX_NOTICES"]
LINK_MAP = os.environ["LINUX_LINK_MAP"]   # the map of the link that made OSTREL
HERE = os.path.dirname(os.path.abspath(__file__))
LINUX = os.path.join(HERE, os.pardir, "linux")
ROOT = os.path.join(HERE, os.pardir, os.pardir)
PACKAGE = "brevant-ostrel"
DEB_VERSION = f"{VERSION}-1"
ARCHITECTURE = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                              check=True).stdout.strip()
DEB = os.path.join(DIST, f"{PACKAGE}_{DEB_VERSION}_{ARCHITECTURE}.deb")
TARBALL = os.path.join(DIST, f"brevant-ostrel-{VERSION}-linux-x86_64.tar.gz")
DOC = f"usr/share/doc/{PACKAGE}"
MAN_PAGE = "usr/share/man/man1/ostrel.1.gz"
FILES = {"usr/bin/ostrel": 0o755, MAN_PAGE: 0o644, f"{DOC}/README": 0o644, f"{DOC}/copyright": 0o644,
         f"{DOC}/changelog.Debian.gz": 0o644, f"usr/share/lintian/overrides/{PACKAGE}": 0o644}
THROWAWAY = os.environ.get("BREVANT_THROWAWAY_SYSTEM") == "1"


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, **options)


def tarball_members():
    with tarfile.open(TARBALL) as archive:
        return {m.name.split("/", 1)[1] if "/" in m.name else "": (m, archive.extractfile(m).read() if m.isfile()
                                                                      else None)
                for m in archive.getmembers()}


@pytest.fixture(scope="module")
def unpacked(tmp_path_factory):
    folder = tmp_path_factory.mktemp("unpacked")
    subprocess.run(["dpkg-deb", "-x", DEB, str(folder)], check=True)
    return folder


@pytest.fixture(scope="module")
def man_page(unpacked, tmp_path_factory):
    page = tmp_path_factory.mktemp("man") / "ostrel.1"
    page.write_bytes(gzip.decompress((unpacked / MAN_PAGE).read_bytes()))
    return page


def test_the_package_holds_exactly_its_files_owned_by_root_at_the_release_time():
    listing = run("dpkg-deb", "-c", DEB, check=True).stdout
    entries = [line.split(maxsplit=5) for line in listing.splitlines()]
    release_time = tarball_members()["ostrel"][0].mtime
    files = {e[5][2:]: e for e in entries if e[0].startswith("-")}
    folders = {e[5][2:].rstrip("/") for e in entries if e[0].startswith("d")}
    assert {name: int(oct_mode(e[0]), 8) for name, e in files.items()} == FILES
    # The folders are those of the files, and nothing else is there (no link, no device).
    assert folders == {""} | {"/".join(name.split("/")[:i]) for name in FILES for i in range(1, name.count("/") + 1)}
    assert len(entries) == len(files) + len(folders)
    assert {e[1] for e in entries} == {"root/root"}
    assert {tuple(e[3:5]) for e in entries} == {tuple(utc(release_time))}
    assert {e[0] for e in entries if e[0].startswith("d")} == {"drwxr-xr-x"}


def oct_mode(text):
    """'-rwxr-xr-x' as '755'."""
    bits = "".join("0" if c == "-" else "1" for c in text[1:])
    return "".join(str(int(bits[i:i + 3], 2)) for i in (0, 3, 6))


def utc(epoch):
    return time.strftime("%Y-%m-%d %H:%M", time.gmtime(epoch)).split()


def control_fields():
    text = run("dpkg-deb", "-f", DEB, check=True).stdout
    return dict(re.findall(r"^(\S+): (.*(?:\n .*)*)$", text, re.M))


def test_control_fields_as_policy_asks():
    fields = control_fields()
    assert list(fields) == ["Package", "Version", "Architecture", "Maintainer", "Installed-Size", "Depends",
                            "Section", "Priority", "Homepage", "Description"]
    assert (fields["Package"], fields["Version"], fields["Architecture"]) == (PACKAGE, DEB_VERSION, ARCHITECTURE)
    assert re.fullmatch(r"[^<>]+ <[^@\s]+@[^@\s]+\.[a-z]+>", fields["Maintainer"])
    assert (fields["Section"], fields["Priority"]) == ("utils", "optional")
    assert fields["Homepage"].startswith("https://")
    synopsis, *body = fields["Description"].split("\n")
    assert synopsis == "report the version resources of Windows executable files"
    assert body and all(line.startswith(" ") and len(line) <= 80 for line in body)


def test_depends_are_what_dpkg_shlibdeps_finds_and_installed_size_is_the_files(tmp_path, unpacked):
    (tmp_path / "debian").mkdir()
    (tmp_path / "debian" / "control").write_text(f"Source: {PACKAGE}\n\nPackage: {PACKAGE}\nArchitecture: any\n")
    staged = tmp_path / "debian" / PACKAGE / "usr" / "bin"
    staged.mkdir(parents=True)
    shutil.copy(OSTREL, staged / "ostrel")
    found = run("dpkg-shlibdeps", "-O", f"-edebian/{PACKAGE}/usr/bin/ostrel", cwd=tmp_path, check=True).stdout
    fields = control_fields()
    assert f"shlibs:Depends={fields['Depends']}\n" == found
    # The C library alone: the C++ library and GCC's support code are linked in.
    assert {name.split(" ")[0] for name in fields["Depends"].split(", ")} == {"libc6"}
    kib = sum(-(-os.path.getsize(os.path.join(folder, name)) // 1024) for folder, _, names in os.walk(unpacked)
              for name in names) + sum(1 for _ in os.walk(unpacked))
    assert int(fields["Installed-Size"]) == kib


def test_the_package_ships_the_program_readme_and_notices_of_the_tarball(unpacked):
    members = tarball_members()
    with open(OSTREL, "rb") as f:
        built = f.read()
    with open(os.path.join(DIST, "linux", "ostrel"), "rb") as f:
        staged = f.read()
    assert (unpacked / "usr/bin/ostrel").read_bytes() == members["ostrel"][1] == staged == built
    assert (unpacked / DOC / "README").read_bytes() == members["README.txt"][1]
    readme = members["README.txt"][1].decode("utf-8")
    assert readme.startswith(f"Ostrel for Linux -- Brevant utilities {VERSION}\n")
    with open(NOTICES, "rb") as f:
        assert members["THIRD-PARTY-NOTICES.txt"][1] == f.read()


def test_copyright_is_machine_readable_mit_of_brevant_with_the_linked_notices(unpacked):
    text = (unpacked / DOC / "copyright").read_text(encoding="utf-8")
    paragraphs = [dict(re.findall(r"^(\S+): ?(.*(?:\n .*)*)$", p, re.M)) for p in text.strip().split("\n\n")]
    header, files, licence = paragraphs
    assert header["Format"] == "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    assert header["Upstream-Name"] == PACKAGE
    assert (files["Files"], files["Copyright"], files["License"]) == ("*", "2026 Brevant", "Expat")
    with open(os.path.join(ROOT, "LICENSE"), encoding="utf-8") as f:
        terms = f.read().split("\n\n", 2)[2]
    assert "\n".join(l[1:] if l != " ." else "" for l in licence["License"].split("\n")[3:]) == terms.rstrip("\n")
    with open(NOTICES, encoding="utf-8") as f:
        notices = f.read()
    comment = "\n".join(l[1:] if l != " ." else "" for l in header["Comment"].split("\n")[1:])
    assert notices.rstrip("\n") in comment
    for line in text.split("\n"):   # every continuation line starts with a blank
        assert line == "" or re.match(r"^(\S+:| )", line), line


def test_the_notices_name_what_the_link_took_in_and_the_libraries_the_program_needs():
    with open(LINK_MAP, encoding="utf-8", errors="replace") as f:
        link = f.read()
    taken = {os.path.basename(path) for path in re.findall(r"^(/[^\s(]+\.a)\(", link, re.M) +
             re.findall(r"^LOAD (/\S+\.o)$", link, re.M)}
    with open(NOTICES, encoding="utf-8") as f:
        notices = f.read()
    named = {name for paragraph in re.findall(r"^Linked in: (.+?)\nFrom the Debian packages:", notices, re.M | re.S)
             for name in " ".join(paragraph.split()).split(", ")}
    assert named == taken
    # The C++ library ships inside the program, under GCC's runtime library exception.
    assert "libstdc++.a" in taken
    assert "GCC RUNTIME LIBRARY EXCEPTION" in notices and "1. Grant of Additional Permission." in notices
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", run("readelf", "-d", OSTREL, check=True).stdout)
    assert not [library for library in needed if library.startswith(("libstdc++", "libgcc_s"))]
    introduction = " ".join(notices.split("\n\n")[1].split())
    assert f"the system's libraries: {', '.join(sorted(needed))}." in introduction


def test_changelog_and_manual_page_are_gzipped_without_name_or_time_at_best_compression(unpacked):
    for name in (MAN_PAGE, f"{DOC}/changelog.Debian.gz"):
        data = (unpacked / name).read_bytes()
        assert data[:3] == b"\x1f\x8b\x08" and data[3] & 0x08 == 0 and data[4:8] == b"\0\0\0\0", name
        assert data[8] == 2, name   # XFL: maximum compression
    changelog = gzip.decompress((unpacked / DOC / "changelog.Debian.gz").read_bytes()).decode("utf-8")
    assert changelog.startswith(f"{PACKAGE} ({DEB_VERSION}) ")
    with open(os.path.join(LINUX, "debian", "changelog"), encoding="utf-8") as f:
        assert changelog == f.read()


SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES", "NOTES",
            "EXAMPLES", "SEE ALSO"]


def test_manual_page_has_its_sections_and_lints_clean(man_page):
    source = man_page.read_text(encoding="utf-8")
    assert re.findall(r"^\.SH (.+)$", source, re.M) == SECTIONS
    assert f'"Brevant utilities {VERSION}"' in source and "@VERSION@" not in source
    groff = run("groff", "-ww", "-z", "-man", str(man_page))
    assert (groff.returncode, groff.stderr) == (0, "")
    mandoc = run("mandoc", "-T", "lint", "-W", "warning", str(man_page))
    assert (mandoc.returncode, mandoc.stdout, mandoc.stderr) == (0, "", "")
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    man = run("man", "--warnings", "-E", "UTF-8", "-l", str(man_page), env=env)
    assert (man.returncode, man.stderr) == (0, "")
    # Read as words: where a line breaks, and how wide the justified blanks
    # are, is groff's (1.22 on Debian 12 and 1.23 on Debian 13 break differently).
    shown = " ".join(man.stdout.split())
    assert "ostrel - report the version resource of Windows executable files" in shown
    assert "-bit Console Application Extension" in shown and '"64-bit Extension"' in shown


def test_manual_page_lists_every_exit_status_and_tz(man_page):
    source = man_page.read_text(encoding="utf-8")
    status = source.split(".SH EXIT STATUS\n", 1)[1].split("\n.SH ", 1)[0]
    assert re.findall(r"^\.B (\d)$", status, re.M) == ["0", "1", "2", "3"]
    environment = source.split(".SH ENVIRONMENT\n", 1)[1].split("\n.SH ", 1)[0]
    assert re.findall(r"^\.B (\w+)$", environment, re.M) == ["TZ"]


def lintian_tags(path):
    result = run("lintian", "--display-info", "--show-overrides", path)
    assert result.returncode in (0, 1), result.stderr   # 1: tags at or above --fail-on
    return re.findall(rf"^([A-Z]): {PACKAGE}(?: \w+)?: (\S+)", result.stdout, re.M)


def test_lintian_reports_no_error_and_no_warning():
    tags = lintian_tags(DEB)
    assert [(level, tag) for level, tag in tags if level in "EW"] == []
    # Each override names a tag that is there, with its reason above it.
    with open(os.path.join(LINUX, "debian", "lintian-overrides"), encoding="utf-8") as f:
        overrides = f.read()
    overridden = re.findall(rf"^{PACKAGE}: (\S+)", overrides, re.M)
    assert overridden == ["initial-upload-closes-no-bugs"]
    assert [tag for level, tag in tags if level == "O"] == overridden
    for tag in overridden:
        assert re.search(rf"^# .+\n{PACKAGE}: {tag}", overrides, re.M), tag


def make_deb(out_dir, epoch):
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
    result = run("/usr/bin/python3", os.path.join(LINUX, "make_deb.py"), OSTREL, NOTICES, VERSION, str(out_dir),
                 env=env, check=True)
    return result.stdout.strip()


def test_the_same_inputs_give_the_same_package(tmp_path):
    first, second, other = (tmp_path / name for name in ("first", "second", "other"))
    for folder in (first, second, other):
        folder.mkdir()
    path = make_deb(first, 1767225600)
    os.utime(OSTREL)   # a newer program file of the same bytes changes nothing
    with open(path, "rb") as a, open(make_deb(second, 1767225600), "rb") as b:
        data = a.read()
        assert data == b.read()
    with open(make_deb(other, 1767225601), "rb") as c:
        assert c.read() != data   # the epoch is the package's only time


def installed_status():
    result = run("dpkg-query", "-W", "-f=${db:Status-Status}", PACKAGE)
    return result.stdout if result.returncode == 0 else "not-installed"


@pytest.mark.skipif(not THROWAWAY, reason="not a throw-away system (BREVANT_THROWAWAY_SYSTEM=1): nothing is "
                                          "installed here; the package is checked with dpkg-deb instead")
def test_installed_it_runs_from_path_man_finds_its_page_and_removal_leaves_nothing(tmp_path):
    assert installed_status() == "not-installed"
    listed = ["/" + name for name in FILES]
    install, remove = documents.readme_install_commands()
    assert install == f"sudo apt install ./dist/{os.path.basename(DEB)}"
    assert os.path.samefile(os.path.join(documents.ROOT, "dist"), DIST)
    # As a user types them, from the checkout, answering apt's question to remove.
    installed = run("sh", "-c", documents.as_root(install), cwd=documents.ROOT)
    try:
        assert installed.returncode == 0, installed.stdout + installed.stderr
        assert installed_status() == "installed"
        path = shutil.which("ostrel", path=os.environ.get("PATH", os.defpath) + ":/usr/bin")
        assert path == "/usr/bin/ostrel"
        env = dict(os.environ, TZ="UTC", PATH="/usr/bin:/bin")
        shown = run("ostrel", "--help", env=env)
        assert (shown.returncode, shown.stdout) == (1, "") and "Brevant -- version" in shown.stderr
        fixture = tmp_path / "notes.txt"
        fixture.write_text("hello\n")
        report = run("ostrel", "notes.txt", cwd=tmp_path, env=env)
        assert (report.returncode, report.stderr) == (0, "")
        assert report.stdout.startswith('\nFile Information for "notes.txt":\n\n  Type               : TXT File\n')
        found = run("man", "-w", "ostrel", env=env)
        assert found.stdout.strip() == "/usr/share/man/man1/ostrel.1.gz"
        assert run("man", "--warnings", "ostrel", env=dict(env, MANPAGER="cat", MANWIDTH="80")).stderr == ""
    finally:
        removed = subprocess.run(["sh", "-c", documents.as_root(remove)], cwd=documents.ROOT, input="Y\n",
                                 capture_output=True, text=True)
    assert removed.returncode == 0, removed.stdout + removed.stderr
    assert installed_status() == "not-installed"
    assert [name for name in listed if os.path.lexists(name)] == []
    assert not os.path.lexists(f"/usr/share/doc/{PACKAGE}")
