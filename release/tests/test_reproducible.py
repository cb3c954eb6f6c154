"""The same sources give the same bytes: a copy of the source tree at another
absolute path, built into its own folder (`build.sh release`: only what the two
Windows trees ship, and Ostrel for Linux) with the same SOURCE_DATE_EPOCH, must
give every program, the ZIP, the Linux tarball, the Debian package and the
sums byte for byte as dist/ holds them; and no shipped image may name a folder
of either build.
"""
import hashlib
import os
import shutil
import subprocess

import pytest

SOURCE_ROOT = os.environ["SOURCE_ROOT"]
DIST = os.environ["DIST_DIR"]
WORK = os.environ["REPRODUCE_DIR"]
# Longer than the original's path too, so that a path that slipped in would
# also move everything after it.
COPY = os.path.join(WORK, "another-checkout-of-the-sources")
SKIPPED = {".git", "build", "dist", "__pycache__"}


def source_files(root):
    """The tree's files as they are now, committed or not: what git tracks or
    would track, or, outside git, everything but build output."""
    listing = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                             capture_output=True)
    if listing.returncode == 0:
        names = [n for n in listing.stdout.decode().split("\0") if n]
        return [n for n in names if os.path.isfile(os.path.join(root, n))]
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [s for s in subfolders if s not in SKIPPED]
        found += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return found


def path_forms(path):
    """The bytes a path would take in an image: with either slash, in UTF-8 and UTF-16LE."""
    forms = set()
    for text in {path, path.replace("/", "\\")}:
        forms.update({text.encode("utf-8"), text.encode("utf-16-le")})
    return forms


def digests(folder):
    result = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                result[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return result


@pytest.fixture(scope="module")
def copy_dist():
    shutil.rmtree(WORK, ignore_errors=True)
    for name in source_files(SOURCE_ROOT):
        target = os.path.join(COPY, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(SOURCE_ROOT, name), target)
    # Same epoch (the commit's), nothing else of the first build's environment.
    env = {key: value for key, value in os.environ.items() if not key.startswith(("WINE", "CMAKE", "CTEST"))}
    result = subprocess.run([os.path.join(COPY, "build.sh"), "release"], cwd=COPY, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert result.returncode == 0, result.stdout[-4000:]
    return os.path.join(COPY, "dist")


def test_copy_at_another_path_gives_the_same_bytes(copy_dist):
    first, second = digests(DIST), digests(copy_dist)
    assert sorted(first) == sorted(second)
    assert len([name for name in first if name.endswith((".exe", ".zip", ".tar.gz", ".deb"))]) == 8
    assert {name: d for name, d in second.items() if first[name] != d} == {}


def test_no_image_names_a_folder_of_either_build(copy_dist):
    folders = {SOURCE_ROOT, os.path.realpath(SOURCE_ROOT), COPY, os.path.realpath(COPY)}
    for dist in (DIST, copy_dist):
        for name in sorted(os.listdir(dist)):
            if not name.endswith(".exe"):
                continue
            with open(os.path.join(dist, name), "rb") as f:
                image = f.read()
            for folder in sorted(folders):
                for form in path_forms(folder):
                    assert form not in image, f"{dist}/{name} holds {folder}"
