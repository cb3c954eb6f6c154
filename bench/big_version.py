"""Writes a small 64-bit image whose version block is close to the 64 KB a
block can hold (its lengths are 16-bit): one string table of many strings.
For bench/ostrel_system32.sh.

usage: python3 big_version.py OUTPUT
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ostrel", "fuzz"))
import make_seeds  # noqa: E402

LIMIT = 65000


def big_block():
    strings = []
    while True:
        candidate = strings + [make_seeds.string(f"Key{len(strings):04d}", "v" * 100)]
        table = make_seeds.record("040904B0", children=candidate)
        block = make_seeds.version_info(make_seeds.fixed(0x00010002, 0x00030004),
                                        [make_seeds.record("StringFileInfo", children=[table]),
                                         make_seeds.var_file_info()])
        if len(block) > LIMIT:
            return best
        strings, best = candidate, block


if __name__ == "__main__":
    block = big_block()
    with open(sys.argv[1], "wb") as out:
        out.write(make_seeds.image(block=block))
    print(len(block))
