// Portable equivalents of the platform calls that uptime's pure logic makes,
// for the native build only (a Windows build uses the real ones).
#include "wintypes.h"

#include <cstdint>

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

const int MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(int year)
{
    return year % 400 == 0 || (year % 100 != 0 && year % 4 == 0);
}

int DaysInMonth(int year, int month)
{
    return MONTH_DAYS[month - 1] + ((month == 2 && IsLeapYear(year)) ? 1 : 0);
}

std::uint64_t ToTicks(const FILETIME* fileTime)
{
    return (static_cast<std::uint64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
}

}  // namespace

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime)
{
    const int year = systemTime->wYear;
    const int month = systemTime->wMonth;
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || systemTime->wDay < 1 ||
        systemTime->wDay > DaysInMonth(year, month) || systemTime->wHour > 23 || systemTime->wMinute > 59 ||
        systemTime->wSecond > 59 || systemTime->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::int64_t yearsBefore = year - 1601;
    std::int64_t days = yearsBefore * 365 + yearsBefore / 4 - yearsBefore / 100 + yearsBefore / 400;
    for (int m = 1; m < month; ++m)
        days += DaysInMonth(year, m);
    days += systemTime->wDay - 1;
    const std::int64_t milliseconds =
        ((days * 24 + systemTime->wHour) * 60 + systemTime->wMinute) * 60 * 1000 +
        systemTime->wSecond * 1000 + systemTime->wMilliseconds;
    const std::uint64_t ticks = static_cast<std::uint64_t>(milliseconds) * 10000;
    fileTime->dwLowDateTime = static_cast<DWORD>(ticks);
    fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TRUE;
}

LONG CompareFileTime(const FILETIME* first, const FILETIME* second)
{
    const std::uint64_t a = ToTicks(first);
    const std::uint64_t b = ToTicks(second);
    return a < b ? -1 : (a > b ? 1 : 0);
}

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD error)
{
    lastError = error;
}
