"""Writes a small 64-bit image whose version block is close to the 64 KB a
block can hold (its lengths are 16-bit): one string table of many strings.
For bench/ostrel_system32.sh.

usage: python3 big_version.py OUTPUT
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "ostrel", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "ostrel", "fuzz"))
import make_seeds  # noqa: E402
from ostrel_formats import VAR_FILE_INFO, fixed_info, node, string, version_block  # noqa: E402

LIMIT = 65000


def big_block():
    strings, best = [], None
    while True:
        candidate = strings + [string(f"Key{len(strings):04d}", "v" * 100)]
        table = node("040904B0", children=candidate)
        block = version_block(fixed_info(1, 2, 3, 4), node("StringFileInfo", children=[table]), VAR_FILE_INFO)
        if len(block) > LIMIT:
            return best
        strings, best = candidate, block


if __name__ == "__main__":
    block = big_block()
    with open(sys.argv[1], "wb") as out:
        out.write(make_seeds.image(block=block))
    print(len(block))
