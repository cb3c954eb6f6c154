"""Makes the Debian package of Ostrel for Linux, reproducibly.

usage: make_deb.py OSTREL NOTICES VERSION OUT_DIR

Writes OUT_DIR/brevant-ostrel_DEBVERSION_ARCH.deb (DEBVERSION from the top
entry of debian/changelog, whose upstream part must be VERSION) with
  /usr/bin/ostrel                                   OSTREL
  /usr/share/man/man1/ostrel.1.gz                   ostrel.1, @VERSION@ and its sections of
                                                    the user guide (as roff) filled in
  /usr/share/doc/brevant-ostrel/README              README.txt, filled in as pack.py fills it
  /usr/share/doc/brevant-ostrel/copyright           Debian's machine-readable form: LICENSE,
                                                    and NOTICES (release/notices.py --linux)
  /usr/share/doc/brevant-ostrel/changelog.Debian.gz debian/changelog
  /usr/share/lintian/overrides/brevant-ostrel       debian/lintian-overrides
and a control file from debian/control.in: Depends as dpkg-shlibdeps finds
them, Installed-Size as dpkg-gencontrol counts it. The same inputs give the
same bytes: every time stamp SOURCE_DATE_EPOCH (as pack.py takes it), owner
and group root, fixed modes, gzip without name or time, and dpkg-deb's
compressor on one thread.
"""
import hashlib
import io
import os
import re
import subprocess
import sys
import tempfile

from pack import epoch, guide, gzipped

HERE = os.path.dirname(os.path.abspath(__file__))
DEBIAN = os.path.join(HERE, "debian")
ROOT = os.path.join(HERE, os.pardir, os.pardir)
PACKAGE = "brevant-ostrel"
DOC = f"usr/share/doc/{PACKAGE}"


def read(path, mode="r"):
    with open(path, mode, **({} if "b" in mode else {"encoding": "utf-8"})) as f:
        return f.read()


def changelog_version(path):
    return subprocess.run(["dpkg-parsechangelog", "-l", path, "-S", "Version"], capture_output=True, text=True,
                          check=True).stdout.strip()


def dep5_text(text):
    """A text as the continuation lines of a Debian control field."""
    return "\n".join(f" {line}" if line.strip() else " ." for line in text.rstrip("\n").split("\n"))


def copyright_file(notices):
    licence = read(os.path.join(ROOT, "LICENSE"))
    holder = re.search(r"^Copyright \(c\) (.+)$", licence, re.M).group(1)
    terms = licence[licence.index("Permission is hereby granted"):]
    return (
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: brevant-ostrel\n"
        "Upstream-Contact: Brevant <utilities@brevant.example>\n"
        "Source: https://brevant.example/utilities\n"
        "Comment: /usr/bin/ostrel also holds start-up code of GCC and of the GNU C\n"
        " Library, which the linker puts into every program it links; the notices\n"
        " of those parts follow.\n .\n"
        f"{dep5_text(notices)}\n"
        "\n"
        "Files: *\n"
        f"Copyright: {holder}\n"
        "License: Expat\n"
        "\n"
        "License: Expat\n"
        " The MIT License, as LICENSE of the sources states it:\n .\n"
        f"{dep5_text(terms)}\n")


def shlib_depends(work, staged_program):
    """Depends, as dpkg-shlibdeps finds them for the program staged at
    debian/PACKAGE/usr/bin (where it expects a package's files)."""
    os.makedirs(os.path.join(work, "debian"), exist_ok=True)
    with open(os.path.join(work, "debian", "control"), "w", encoding="utf-8") as f:
        f.write(f"Source: {PACKAGE}\n\nPackage: {PACKAGE}\nArchitecture: any\n")
    result = subprocess.run(["dpkg-shlibdeps", "-O", f"-e{os.path.relpath(staged_program, work)}"], cwd=work,
                            capture_output=True, text=True, check=True)
    sys.stderr.write(result.stderr)
    return re.fullmatch(r"shlibs:Depends=(.+)\n", result.stdout).group(1)


def installed_size(root):
    """KiB, as dpkg-gencontrol counts: each file's size rounded up to a whole
    KiB, and one for each folder."""
    total = 0
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [s for s in subfolders if s != "DEBIAN"]
        total += 1
        total += sum((os.path.getsize(os.path.join(folder, name)) + 1023) // 1024 for name in files)
    return total


def make(ostrel, notices_path, version, out_dir, mtime):
    deb_version = changelog_version(os.path.join(DEBIAN, "changelog"))
    if deb_version.rsplit("-", 1)[0] != version:
        sys.exit(f"make_deb: debian/changelog is at {deb_version}, the sources at {version}")
    architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                                  check=True).stdout.strip()
    files = {   # path in the package: (mode, bytes)
        "usr/bin/ostrel": (0o755, read(ostrel, "rb")),
        "usr/share/man/man1/ostrel.1.gz":
            (0o644, gzipped(guide.fill(read(os.path.join(HERE, "ostrel.1")), roff=True)
                           .replace("@VERSION@", version).encode())),
        f"{DOC}/README": (0o644, guide.fill(read(os.path.join(HERE, "README.txt")))
                          .replace("@VERSION@", version).encode()),
        f"{DOC}/copyright": (0o644, copyright_file(read(notices_path)).encode()),
        f"{DOC}/changelog.Debian.gz": (0o644, gzipped(read(os.path.join(DEBIAN, "changelog"), "rb"))),
        f"usr/share/lintian/overrides/{PACKAGE}": (0o644, read(os.path.join(DEBIAN, "lintian-overrides"), "rb")),
    }
    with tempfile.TemporaryDirectory(prefix="make_deb-") as work:
        root = os.path.join(work, "debian", PACKAGE)
        for name, (mode, data) in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, mode)
        control_dir = os.path.join(root, "DEBIAN")
        os.mkdir(control_dir)
        md5sums = "".join(f"{hashlib.md5(data).hexdigest()}  {name}\n" for name, (_, data) in sorted(files.items()))
        control = read(os.path.join(DEBIAN, "control.in"))
        for key, value in {"DEB_VERSION": deb_version, "ARCHITECTURE": architecture,
                           "INSTALLED_SIZE": str(installed_size(root)),
                           "DEPENDS": shlib_depends(work, os.path.join(root, "usr/bin/ostrel"))}.items():
            control = control.replace(f"@{key}@", value)
        for name, text in (("control", control), ("md5sums", md5sums)):
            with open(os.path.join(control_dir, name), "w", encoding="utf-8") as f:
                f.write(text)
            os.chmod(os.path.join(control_dir, name), 0o644)
        for folder, subfolders, names in os.walk(root):
            os.chmod(folder, 0o755)
            for name in names:
                os.utime(os.path.join(folder, name), (mtime, mtime))
        for folder, _, _ in sorted(os.walk(root), reverse=True):   # a folder's time after its files'
            os.utime(folder, (mtime, mtime))
        path = os.path.join(out_dir, f"{PACKAGE}_{deb_version}_{architecture}.deb")
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(mtime))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--threads-max=1", "--build", root, path],
                       env=env, check=True, stdout=subprocess.DEVNULL)
    return path


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    ostrel, notices, version, out_dir = argv[1:]
    print(make(ostrel, notices, version, out_dir, epoch(HERE)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
