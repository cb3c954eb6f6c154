"""Halvek.exe answers real mouse and keyboard input while a copy runs.

The click, Space and Escape under test are sent by dialog_driver.exe with
SendInput, so they pass through the system's input queue as a mouse's or a
keyboard's do; filling the boxes and reading the controls still use messages.
Each copy reads a 64 GiB sparse input (random bytes at its head) with a count
no copy reaches, so that only a Stop ends it. Times are measured by the driver
from the input to the effect it sees.
"""
import subprocess
from unittest.mock import ANY

import pytest

from test_dialog import (COPYING, ID, LONG_MS, READY, assert_display_shows, drive, halvek,  # noqa: F401
                         unmanaged_windows, values, win)

GIB, MIB = 1 << 30, 1 << 20
INPUT_SIZE = 64 * GIB
HEAD = 4 * MIB                    # random bytes; a hole after them
HUGE_COUNT = 10 ** 15
BLOCK_SIZES = [1, 512, 4096, 16 * MIB]
STOP_MS = 1000                    # from the input to the controls of Ready
SAMPLE_MS, UNCHANGED_MS = 1000, 500   # the progress texts change at least every 0.5 s
# A name of its own, and so a settings key of its own, apart from the other
# dialog tests that may run at the same time; the name is the boxes' caption.
NAME = "HalvekInput"
SUCCESS = f"{NAME} | Success! | OK"


class Progress(str):
    """Any caption that shows a copy's progress, "Halvek  --  " and a per cent."""
    def __eq__(self, other):
        return isinstance(other, str) and other.startswith("Halvek  --  ") and other.endswith("%")

    __hash__ = str.__hash__


@pytest.fixture
def files(tmp_path):
    """The sparse input and the output's path; the output, up to gigabytes, goes at the end."""
    infile, outfile = tmp_path / "in.bin", tmp_path / "out.bin"
    with open(infile, "wb") as f:
        f.write(subprocess.run(["head", "-c", str(HEAD), "/dev/urandom"], capture_output=True, check=True).stdout)
        f.truncate(INPUT_SIZE)
    yield infile, outfile
    outfile.unlink(missing_ok=True)


def running_copy(infile, outfile, bs):
    """Steps that start the copy with a real click on Go! and watch its progress texts change."""
    return [
        *values(win(infile), win(outfile), 0, bs, 0, 0, HUGE_COUNT),
        (f"realclick {ID.GO}", "ok"),
        ("waitcaption   --   30000", Progress()),
        ("enabled", COPYING),
        ("focus", str(ID.STOP)),   # Go! had it and is disabled: Stop takes it
        (f"changing {SAMPLE_MS} {UNCHANGED_MS}", "ok"),
    ]


def stopped_by(stop):
    """The stop, the copy's end within STOP_MS, "Success!", and what the display shows last."""
    return [
        (stop, "ok"),
        (f"stopped {STOP_MS}", "ok"),
        (f"waitbox {LONG_MS}", SUCCESS),
        ("enabled", READY),   # already while "Success!" shows
        ("box", SUCCESS),
        ("ready", "ok"),
        (f"text {ID.BLOCKS}", ANY),
        (f"text {ID.PERCENT}", ANY),
        ("caption", Progress()),
    ]


def check_stopped_copy(transcript, script, infile, outfile, bs):
    """The transcript as scripted; the output whole blocks, as GNU dd copies them; the display their count."""
    assert transcript == [("start", "Halvek")] + script
    written = outfile.stat().st_size
    blocks = written // bs
    assert written > 0 and written == blocks * bs
    assert_display_shows(transcript, blocks, written, INPUT_SIZE)
    assert_same_as_dd(infile, outfile, bs, blocks)


def assert_same_as_dd(infile, outfile, bs, blocks):
    """outfile holds what dd copies from infile in blocks of bs, compared as both stream."""
    chunk = 4 * MIB
    dd = subprocess.Popen(["dd", f"if={infile}", f"bs={bs}", f"count={blocks}", "status=none"],
                          stdout=subprocess.PIPE)
    try:
        with open(outfile, "rb") as out:
            offset = 0
            while True:
                expected, got = dd.stdout.read(chunk), out.read(chunk)
                assert got == expected, f"the output differs from dd's copy within {chunk} bytes from {offset}"
                if not expected:
                    break
                offset += len(expected)
    finally:
        dd.stdout.close()
        assert dd.wait() == 0


STOPS = [("click", f"realclick {ID.STOP}"), ("space", "realkey SPACE")]


@pytest.mark.parametrize("bs", BLOCK_SIZES)
@pytest.mark.parametrize("name,stop", STOPS, ids=[name for name, _ in STOPS])
def test_stop_ends_the_copy_within_a_second(halvek, files, name, stop, bs):
    """A real click on Stop, or Space on the focused Stop button."""
    infile, outfile = files
    script = running_copy(infile, outfile, bs) + stopped_by(stop) + [("exit", "0")]
    transcript = drive(halvek(NAME + ".exe"), [step for step, _ in script], fresh=True)
    check_stopped_copy(transcript, script, infile, outfile, bs)


@pytest.mark.parametrize("bs", BLOCK_SIZES)
def test_escape_during_a_copy_is_ignored_at_once(halvek, files, bs):
    """Escape twice changes nothing: no key waits to close the end box or the dialog after Stop."""
    infile, outfile = files
    script = [
        *running_copy(infile, outfile, bs),
        ("realkey ESC", "ok"),
        ("realkey ESC", "ok"),
        ("nobox 300", "ok"),
        ("enabled", COPYING),
        # Input is read in order: once the Stop after them is handled, so were both Escapes.
        *stopped_by(f"realclick {ID.STOP}")[:3],
        ("sleep 1000", "ok"),
        ("box", SUCCESS),   # still on screen
        ("ready", "ok"),
        (f"text {ID.BLOCKS}", ANY),
        (f"text {ID.PERCENT}", ANY),
        ("caption", Progress()),
        ("sleep 500", "ok"),
        ("enabled", READY),   # the dialog still open
        ("exit", "0"),
    ]
    transcript = drive(halvek(NAME + ".exe"), [step for step, _ in script], fresh=True)
    check_stopped_copy(transcript, script, infile, outfile, bs)
