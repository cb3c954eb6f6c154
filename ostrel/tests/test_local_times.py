"""Ostrel's Created, Modified and Accessed lines under Wine, for file times on
either side of each daylight saving change of 2020 to 2026, in zones of both
hemispheres, against Python's zoneinfo.

Each time is shown with the offset in force at its own date. The expected
wall-clock time comes from zoneinfo; only its wording (the long date and the
time format of the prefix's locale) is asked of the platform, through a small
helper built here, which also tells the creation stamp that Wine reports.
"""
import os
import shutil
import subprocess
import tempfile
import pytest

from dst_changes import ZONES, around_changes, from_filetime, wall_clock
from ostrel_formats import FACTS, parse_output
from winetest import run

OSTREL = os.environ["OSTREL_EXE"]

#   clock.exe text Y M D h m s [Y M D h m s ...]   the long date, a blank and the time of each
#   clock.exe created FILE...                        each file's creation stamp in FILETIME ticks
CLOCK_SOURCE = r"""
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <wchar.h>

int wmain(int argc, wchar_t **argv)
{
    _setmode(_fileno(stdout), _O_U8TEXT);
    if (argc > 1 && wcscmp(argv[1], L"text") == 0) {
        for (int i = 2; i + 6 <= argc; i += 6) {
            SYSTEMTIME when = {0};
            wchar_t date[256] = L"", clock[256] = L"";
            when.wYear = (WORD)_wtoi(argv[i]);
            when.wMonth = (WORD)_wtoi(argv[i + 1]);
            when.wDay = (WORD)_wtoi(argv[i + 2]);
            when.wHour = (WORD)_wtoi(argv[i + 3]);
            when.wMinute = (WORD)_wtoi(argv[i + 4]);
            when.wSecond = (WORD)_wtoi(argv[i + 5]);
            GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &when, NULL, date, 256);
            GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &when, NULL, clock, 256);
            wprintf(L"%ls %ls\n", date, clock);
        }
        return 0;
    }
    for (int i = 2; i < argc; ++i) {
        BY_HANDLE_FILE_INFORMATION facts;
        HANDLE file = CreateFileW(argv[i], FILE_GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &facts))
            return 2;
        CloseHandle(file);
        wprintf(L"%llu\n", ((unsigned long long)facts.ftCreationTime.dwHighDateTime << 32) |
                               facts.ftCreationTime.dwLowDateTime);
    }
    return 0;
}
"""


@pytest.fixture(scope="module")
def workdir():
    if shutil.which("x86_64-w64-mingw32-gcc") is None:
        pytest.fail("x86_64-w64-mingw32-gcc is needed to build the helper")
    with tempfile.TemporaryDirectory(prefix="ostrel-times-") as root:
        source = os.path.join(root, "clock.c")
        with open(source, "w") as f:
            f.write(CLOCK_SOURCE)
        subprocess.run(["x86_64-w64-mingw32-gcc", "-municode", "-O1", "-o", os.path.join(root, "clock.exe"), source],
                       check=True)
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

