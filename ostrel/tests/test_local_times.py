"""Ostrel's Created, Modified and Accessed lines under Wine, for file times on
either side of each daylight saving change of 2020 to 2026, in zones of both
hemispheres, against Python's zoneinfo.

Each time is shown with the offset in force at its own date. The expected
wall-clock time comes from zoneinfo; only its wording (the long date and the
time format of the prefix's locale) is asked of the platform, through a small
helper built with the programs (clock.c), which also tells the creation stamp
that Wine reports.
"""
import os
import shutil
import tempfile
import pytest

from dst_changes import ZONES, around_changes, from_filetime, wall_clock
from ostrel_formats import FACTS, parse_output
from winetest import copy_test_tool, run

OSTREL = os.environ["OSTREL_EXE"]


@pytest.fixture(scope="module")
def workdir():
    with tempfile.TemporaryDirectory(prefix="ostrel-times-") as root:
        copy_test_tool("clock", root)
        shutil.copy(OSTREL, os.path.join(root, "Ostrel.exe"))
        yield root


def helper(workdir, *args):
    result = run(os.path.join(workdir, "clock.exe"), *args, cwd=workdir)
    assert result.rc == 0, result
    return result.out.decode("utf-8").splitlines()


def texts(workdir, moments):
    """The platform's wording of each wall-clock moment."""
    fields = [str(value) for moment in moments
              for value in (moment.year, moment.month, moment.day, moment.hour, moment.minute, moment.second)]
    lines = helper(workdir, "text", *fields)
    assert len(lines) == len(moments)
    return lines


def time_lines(report):
    """The Created, Modified and Accessed texts of each file of a report, in
    order (None for a report whose facts are not of the documented form)."""
    facts = [FACTS.match(body) for _, _, body in parse_output(report)[1]]
    return [match and match.group("created", "modified", "accessed") for match in facts]


@pytest.mark.parametrize("zone", ZONES)
def test_each_time_has_the_offset_of_its_own_date(monkeypatch, workdir, zone):
    # Two files for each change, so that each line shows a time before and a
    # time after it: last write before and last access after, and the reverse.
    stamps = []
    for before, after in around_changes(zone):
        stamps += [(before, after), (after, before)]
    folder = os.path.join(workdir, zone.replace("/", "-"))
    os.mkdir(folder)
    names = []
    for index, (written, accessed) in enumerate(stamps):
        name = os.path.join(zone.replace("/", "-"), f"{index:02}.txt")
        path = os.path.join(workdir, name)
        with open(path, "w") as f:
            f.write("text\n")
        os.utime(path, (accessed.timestamp(), written.timestamp()))
        names.append(name)

    monkeypatch.setenv("TZ", zone)
    result = run(os.path.join(workdir, "Ostrel.exe"), *names, cwd=workdir)
    assert (result.err, result.rc) == (b"", 0), result
    shown = time_lines(result.out)

    created = [from_filetime(int(ticks)) for ticks in helper(workdir, "created", *names)]
    moments = [wall_clock(utc, zone) for (written, accessed), made in zip(stamps, created)
               for utc in (made, written, accessed)]
    wording = texts(workdir, moments)
    expected = [tuple(wording[i:i + 3]) for i in range(0, len(wording), 3)]
    assert len(shown) == len(names)
    for name, (written, accessed), got, want in zip(names, stamps, shown, expected):
        assert got == want, f"{name}: written {written}, accessed {accessed}"

