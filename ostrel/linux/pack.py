"""Packs Ostrel for Linux with its README into a reproducible archive.

usage: pack.py OSTREL README NOTICES VERSION OUT_DIR

Writes OUT_DIR/brevant-ostrel-VERSION-linux-x86_64.tar.gz holding one folder
of that name with README.txt (README, its @VERSION@ and its sections of the
user guide, docs/usage.md, filled in: release/guide.py), THIRD-PARTY-NOTICES.txt
(NOTICES: what the linker put into the program, release/notices.py --linux)
and ostrel. The same
inputs give the same bytes: members in a fixed order, owner and group 0 with
no names, every time stamp SOURCE_DATE_EPOCH (by default the commit's time,
outside git a fixed moment), and a gzip header without name or time.
"""
import gzip
import io
import os
import subprocess
import sys
import tarfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "release"))
import guide  # noqa: E402

FALLBACK_EPOCH = 1767225600   # 2026-01-01 00:00:00 UTC


def epoch(source_dir):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        return int(subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"], capture_output=True,
                                  text=True, check=True).stdout.strip())
    except (OSError, subprocess.CalledProcessError, ValueError):
        return FALLBACK_EPOCH


def member(name, mode, mtime, data=None):
    info = tarfile.TarInfo(name)
    info.mode, info.mtime = mode, mtime
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    if data is None:
        info.type = tarfile.DIRTYPE
    else:
        info.size = len(data)
    return info


def pack(ostrel, readme, notices, version, out_dir, mtime):
    folder = f"brevant-ostrel-{version}-linux-x86_64"
    with open(readme, encoding="utf-8") as f:
        readme_data = guide.fill(f.read()).replace("@VERSION@", version).encode("utf-8")
    with open(notices, "rb") as f:
        notices_data = f.read()
    with open(ostrel, "rb") as f:
        program = f.read()
    tar_bytes = io.BytesIO()
    with tarfile.open(fileobj=tar_bytes, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        tar.addfile(member(folder, 0o755, mtime))
        tar.addfile(member(f"{folder}/README.txt", 0o644, mtime, readme_data), io.BytesIO(readme_data))
        tar.addfile(member(f"{folder}/THIRD-PARTY-NOTICES.txt", 0o644, mtime, notices_data), io.BytesIO(notices_data))
        tar.addfile(member(f"{folder}/ostrel", 0o755, mtime, program), io.BytesIO(program))
    path = os.path.join(out_dir, folder + ".tar.gz")
    with open(path, "wb") as out:
        out.write(gzipped(tar_bytes.getvalue()))
    return path


def gzipped(data):
    """As `gzip -9n` writes it: no name, no time."""
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=out, mtime=0) as packed:
        packed.write(data)
    return out.getvalue()


def main(argv):
    if len(argv) != 6:
        sys.stderr.write(__doc__)
        return 2
    ostrel, readme, notices, version, out_dir = argv[1:]
    print(pack(ostrel, readme, notices, version, out_dir, epoch(os.path.dirname(os.path.abspath(__file__)))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
