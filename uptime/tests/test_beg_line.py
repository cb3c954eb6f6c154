"""uptime's Beg line for given UTC boot times under Wine, zone by zone: the
local time carries the offset in force at the boot, in either season,
against Python's zoneinfo. The probe converts and prints as uptime does,
taking the boot time from its command line instead of WMI.
"""
import os
from datetime import datetime, timezone

import pytest

from dst_changes import ZONES, around_changes, filetime, wall_clock
from winetest import crlf, run

PROBE = os.environ["BEG_LINE_PROBE_EXE"]

# Mid-season boots, milliseconds and all, besides those either side of this
# year's and an earlier year's changes.
MID_SEASON = [datetime(2021, 1, 15, 12, 0, 0, 250000, tzinfo=timezone.utc),
              datetime(2024, 7, 15, 23, 59, 59, 999999, tzinfo=timezone.utc)]


def beg_line(local):
    return (f"Beg: {local.year:04}/{local.month:02}/{local.day:02}@{local.hour:02}:{local.minute:02}:"
            f"{local.second:02}.{local.microsecond // 1000:03} (YYYY/MM/DD@HH:MM:SS.mmm)\n")


@pytest.mark.parametrize("zone", ZONES)
def test_the_beg_line_has_the_offset_of_the_boot(monkeypatch, zone):
    boots = MID_SEASON + [moment for pair in around_changes(zone, years=[2022, 2026]) for moment in pair]
    monkeypatch.setenv("TZ", zone)
    result = run(PROBE, *[str(filetime(boot)) for boot in boots])
    assert (result.err, result.rc) == (b"", 0), result
    assert result.out == crlf("".join(beg_line(wall_clock(boot, zone)) for boot in boots))
