"""Daylight saving changes from the Linux time zone database, for the tests
that compare local times shown under Wine with Python's zoneinfo.

Wine takes the zone from TZ in each program's own environment (a shared
wineserver started under another zone does not matter), and applies the
current year's rule to every year. The zones used here have kept one rule
from 2020 on, so that rule gives every year's changes.
"""
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

# Both hemispheres, so that now falls in summer time for some and in winter
# time for others.
ZONES = ["Europe/Berlin", "America/New_York", "Australia/Sydney"]
YEARS = range(2020, 2027)

# FILETIME counts ticks of 100 ns from here.
_FILETIME_EPOCH = datetime(1601, 1, 1, tzinfo=timezone.utc)


def changes(zone, year):
    """The UTC instants (whole hours) in year at which zone's offset changes."""
    tz = ZoneInfo(zone)

    def offset(moment):
        return moment.astimezone(tz).utcoffset()

    found = []
    day = datetime(year, 1, 1, tzinfo=timezone.utc)
    while day.year == year:
        following = day + timedelta(days=1)
        if offset(day) != offset(following):
            hours = [day + timedelta(hours=h) for h in range(25)]
            found += [later for earlier, later in zip(hours, hours[1:]) if offset(earlier) != offset(later)]
        day = following
    return found


def around_changes(zone, years=YEARS, margin=timedelta(minutes=30)):
    """For each change of zone in years, the instants margin before and after it."""
    return [(change - margin, change + margin) for year in years for change in changes(zone, year)]


def wall_clock(utc, zone):
    """The local date and time of a UTC instant in zone, without its offset."""
    return utc.astimezone(ZoneInfo(zone)).replace(tzinfo=None)


def filetime(utc):
    """A UTC instant as a FILETIME tick count."""
    delta = utc - _FILETIME_EPOCH
    return (delta.days * 86400 + delta.seconds) * 10**7 + delta.microseconds * 10


def from_filetime(ticks):
    """A FILETIME tick count as a UTC instant, to the microsecond."""
    return _FILETIME_EPOCH + timedelta(microseconds=ticks // 10)
