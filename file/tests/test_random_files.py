"""file.exe under Wine over random files (seeded, so every run makes the same
ones): random bytes, text with stray control characters, Latin-1, CR LF and
Ctrl-Z, runs of NULs, UTF-16. Every run must end within its timeout with exit
status 0 or 1 (the files are all readable, so never -1) and print nothing, and
the verdict must be what a model of the runtime's text-mode reading gives:
Ctrl-Z ends the input, CR LF reads as LF, each byte is one character of its
own value, reads of at most 255 characters end after a line feed, and the
characters of each read before its first NUL decide by the byte table.
"""
import os
import random

import pytest

from winetest import run

FILE = os.environ["FILE_EXE"]
BINARY, TEXT = 0, 1
COUNT = 160
SEED = "file-random-files"

PRINTABLE = bytes(range(0x20, 0x7F))
WHITE_SPACE = b"\t\n\v\f\r "
CONTROLS = bytes(list(range(0x00, 0x09)) + list(range(0x0E, 0x20)) + list(range(0x7F, 0xA0)))
LATIN_1 = bytes(range(0xA0, 0x100))
READ_CHARACTERS = 255   # fgetws with a buffer of 256
BUDGET = 256


def is_text_byte(value):
    return 0x09 <= value <= 0x0D or 0x20 <= value <= 0x7E or value >= 0xA0


def expected_verdict(data):
    """The exit code the program gives for a file of these bytes."""
    if b"\x1a" in data:
        data = data[:data.index(b"\x1a")]
    data = data.replace(b"\r\n", b"\n")
    at = total = 0
    while at < len(data):
        end = min(at + READ_CHARACTERS, len(data))
        line_end = data.find(b"\n", at, end)
        if line_end >= 0:
            end = line_end + 1
        chunk = data[at:end]
        at = end
        examined = chunk.split(b"\0", 1)[0]
        if not all(is_text_byte(value) for value in examined):
            return BINARY
        total += len(examined) + 1
        if total >= BUDGET:
            return TEXT
    return TEXT


def text(rng, length, alphabet=PRINTABLE + WHITE_SPACE * 3):
    return bytes(rng.choice(alphabet) for _ in range(length))


def random_file(rng):
    kind = rng.randrange(8)
    length = rng.choice([0, 1, 2, 254, 255, 256, 257, 509, 510, 511] + [rng.randrange(1, 3000)] * 10)
    if kind == 0:   # bytes of any value
        data = bytes(rng.randrange(256) for _ in range(length))
    elif kind == 1:   # text with one control character somewhere, maybe past the budget
        data = bytearray(text(rng, length + 1))
        data[rng.randrange(len(data))] = rng.choice(CONTROLS)
        data = bytes(data)
    elif kind == 2:   # long lines and short ones
        data = b"".join(text(rng, rng.choice([0, 1, 9, 10, 253, 254, 255, 256, 600]), PRINTABLE) + b"\n"
                        for _ in range(rng.randrange(1, 12)))
    elif kind == 3:   # Latin-1 letters, with a C1 control now and then
        data = text(rng, length, PRINTABLE + LATIN_1 + b"\n" + (b"\x85\x9f" if rng.random() < 0.5 else b""))
    elif kind == 4:   # CR LF, lone CR and Ctrl-Z, controls after it
        pieces = [text(rng, rng.randrange(0, 80), PRINTABLE) + rng.choice([b"\r\n", b"\r", b"\n", b"\r\r\n"])
                  for _ in range(rng.randrange(1, 20))]
        pieces.insert(rng.randrange(len(pieces) + 1), b"\x1a" + bytes(rng.choice(CONTROLS) for _ in range(8)))
        data = b"".join(pieces)
    elif kind == 5:   # runs of NULs, some past the budget of reads
        data = b"".join(rng.choice([b"\0" * rng.choice([1, 254, 255, 256, 1000]), text(rng, 20), b"\n",
                                    bytes([rng.choice(CONTROLS)])]) for _ in range(rng.randrange(1, 30)))
        if rng.random() < 0.1:
            data = b"\0" * 255 * rng.choice([255, 256]) + bytes([rng.choice(CONTROLS)])
    elif kind == 6:   # UTF-16LE text, a byte-order mark first or not
        content = "".join(rng.choice("abc xyz\r\n\u00e9\u20ac\u0101") for _ in range(length // 2))
        data = (b"\xff\xfe" if rng.random() < 0.5 else b"") + content.encode("utf-16-le")
    else:   # text, then bytes of any value
        data = text(rng, length) + bytes(rng.randrange(256) for _ in range(rng.randrange(1, 40)))
    if data.startswith((b"MZ", b"ZM")):   # a program to the system: binary unread
        data = b" " + data
    return data


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("random")
    rng = random.Random(SEED)
    made = {}
    for index in range(COUNT):
        name = f"r{index:03d}.dat"
        data = random_file(rng)
        (folder / name).write_bytes(data)
        made[name] = data
    return folder, made


def test_the_model_sees_both_verdicts(files):
    _, made = files
    verdicts = [expected_verdict(data) for data in made.values()]
    assert verdicts.count(TEXT) > COUNT // 5 and verdicts.count(BINARY) > COUNT // 5


def test_every_random_file_gets_the_verdict_of_its_bytes(files):
    folder, made = files
    problems = []
    for name, data in sorted(made.items()):
        result = run(FILE, name, cwd=folder, timeout=30)
        want = expected_verdict(data)
        if (result.rc, result.out, result.err) != (want, b"", b""):
            problems.append(f"{name} ({len(data)} bytes, {data[:40]!r}...): exit {result.rc}, expected {want}, "
                            f"stdout {result.out[:100]!r}, stderr {result.err[:100]!r}")
    assert not problems, f"{len(problems)} of {len(made)} files:\n  " + "\n  ".join(problems)
