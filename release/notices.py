"""The third-party notices of what the linker put into the shipped programs.

Each program's link writes a map (-Wl,-Map); from it come the objects and
archive members that the link took, each file's Debian package (dpkg-query -S)
and that package's version, and the licence texts from the packages' own
copyright files in /usr/share/doc. A file that no component here claims stops
the release: a new library cannot ship without its notice.

usage: notices.py MAP...                        the components each map's link took
       notices.py --linux VERSION MAP PROGRAM    the notices of Ostrel for Linux
"""
import os
import re
import subprocess
import sys
import textwrap
from dataclasses import dataclass


@dataclass(frozen=True)
class Component:
    name: str
    matches: object      # (path) -> bool
    about: str


def _named(pattern):
    return lambda path: re.fullmatch(pattern, os.path.basename(path)) is not None


# The first that claims a file is its component.
COMPONENTS = [
    Component("winpthreads", _named(r"lib(win)?pthread\.a"),
              "MinGW-w64's POSIX threads library, which GCC's runtime uses for its threads and locks. "
              "Licence: the Expat (MIT) licence of its files 'mingw-w64-libraries/winpthreads/*', with the "
              "other paragraphs naming winpthreads, in the MinGW-w64 copyright file below."),
    Component("GCC runtime libraries", _named(r"(libgcc|libgcc_eh|libssp|libssp_nonshared|libstdc\+\+|libsupc\+\+)\.a|crt(begin|end)[ST]?\.o"),
              "GCC's support code (libgcc, and for C++ programs libstdc++): the GNU General Public License, "
              "version 3 or later, with the GCC Runtime Library Exception 3.1, which lets a program compiled "
              "with GCC carry this code under terms of its own choice. The exception follows."),
    Component("GNU C Library start-up files", _named(r"S?crt1\.o|crti\.o|crtn\.o|libc_nonshared\.a"),
              "The GNU C Library's start-up code: the GNU Lesser General Public License, version 2.1 or "
              "later; its start-up files add the Free Software Foundation's unlimited permission to link "
              "them into any program and to distribute that program without restriction from their use. "
              "The library's copyright notice follows."),
    Component("MinGW-w64 runtime", lambda path: re.search(r"^/usr/[^/]+-w64-mingw32/lib/", path) is not None,
              "MinGW-w64's C runtime start-up code, its additions to the system's C library (libmingwex) "
              "and the import libraries of Windows' DLLs. Licence: the MinGW-w64 project's terms (chiefly "
              "the Zope Public License 2.1 and public domain), in the MinGW-w64 copyright file below."),
]


def _read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def linked_files(map_text):
    """(static, shared): the absolute paths of the objects and archives whose
    code the link took, and of the shared libraries it linked against. Our
    own objects are named relative to the build tree and are left out."""
    static, shared = set(), set()
    for archive in re.findall(r"^(/[^\s(]+\.a)\(", map_text, re.M):
        static.add(os.path.normpath(archive))
    for loaded in re.findall(r"^LOAD (/\S+)$", map_text, re.M):
        path = os.path.normpath(loaded)
        if path.endswith(".o"):
            static.add(path)
        elif re.search(r"\.so(\.\d+)*$", path):
            shared.add(path)
    return sorted(static), sorted(shared)


def component_of(path):
    for component in COMPONENTS:
        if component.matches(path):
            return component
    raise SystemExit(f"notices: {path} was linked in, and no component of release/notices.py claims it")


def package_of(path):
    """The Debian package that installed path (without its architecture)."""
    # With /lib a link to /usr/lib, dpkg knows a file under the name its package used.
    merged = path[4:] if path.startswith("/usr/") else "/usr" + path
    for candidate in dict.fromkeys([path, os.path.realpath(path), merged]):
        result = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if result.returncode == 0:
            return result.stdout.split(":", 1)[0].split(",")[0].strip()
    raise SystemExit(f"notices: no Debian package holds {path}")


def package_version(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}\n", package], capture_output=True, text=True,
                            check=True)
    return sorted(set(result.stdout.split()))[0]


def components_linked(map_paths):
    """{component name: {"files": {basename}, "packages": {package: version}, "programs": {program}}}
    for {program: map path}."""
    found = {}
    for program, map_path in map_paths.items():
        static, _ = linked_files(_read(map_path))
        for path in static:
            entry = found.setdefault(component_of(path).name, {"files": set(), "packages": {}, "programs": set()})
            entry["files"].add(os.path.basename(path))
            package = package_of(path)
            entry["packages"][package] = package_version(package)
            entry["programs"].add(program)
    return found


def needed_libraries(binary):
    """{library: package} of the shared libraries an ELF program needs, found
    where this machine's dynamic linker looks (its multiarch folder)."""
    dynamic = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True, check=True).stdout
    triplet = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True, text=True,
                             check=True).stdout.strip()
    found = {}
    for library in re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic):
        found[library] = package_of(f"/lib/{triplet}/{library}")
    return found


def copyright_file(package):
    path = f"/usr/share/doc/{package}/copyright"
    if not os.path.isfile(path):
        raise SystemExit(f"notices: {path} is missing (is /usr/share/doc excluded from installs?)")
    return _read(path)


def excerpt(text, first, last_paragraph):
    """From the line that is first to the end of the paragraph that begins
    with last_paragraph; the whole text when either is not there."""
    start = text.find(first)
    end = text.find(last_paragraph, start)
    if start < 0 or end < 0:
        return text
    stop = text.find("\n\n", end)
    return text[start:stop if stop >= 0 else len(text)].rstrip() + "\n"


def dep5_licence(text, pattern):
    """The stand-alone License paragraph of a machine-readable copyright
    file whose name matches pattern, as plain text; None if there is none."""
    for paragraph in text.split("\n\n"):
        match = re.match(r"License: (\S+)\n((?: .*\n?)+)", paragraph.strip("\n") + "\n")
        if match and re.search(pattern, match.group(1)):
            body = "\n".join("" if line == " ." else line[1:] for line in match.group(2).rstrip("\n").split("\n"))
            return f"License: {match.group(1)}\n\n{body}\n"
    return None


def glibc_startup_licence(text):
    """The C library's terms for its start-up files: in a machine-readable
    copyright file its LGPL with the link exception; in the older free form,
    the paragraph on most of the library."""
    if text.startswith("Format:"):
        return dep5_licence(text, r"^LGPL-2\.1\+-with-link-exception$") or dep5_licence(text, r"^LGPL-2\.1\+$") or text
    return excerpt(text, "* Most of the GNU C library", "  On Debian systems")


def licence_text(name, packages):
    """The licence text of a component, from its packages' copyright files."""
    texts = []
    for package in sorted(packages):
        text = copyright_file(package)
        if name == "GCC runtime libraries":
            text = excerpt(text, "GCC RUNTIME LIBRARY EXCEPTION", "The availability of this Exception")
        elif name == "GNU C Library start-up files":
            text = glibc_startup_licence(text)
        if text not in texts:
            texts.append(text)
    return texts


def fill(text, width):
    return textwrap.fill(text, width, break_on_hyphens=False, break_long_words=False)


def heading(text, underline="-"):
    return f"{text}\n{underline * len(text)}\n"


def render(title, introduction, found, programs):
    """The notices: which program holds what, then each component, then the
    full copyright files that components refer to."""
    out = [heading(title, "="), fill(" ".join(introduction.split()), 76), ""]
    if programs:
        out += ["", heading("What each program holds").rstrip()]
        width = max(len(p) for p in programs)
        for program in programs:
            names = sorted(n for n, e in found.items() if program in e["programs"])
            out.append(f"  {program:<{width}}  {', '.join(names)}")
    full_files = {}
    for name in sorted(found):
        entry = found[name]
        component = next(c for c in COMPONENTS if c.name == name)
        width = max(len(p) for p in entry["packages"])
        packages = [f"  {p:<{width}}  {v}" for p, v in sorted(entry["packages"].items())]
        out += ["", "", heading(name) + fill(f"Linked in: {', '.join(sorted(entry['files']))}", 76),
                "From the Debian packages:", *packages, "", fill(component.about, 76)]
        if name in ("winpthreads", "MinGW-w64 runtime"):
            for package in entry["packages"]:
                full_files.setdefault(package, entry["packages"][package])
        else:
            for text in licence_text(name, entry["packages"]):
                out += ["", text.rstrip()]
    if full_files:
        texts = {}
        for package, version in sorted(full_files.items()):
            texts.setdefault(copyright_file(package), []).append(f"{package} {version}")
        for text, owners in texts.items():
            out += ["", "", heading(f"The MinGW-w64 copyright file (Debian's, of {' and '.join(owners)})"),
                    text.rstrip()]
    return "\n".join(out).rstrip() + "\n"


WINDOWS_INTRODUCTION = """\
The programs are our own code (LICENSE.txt), linked statically, as every
program built with MinGW-w64 is, with parts of the components below. Their
names, the files the linker took from each, the Debian packages (and
versions) that supplied those files, and their licence texts follow."""

LINUX_INTRODUCTION = """\
ostrel is our own code (MIT License), linked dynamically with the system's
libraries: {shared}. Those are not part of it; the system installs them
({packages}). What the link put into the program itself follows: GCC's C++
library and support code, and start-up code, each with the Debian packages
that supplied it."""


def windows_notices(version, map_paths):
    found = components_linked(map_paths)
    return render(f"Third-party notices -- Brevant utilities {version}", WINDOWS_INTRODUCTION, found,
                  sorted(map_paths, key=str.lower))


def linux_notices(version, map_path, binary):
    found = components_linked({"ostrel": map_path})
    shared = needed_libraries(binary)
    introduction = LINUX_INTRODUCTION.format(shared=", ".join(sorted(shared)),
                                             packages=", ".join(sorted(set(shared.values()))))
    return render(f"Third-party notices -- Ostrel for Linux, Brevant utilities {version}", introduction, found, [])


def main(argv):
    if len(argv) < 2 or argv[1] == "--linux" and len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    if argv[1] == "--linux":
        sys.stdout.write(linux_notices(*argv[2:]))
        return 0
    for map_path in argv[1:]:
        for name, entry in sorted(components_linked({os.path.basename(map_path): map_path}).items()):
            print(f"{map_path}: {name}: {' '.join(sorted(entry['files']))}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
