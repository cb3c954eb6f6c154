"""Checks that a program's tested image is the one shipped: the same bytes in
dist/, in the release ZIP, and in the sums of both.

usage: check_shipped.py PROGRAM.exe DIST_DIR ZIP
"""
import hashlib
import os
import sys
import zipfile


def sums(text):
    """{name: sum} of lines as `sha256sum` writes them (binary or text mode)."""
    found = {}
    for line in text.splitlines():
        digest, name = line.split(maxsplit=1)
        found[name.lstrip("*")] = digest
    return found


def check(exe, dist, zip_path):
    name = os.path.basename(exe)
    with open(exe, "rb") as f:
        image = f.read()
    digest = hashlib.sha256(image).hexdigest()
    problems = []
    try:
        with open(os.path.join(dist, name), "rb") as f:
            if f.read() != image:
                problems.append(f"dist/{name} differs from the tested image")
        with open(os.path.join(dist, "SHA256SUMS"), encoding="ascii") as f:
            if sums(f.read()).get(name) != digest:
                problems.append(f"dist/SHA256SUMS has no matching line for {name}")
        with zipfile.ZipFile(zip_path) as archive:
            if archive.read(name) != image:
                problems.append(f"{name} in the ZIP differs from the tested image")
            if sums(archive.read("SHA256SUMS").decode("ascii")).get(name) != digest:
                problems.append(f"the ZIP's SHA256SUMS has no matching line for {name}")
    except (OSError, KeyError, zipfile.BadZipFile) as e:
        problems.append(f"not staged as shipped ({e}): run ./build.sh")
    return problems


def main():
    exe, dist, zip_path = sys.argv[1:4]
    problems = check(exe, dist, zip_path)
    for problem in problems:
        print(f"{exe}: {problem}")
    if not problems:
        print(f"{exe}: the very bytes of dist/ and the ZIP")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
