"""uptime.exe under Wine: switches, exact help and error bytes, exit codes,
the report lines against the clock, the time zone and Wine's own WMI client.

Wine's WMI gives the time its server started as LastBootUpTime; the tests
share one server (ctest's wine fixture), so every run sees the same boot time.
"""
import os
import re
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

import pytest

from winetest import crlf, run

UPTIME = os.environ["UPTIME_EXE"]

HELP = (
    "\n"
    "Vorn's System Uptime Reporting Utility -- version 1.0.0\n"
    "Copyright (C) 2026 Brevant. Tells when the system started and how long it has been up.\n"
    "\n"
    "Format:\n"
    "\n"
    "   uptime    [/n] [/b] [/d] [/u] [/v] [/?]\n"
    "\n"
    "Where:\n"
    "\n"
    "     /n     Now: displays only the current time in detailed format.\n"
    "     /b     Beg: displays only the system boot time in detailed format.\n"
    "     /d     Dur: displays only the uptime duration in detailed format.\n"
    "     /u     Def: displays only the duration in spoken English format (default).\n"
    "     /v     Verbose: displays everything (i.e. all of the above).\n"
    "     /?     Help: displays the help information you are reading now.\n"
    "\n"
)

STAMP = rb"(\d{4,5})/(\d{2})/(\d{2})@(\d{2}):(\d{2}):(\d{2})\.(\d{3}) \(YYYY/MM/DD@HH:MM:SS\.mmm\)"
LINE_FORMATS = {
    "Now": re.compile(rb"Now: " + STAMP + rb"\r\n"),
    "Beg": re.compile(rb"Beg: " + STAMP + rb"\r\n"),
    "Dur": re.compile(rb"Dur: " + STAMP + rb"\r\n"),
    "spoken": re.compile(
        rb"\\\\(.+) has been up for: "
        rb"((?:[1-9]\d* (?:year|month|day|hour|minute|second)s?, )*)"
        rb"and (\d+) milliseconds?\.\r\n"),
}

UNITS = ["year", "month", "day", "hour", "minute", "second"]

# Wine's COM answers an in-process server that cannot be loaded with
# E_ACCESSDENIED (0x80070005), a Win32 code: ERROR_ACCESS_DENIED, 5.
WMI_DISABLED = "mscoree,mshtml=;wbemprox=d"
WMI_DISABLED_ERROR = 5


def report_lines(out):
    """The output cut into its lines, each named by the format it matches."""
    lines = re.findall(rb".*?\r\n", out)
    assert b"".join(lines) == out, "output does not end in CR LF"
    named = []
    for line in lines:
        kinds = [kind for kind, pattern in LINE_FORMATS.items() if pattern.fullmatch(line)]
        assert len(kinds) == 1, f"line in no known format: {line!r}"
        named.append((kinds[0], line))
    return named


def run_report(*args):
    result = run(UPTIME, *args)
    assert (result.err, result.rc) == (b"", 0), result
    return dict(report_lines(result.out)), result


def stamp_fields(line):
    return [int(field) for field in LINE_FORMATS[line[:3].decode()].fullmatch(line).groups()]


def as_datetime(line):
    year, month, day, hour, minute, second, ms = stamp_fields(line)
    return datetime(year, month, day, hour, minute, second, ms * 1000)


def as_duration(line):
    """A Dur line of no whole months or years as a timedelta."""
    years, months, days, hours, minutes, seconds, ms = stamp_fields(line)
    assert (years, months) == (0, 0), line
    return timedelta(days=days, hours=hours, minutes=minutes, seconds=seconds, milliseconds=ms)


def floor_ms(moment):
    return moment.replace(microsecond=moment.microsecond // 1000 * 1000)


@pytest.fixture(scope="module")
def computer_name():
    """The NetBIOS name, as the platform's own command shell tells it."""
    result = run("cmd", "/c", "echo %COMPUTERNAME%")
    assert result.rc == 0, result
    name = result.out.strip()
    assert name and len(name) <= 15
    return name


@pytest.fixture(scope="module")
def boot_time():
    """LastBootUpTime in UTC, from Wine's own WMI command-line client."""
    result = run("wmic", "os", "get", "LastBootUpTime")
    assert result.rc == 0, result
    text = result.out.decode("utf-16" if result.out[:2] == b"\xff\xfe" else "latin-1")
    match = re.search(r"(\d{14})\.(\d{6})([+-]\d{3})", text)
    assert match, text
    wall_clock = datetime.strptime(match.group(1), "%Y%m%d%H%M%S") + timedelta(microseconds=int(match.group(2)))
    return wall_clock - timedelta(minutes=int(match.group(3)))


# --- Switches ---

HELP_ARGS = [
    ["/?"], ["-?"], ["/x"], ["/nb"], ["n"], ["--"], ["/"], ["-"], [""], ["//"], ["/help"], ["-v-"],
    ["/n", "/x"], ["/x", "/n"], ["/v", "/?"], ["/N", "B"],
]


@pytest.mark.parametrize("args", HELP_ARGS, ids=[repr(a) for a in HELP_ARGS])
def test_any_other_argument_prints_only_the_help(args):
    result = run(UPTIME, *args)
    assert (result.out, result.err, result.rc) == (b"", crlf(HELP), 1)


REPORT_ARGS = [
    ([], ["spoken"]),
    (["/u"], ["spoken"]),
    (["-U"], ["spoken"]),
    (["/u", "/U"], ["spoken"]),
    (["/n"], ["Now"]),
    (["/n", "/n"], ["Now"]),
    (["-b"], ["Beg"]),
    (["/D"], ["Dur"]),
    (["/d", "/n"], ["Now", "Dur"]),
    (["/u", "-B"], ["Beg", "spoken"]),
    (["-N", "/b"], ["Now", "Beg"]),
    (["/v"], ["Now", "Beg", "Dur", "spoken"]),
    (["-V"], ["Now", "Beg", "Dur", "spoken"]),
    (["/n", "/b", "/d", "/u"], ["Now", "Beg", "Dur", "spoken"]),
    (["-u", "-d", "-b", "-n"], ["Now", "Beg", "Dur", "spoken"]),
    (["/v", "/n"], ["Now", "Beg", "Dur", "spoken"]),
]


@pytest.mark.parametrize("args,kinds", REPORT_ARGS, ids=[repr(a) for a, _ in REPORT_ARGS])
def test_switches_choose_the_lines_and_never_their_order(args, kinds):
    result = run(UPTIME, *args)
    assert (result.err, result.rc) == (b"", 0), result
    assert [kind for kind, _ in report_lines(result.out)] == kinds


# --- The lines ---

def test_the_spoken_line_names_the_computer_and_agrees_with_the_dur_line(computer_name):
    lines, _ = run_report("/d", "/u")
    spoken = LINE_FORMATS["spoken"].fullmatch(lines["spoken"])
    assert spoken.group(1) == computer_name
    counts = dict(zip(UNITS, stamp_fields(lines["Dur"])[:6]))
    milliseconds = stamp_fields(lines["Dur"])[6]
    expected = "".join(
        f"{count} {unit}{'s' if count > 1 else ''}, " for unit, count in counts.items() if count != 0)
    assert spoken.group(2).decode() == expected
    assert int(spoken.group(3)) == milliseconds
    assert lines["spoken"].endswith(b" millisecond.\r\n" if milliseconds == 1 else b" milliseconds.\r\n")


def test_the_beg_line_is_wmis_boot_time(monkeypatch, boot_time):
    monkeypatch.setenv("TZ", "UTC")
    lines, _ = run_report("/b")
    assert as_datetime(lines["Beg"]) == floor_ms(boot_time)


TIME_ZONES = ["UTC", "America/New_York", "Asia/Kolkata", "Asia/Kathmandu", "Pacific/Chatham",
              "Pacific/Kiritimati", "America/St_Johns"]


@pytest.mark.parametrize("zone", TIME_ZONES)
def test_now_and_beg_move_with_the_time_zone_and_dur_does_not(monkeypatch, boot_time, zone):
    monkeypatch.setenv("TZ", zone)
    before = datetime.now(timezone.utc)
    lines, _ = run_report("/v")
    after = datetime.now(timezone.utc)
    # Each local value carries the offset in force at its own time.
    offset = after.astimezone(ZoneInfo(zone)).utcoffset()
    boot_offset = boot_time.replace(tzinfo=timezone.utc).astimezone(ZoneInfo(zone)).utcoffset()

    now_utc = as_datetime(lines["Now"]) - offset
    assert floor_ms(before).replace(tzinfo=None) <= now_utc <= after.replace(tzinfo=None)
    assert as_datetime(lines["Beg"]) - boot_offset == floor_ms(boot_time)
    # The uptime is the UTC difference, whatever the zone.
    uptime = now_utc - floor_ms(boot_time)
    if uptime < timedelta(days=28):
        assert as_duration(lines["Dur"]) == uptime


# --- A failed boot time query ---

@pytest.mark.parametrize("args", [[], ["/v"], ["/n"], ["-d", "/B"]], ids=repr)
def test_without_wmi_only_the_error_line_and_status_1(monkeypatch, args):
    monkeypatch.setenv("WINEDLLOVERRIDES", WMI_DISABLED)
    result = run(UPTIME, *args)
    assert (result.out, result.err, result.rc) == (b"", crlf(f"(error {WMI_DISABLED_ERROR})\n"), 1)


def test_without_wmi_the_help_still_comes_first(monkeypatch):
    monkeypatch.setenv("WINEDLLOVERRIDES", WMI_DISABLED)
    result = run(UPTIME, "/n", "/?")
    assert (result.out, result.err, result.rc) == (b"", crlf(HELP), 1)


# --- A report that could not be written ---

from winetest import LOST_OUTPUTS, run_to_lost_output  # noqa: E402


@pytest.mark.parametrize("kind", LOST_OUTPUTS)
@pytest.mark.parametrize("args", [[], ["/v"], ["/n", "/d"]], ids=repr)
def test_a_lost_report_is_status_1_with_nothing_on_standard_error(kind, args):
    result = run_to_lost_output(kind, UPTIME, *args)
    assert (result.err, result.rc) == (b"", 1)
