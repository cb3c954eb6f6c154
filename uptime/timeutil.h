// Calendar duration arithmetic: the time between two calendar time stamps as
// whole years, months, days, hours, minutes, seconds and milliseconds.
#pragma once

#include "wintypes.h"

// A calendar duration, in the platform's manner of SYSTEMTIME.
struct ELAPSEDTIME {
    WORD wYears;
    WORD wMonths;   // 0 to 11
    WORD wDays;     // 0 to 30
    WORD wHours;    // 0 to 23
    WORD wMinutes;  // 0 to 59
    WORD wSeconds;  // 0 to 59
    WORD wMilliseconds;
};

// Fills elapsed with later minus earlier, borrowing from the months just
// before later's month. On failure returns FALSE and leaves elapsed untouched:
// an invalid time stamp keeps SystemTimeToFileTime's last-error value (earlier
// is checked first), earlier after later sets ERROR_BAD_ARGUMENTS.
// wDayOfWeek is ignored.
BOOL SystemTimeDifference(const SYSTEMTIME* later, const SYSTEMTIME* earlier, ELAPSEDTIME* elapsed);

// Steps working back one month and adds that month's length to its day:
// the days of a borrowed month. Changes only wYear, wMonth and wDay.
void BorrowMonth(SYSTEMTIME* working);
