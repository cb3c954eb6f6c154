#include "../timeutil.h"
#include "systemtime.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {


std::string Describe(const SYSTEMTIME& t)
{
    std::ostringstream os;
    os << t.wYear << '-' << t.wMonth << '-' << t.wDay << ' ' << t.wHour << ':' << t.wMinute << ':' << t.wSecond
       << '.' << t.wMilliseconds << " (day of week " << t.wDayOfWeek << ')';
    return os.str();
}

struct DifferenceCase {
    SYSTEMTIME earlier;
    SYSTEMTIME later;
    ELAPSEDTIME expected;  // years, months, days, hours, minutes, seconds, milliseconds
};

const DifferenceCase DIFFERENCE_CASES[] = {
    // The worked rows.
    {At(2011, 12, 31, 23, 59, 59, 999), At(2012, 1, 1), {0, 0, 0, 0, 0, 0, 1}},
    {At(2011, 2, 28, 12), At(2011, 3, 1), {0, 0, 0, 12, 0, 0, 0}},
    {At(2011, 1, 31), At(2011, 3, 1), {0, 0, 29, 0, 0, 0, 0}},
    {At(2012, 1, 31), At(2012, 3, 1), {0, 0, 30, 0, 0, 0, 0}},
    {At(2011, 1, 31, 9), At(2011, 3, 1, 8), {0, 0, 28, 23, 0, 0, 0}},
    {At(2011, 3, 31), At(2011, 5, 1), {0, 1, 0, 0, 0, 0, 0}},
    {At(2011, 3, 31), At(2011, 4, 30), {0, 0, 30, 0, 0, 0, 0}},
    {At(2011, 1, 15), At(2011, 3, 14), {0, 1, 27, 0, 0, 0, 0}},
    {At(2011, 11, 5), At(2012, 2, 10), {0, 3, 5, 0, 0, 0, 0}},
    {At(2010, 12, 31, 23), At(2011, 3, 1, 0, 30, 0, 250), {0, 1, 28, 1, 30, 0, 250}},
    {At(2010, 3, 15, 10, 20, 30, 400), At(2011, 3, 15, 10, 20, 30, 400), {1, 0, 0, 0, 0, 0, 0}},
    {At(2000, 2, 29), At(2000, 3, 1), {0, 0, 1, 0, 0, 0, 0}},
    {At(1900, 2, 28), At(1900, 3, 1), {0, 0, 1, 0, 0, 0, 0}},
    // Equal time stamps.
    {At(2011, 5, 26, 19, 34, 42, 500), At(2011, 5, 26, 19, 34, 42, 500), {0, 0, 0, 0, 0, 0, 0}},
    // The day of the week plays no part.
    {At(2011, 1, 31, 9, 0, 0, 0, 6), At(2011, 3, 1, 8, 0, 0, 0, 2), {0, 0, 28, 23, 0, 0, 0}},
    {At(2011, 5, 20, 8, 0, 0, 0, 1), At(2011, 5, 26, 19, 34, 42, 500, 1), {0, 0, 6, 11, 34, 42, 500}},
    // One millisecond into a 28-day and a 29-day February's successor.
    {At(2011, 2, 28, 23, 59, 59, 999), At(2011, 3, 1), {0, 0, 0, 0, 0, 0, 1}},
    {At(2012, 2, 28, 12), At(2012, 3, 1), {0, 0, 1, 12, 0, 0, 0}},
    // The Gregorian tests on years 2100 and 2400.
    {At(2100, 1, 31), At(2100, 3, 1), {0, 0, 29, 0, 0, 0, 0}},
    {At(2400, 1, 31), At(2400, 3, 1), {0, 0, 30, 0, 0, 0, 0}},
    // A December borrowed across the year: 15 Dec to 10 Jan.
    {At(2011, 12, 15), At(2012, 1, 10), {0, 0, 26, 0, 0, 0, 0}},
    // A year borrowed by the months: 29 Feb 2012 to 28 Feb 2013.
    {At(2012, 2, 29), At(2013, 2, 28), {0, 11, 30, 0, 0, 0, 0}},
    // Every field at its widest, across the whole range of the platform's calendar.
    {At(1601, 1, 1), At(30827, 12, 31, 23, 59, 59, 999), {29226, 11, 30, 23, 59, 59, 999}},
};

TEST(SystemTimeDifference, MatchesEveryWorkedRowAndEdge)
{
    for (const DifferenceCase& c : DIFFERENCE_CASES) {
        ELAPSEDTIME elapsed = {1, 2, 3, 4, 5, 6, 7};
        SetLastError(12345);
        ASSERT_TRUE(SystemTimeDifference(&c.later, &c.earlier, &elapsed)) << Describe(c.earlier) << " to " << Describe(c.later);
        const ELAPSEDTIME& e = c.expected;
        EXPECT_EQ(elapsed.wYears, e.wYears) << Describe(c.earlier) << " to " << Describe(c.later);
        EXPECT_EQ(elapsed.wMonths, e.wMonths) << Describe(c.earlier) << " to " << Describe(c.later);
        EXPECT_EQ(elapsed.wDays, e.wDays) << Describe(c.earlier) << " to " << Describe(c.later);
        EXPECT_EQ(elapsed.wHours, e.wHours) << Describe(c.earlier) << " to " << Describe(c.later);
        EXPECT_EQ(elapsed.wMinutes, e.wMinutes) << Describe(c.earlier) << " to " << Describe(c.later);
        EXPECT_EQ(elapsed.wSeconds, e.wSeconds) << Describe(c.earlier) << " to " << Describe(c.later);
        EXPECT_EQ(elapsed.wMilliseconds, e.wMilliseconds) << Describe(c.earlier) << " to " << Describe(c.later);
    }
}

struct FailureCase {
    SYSTEMTIME earlier;
    SYSTEMTIME later;
    DWORD error;
};

const FailureCase FAILURE_CASES[] = {
    // Earlier after later, by one millisecond and by a year.
    {At(2011, 5, 26, 19, 34, 42, 501), At(2011, 5, 26, 19, 34, 42, 500), ERROR_BAD_ARGUMENTS},
    {At(2012, 1, 1), At(2011, 1, 1), ERROR_BAD_ARGUMENTS},
    // Not a valid date and time: the conversion's own error. (Not 29 February
    // of a common year: Wine's conversion takes it.)
    {At(2011, 13, 1), At(2012, 1, 1), ERROR_INVALID_PARAMETER},
    {At(2011, 1, 1), At(2011, 2, 30), ERROR_INVALID_PARAMETER},
    {At(2012, 2, 30), At(2013, 1, 1), ERROR_INVALID_PARAMETER},
    {At(2011, 1, 1), At(2011, 1, 1, 24), ERROR_INVALID_PARAMETER},
    {At(2011, 1, 1), At(2011, 1, 1, 0, 60), ERROR_INVALID_PARAMETER},
    {At(2011, 1, 1), At(2011, 1, 1, 0, 0, 60), ERROR_INVALID_PARAMETER},
    {At(2011, 1, 1), At(2011, 1, 1, 0, 0, 0, 1000), ERROR_INVALID_PARAMETER},
    {At(2011, 4, 31), At(2011, 5, 1), ERROR_INVALID_PARAMETER},
    {At(2011, 1, 0), At(2011, 1, 1), ERROR_INVALID_PARAMETER},
    {At(1600, 12, 31), At(2011, 1, 1), ERROR_INVALID_PARAMETER},
    {At(0, 0, 0), At(0, 0, 0), ERROR_INVALID_PARAMETER},
    // The earlier record is checked first: invalid, it wins over the order.
    {At(2011, 1, 1, 25), At(2000, 1, 1), ERROR_INVALID_PARAMETER},
};

TEST(SystemTimeDifference, FailsWithTheReasonAndLeavesTheResultAlone)
{
    for (const FailureCase& c : FAILURE_CASES) {
        ELAPSEDTIME elapsed = {1, 2, 3, 4, 5, 6, 7};
        SetLastError(12345);
        EXPECT_FALSE(SystemTimeDifference(&c.later, &c.earlier, &elapsed)) << Describe(c.earlier) << " to " << Describe(c.later);
        EXPECT_EQ(GetLastError(), c.error) << Describe(c.earlier) << " to " << Describe(c.later);
        EXPECT_EQ(elapsed.wYears, 1);
        EXPECT_EQ(elapsed.wMonths, 2);
        EXPECT_EQ(elapsed.wDays, 3);
        EXPECT_EQ(elapsed.wHours, 4);
        EXPECT_EQ(elapsed.wMinutes, 5);
        EXPECT_EQ(elapsed.wSeconds, 6);
        EXPECT_EQ(elapsed.wMilliseconds, 7);
    }
}

struct BorrowCase {
    SYSTEMTIME before;
    SYSTEMTIME after;
};

const BorrowCase BORROW_CASES[] = {
    {At(2011, 3, 1), At(2011, 2, 29)},    // a common year's February
    {At(2012, 3, 1), At(2012, 2, 30)},    // a leap year's
    {At(1900, 3, 1), At(1900, 2, 29)},
    {At(2000, 3, 1), At(2000, 2, 30)},
    {At(2012, 1, 5), At(2011, 12, 36)},   // December of the year before
    {At(2011, 5, 0), At(2011, 4, 30)},
    {At(2011, 8, 1), At(2011, 7, 32)},
    // Only the year, month and day change.
    {At(2011, 4, 29, 23, 59, 58, 997, 5), At(2011, 3, 60, 23, 59, 58, 997, 5)},
};

TEST(BorrowMonth, AddsThePrecedingMonthsLength)
{
    for (const BorrowCase& c : BORROW_CASES) {
        SYSTEMTIME working = c.before;
        BorrowMonth(&working);
        EXPECT_EQ(working.wYear, c.after.wYear) << Describe(c.before);
        EXPECT_EQ(working.wMonth, c.after.wMonth) << Describe(c.before);
        EXPECT_EQ(working.wDay, c.after.wDay) << Describe(c.before);
        EXPECT_EQ(working.wDayOfWeek, c.after.wDayOfWeek) << Describe(c.before);
        EXPECT_EQ(working.wHour, c.after.wHour) << Describe(c.before);
        EXPECT_EQ(working.wMinute, c.after.wMinute) << Describe(c.before);
        EXPECT_EQ(working.wSecond, c.after.wSecond) << Describe(c.before);
        EXPECT_EQ(working.wMilliseconds, c.after.wMilliseconds) << Describe(c.before);
    }
}

}  // namespace
