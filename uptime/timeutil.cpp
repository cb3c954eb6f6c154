// Calendar duration arithmetic: schoolbook subtraction with borrows on a
// working copy of the later time stamp, every field an unsigned 16-bit count.
#include "timeutil.h"

namespace {

const WORD MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(WORD year)
{
    return year % 400 == 0 || (year % 100 != 0 && year % 4 == 0);
}

// Wrapping 16-bit steps, spelt out so that no compiler sees a narrowing.
WORD Plus(WORD value, unsigned amount)
{
    return static_cast<WORD>(value + amount);
}

WORD Minus(WORD value, unsigned amount)
{
    return static_cast<WORD>(value - amount);
}

// The borrow chain: one unit less, taking one of the next larger unit first
// when the field stands at its floor (1 for days, 0 for the rest).
void BorrowDay(SYSTEMTIME* working)
{
    if (working->wDay <= 1)
        BorrowMonth(working);
    working->wDay = Minus(working->wDay, 1);
}

void BorrowHour(SYSTEMTIME* working)
{
    if (working->wHour == 0) {
        BorrowDay(working);
        working->wHour = Plus(working->wHour, 24);
    }
    working->wHour = Minus(working->wHour, 1);
}

void BorrowMinute(SYSTEMTIME* working)
{
    if (working->wMinute == 0) {
        BorrowHour(working);
        working->wMinute = Plus(working->wMinute, 60);
    }
    working->wMinute = Minus(working->wMinute, 1);
}

void BorrowSecond(SYSTEMTIME* working)
{
    if (working->wSecond == 0) {
        BorrowMinute(working);
        working->wSecond = Plus(working->wSecond, 60);
    }
    working->wSecond = Minus(working->wSecond, 1);
}

}  // namespace

void BorrowMonth(SYSTEMTIME* working)
{
    const WORD previous = working->wMonth <= 1 ? static_cast<WORD>(12) : Minus(working->wMonth, 1);
    // For February the working month is March, so wYear is February's own year.
    WORD length = MONTH_DAYS[previous - 1];
    if (previous == 2 && IsLeapYear(working->wYear))
        length = Plus(length, 1);
    if (working->wMonth <= 1) {
        working->wYear = Minus(working->wYear, 1);
        working->wMonth = Plus(working->wMonth, 12);
    }
    working->wMonth = Minus(working->wMonth, 1);
    working->wDay = Plus(working->wDay, length);
}

BOOL SystemTimeDifference(const SYSTEMTIME* later, const SYSTEMTIME* earlier, ELAPSEDTIME* elapsed)
{
    FILETIME earlierTicks;
    FILETIME laterTicks;
    if (!SystemTimeToFileTime(earlier, &earlierTicks) || !SystemTimeToFileTime(later, &laterTicks))
        return FALSE;
    if (CompareFileTime(&earlierTicks, &laterTicks) > 0) {
        SetLastError(ERROR_BAD_ARGUMENTS);
        return FALSE;
    }

    // Both are valid and in order, so each stage below runs at most twice.
    SYSTEMTIME w = *later;
    const SYSTEMTIME& e = *earlier;
    while (w.wMilliseconds < e.wMilliseconds) {
        BorrowSecond(&w);
        w.wMilliseconds = Plus(w.wMilliseconds, 1000);
    }
    while (w.wSecond < e.wSecond) {
        BorrowMinute(&w);
        w.wSecond = Plus(w.wSecond, 60);
    }
    while (w.wMinute < e.wMinute) {
        BorrowHour(&w);
        w.wMinute = Plus(w.wMinute, 60);
    }
    while (w.wHour < e.wHour) {
        BorrowDay(&w);
        w.wHour = Plus(w.wHour, 24);
    }
    // Twice when a 28-day February borrowed onto day 1 still falls short of a 30th or 31st.
    while (w.wDay < e.wDay)
        BorrowMonth(&w);
    if (w.wMonth < e.wMonth) {
        const unsigned years = (static_cast<unsigned>(e.wMonth - w.wMonth) - 1) / 12 + 1;
        w.wMonth = Plus(w.wMonth, 12 * years);
        w.wYear = Minus(w.wYear, years);
    }

    elapsed->wYears = Minus(w.wYear, e.wYear);
    elapsed->wMonths = Minus(w.wMonth, e.wMonth);
    elapsed->wDays = Minus(w.wDay, e.wDay);
    elapsed->wHours = Minus(w.wHour, e.wHour);
    elapsed->wMinutes = Minus(w.wMinute, e.wMinute);
    elapsed->wSeconds = Minus(w.wSecond, e.wSecond);
    elapsed->wMilliseconds = Minus(w.wMilliseconds, e.wMilliseconds);
    return TRUE;
}
