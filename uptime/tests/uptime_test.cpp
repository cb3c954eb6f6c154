#include "../uptime.h"
#include "systemtime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>

namespace {

std::uint64_t Ticks(const FILETIME& t)
{
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The ticks of a UTC calendar time, plus the ticks below its millisecond.
std::uint64_t UtcTicks(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD milliseconds,
                       unsigned extraTicks = 0)
{
    const SYSTEMTIME t = At(year, month, day, hour, minute, second, milliseconds);
    FILETIME f = {};
    EXPECT_TRUE(SystemTimeToFileTime(&t, &f));
    return Ticks(f) + extraTicks;
}

// The text in a heap block of exactly its size, so that a read past its end
// is caught by the address sanitizer.
std::unique_ptr<wchar_t[]> ExactCopy(const wchar_t* text)
{
    const std::size_t length = std::wcslen(text);
    std::unique_ptr<wchar_t[]> copy(new wchar_t[length + 1]);
    for (std::size_t i = 0; i <= length; ++i)
        copy[i] = text[i];
    return copy;
}

std::string Narrow(const wchar_t* text)
{
    std::string s;
    for (; *text != L'\0'; ++text)
        s.push_back(static_cast<char>(*text));
    return s;
}

struct ConversionCase {
    const wchar_t* text;
    std::uint64_t expected;
};

TEST(CimDateTimeToFileTime, GivesUtcTicksWithTheMicrosecondsAndWithoutTheOffset)
{
    const ConversionCase cases[] = {
        {L"20110526193442.500000+120", UtcTicks(2011, 5, 26, 17, 34, 42, 500)},
        {L"20110526193442.123456-300", UtcTicks(2011, 5, 27, 0, 34, 42, 123, 4560)},
        {L"20110526193442.500000+000", UtcTicks(2011, 5, 26, 19, 34, 42, 500)},
        {L"20110526193442.500000+330", UtcTicks(2011, 5, 26, 14, 4, 42, 500)},
        // Across midnight into the next year, and back into the year before.
        {L"20111231220000.000000-300", UtcTicks(2012, 1, 1, 3, 0, 0, 0)},
        {L"20120101010000.000000+120", UtcTicks(2011, 12, 31, 23, 0, 0, 0)},
        {L"20110228230000.000001-060", UtcTicks(2011, 3, 1, 0, 0, 0, 0, 10)},
        {L"20120228230000.000000-060", UtcTicks(2012, 2, 29, 0, 0, 0, 0)},
        {L"20110526193442.999999+840", UtcTicks(2011, 5, 26, 5, 34, 42, 999, 9990)},
        // Short texts: what is missing reads as 0.
        {L"20110526193442.500000", UtcTicks(2011, 5, 26, 19, 34, 42, 500)},
        {L"20110526193442.500000+1", UtcTicks(2011, 5, 26, 19, 33, 42, 500)},
        {L"20110526193442.5", UtcTicks(2011, 5, 26, 19, 34, 42, 0, 50)},  // 5 microseconds
        {L"20110526193442", UtcTicks(2011, 5, 26, 19, 34, 42, 0)},
        {L"201105261934", UtcTicks(2011, 5, 26, 19, 34, 0, 0)},
        {L"20110526", UtcTicks(2011, 5, 26, 0, 0, 0, 0)},
        // A non-digit ends its field's number; a field without digits is 0.
        {L"2011052619**42.500000+000", UtcTicks(2011, 5, 26, 19, 0, 42, 500)},
        {L"20110526193442.500000+***", UtcTicks(2011, 5, 26, 19, 34, 42, 500)},
        {L"20110526193442.12a456+000", UtcTicks(2011, 5, 26, 19, 34, 42, 0, 120)},
        {L"2011 5 6193442.500000+000", UtcTicks(2011, 5, 6, 19, 34, 42, 500)},
        {L"20110526193442.500000+6x0", UtcTicks(2011, 5, 26, 19, 28, 42, 500)},
        // The separator is not read.
        {L"20110526193442*500000+060", UtcTicks(2011, 5, 26, 18, 34, 42, 500)},
        // Only the first 25 characters are read.
        {L"20110526193442.500000+120999999", UtcTicks(2011, 5, 26, 17, 34, 42, 500)},
    };
    for (const ConversionCase& c : cases) {
        const auto text = ExactCopy(c.text);
        FILETIME utc = {};
        SetLastError(12345);
        ASSERT_TRUE(CimDateTimeToFileTime(text.get(), &utc)) << Narrow(c.text);
        EXPECT_EQ(Ticks(utc), c.expected) << Narrow(c.text);
    }
}

// Wine's SystemTimeToFileTime checks the day against a leap year's months
// whatever the year; Windows and the native stand-in check the year's own.
bool UnderWine()
{
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

struct InvalidDateCase {
    const wchar_t* text;
    bool wineAccepts;  // a known difference of Wine's conversion
};

TEST(CimDateTimeToFileTime, FailsWithTheConversionsErrorOnAnInvalidDate)
{
    const InvalidDateCase cases[] = {
        {L"20111326193442.500000+000", false},  // month 13
        {L"00000526193442.500000+000", false},  // year 0
        {L"20110230000000.000000+000", false},  // 30 February
        {L"20110229000000.000000+000", true},   // 29 February of a common year
        {L"21000229000000.000000+000", true},   // and of a century's
        {L"20110431000000.000000+000", false},  // 31 April
        {L"20110526240000.000000+000", false},  // hour 24
        {L"20110526196000.000000+000", false},  // minute 60
        {L"20110526193460.000000+000", false},  // second 60
        {L"20110500193442.500000+000", false},  // day 0
        {L"2011", false},                       // no month
        {L"", false},
        {L"**************.******+***", false},
    };
    const bool underWine = UnderWine();
    for (const InvalidDateCase& c : cases) {
        const auto text = ExactCopy(c.text);
        FILETIME utc = {};
        SetLastError(12345);
        if (c.wineAccepts && underWine) {
            EXPECT_TRUE(CimDateTimeToFileTime(text.get(), &utc)) << Narrow(c.text) << ": Wine now refuses it";
            continue;
        }
        EXPECT_FALSE(CimDateTimeToFileTime(text.get(), &utc)) << Narrow(c.text);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << Narrow(c.text);
    }
}

TEST(ParseCimDateTime, ReadsEachFieldByPosition)
{
    CimDateTime fields;
    ParseCimDateTime(L"20110526193442.123456-300", &fields);
    EXPECT_EQ(fields.localTime.wYear, 2011);
    EXPECT_EQ(fields.localTime.wMonth, 5);
    EXPECT_EQ(fields.localTime.wDayOfWeek, 0);
    EXPECT_EQ(fields.localTime.wDay, 26);
    EXPECT_EQ(fields.localTime.wHour, 19);
    EXPECT_EQ(fields.localTime.wMinute, 34);
    EXPECT_EQ(fields.localTime.wSecond, 42);
    EXPECT_EQ(fields.localTime.wMilliseconds, 0);
    EXPECT_EQ(fields.microseconds, 123456);
    EXPECT_EQ(fields.offsetMinutes, -300);

    ParseCimDateTime(L"20110", &fields);
    EXPECT_EQ(fields.localTime.wYear, 2011);
    EXPECT_EQ(fields.localTime.wMonth, 0);
    EXPECT_EQ(fields.localTime.wDay, 0);
    EXPECT_EQ(fields.microseconds, 0);
    EXPECT_EQ(fields.offsetMinutes, 0);
}

struct CopyCase {
    const wchar_t* value;
    std::size_t valueLength;
    std::size_t bufferLength;
    const wchar_t* expected;
};

TEST(CopyBootTimeText, CutsToTheBufferAndTerminates)
{
    const wchar_t* const forty = L"20110526193442.500000+120ABCDEFGHIJKLMNO";
    const CopyCase cases[] = {
        {forty, 40, BOOT_TIME_TEXT_LENGTH, L"20110526193442.500000+120ABCDEF"},
        {forty, 31, BOOT_TIME_TEXT_LENGTH, L"20110526193442.500000+120ABCDEF"},
        {forty, 25, BOOT_TIME_TEXT_LENGTH, L"20110526193442.500000+120"},
        {forty, 40, 5, L"2011"},
        {forty, 0, BOOT_TIME_TEXT_LENGTH, L""},
        {nullptr, 0, BOOT_TIME_TEXT_LENGTH, L""},
        {forty, 40, 1, L""},
    };
    for (const CopyCase& c : cases) {
        wchar_t buffer[BOOT_TIME_TEXT_LENGTH + 1];
        for (wchar_t& ch : buffer)
            ch = L'#';
        CopyBootTimeText(buffer, c.bufferLength, c.value, c.valueLength);
        EXPECT_EQ(std::wstring(buffer), std::wstring(c.expected)) << c.valueLength << " into " << c.bufferLength;
        for (std::size_t i = c.bufferLength; i < BOOT_TIME_TEXT_LENGTH + 1; ++i)
            EXPECT_EQ(buffer[i], L'#') << "written past the buffer at " << i;
    }
}

TEST(CopyBootTimeText, AFortyCharacterValueStillGivesItsTime)
{
    const wchar_t* const forty = L"20110526193442.500000+120ABCDEFGHIJKLMNO";
    wchar_t buffer[BOOT_TIME_TEXT_LENGTH] = {};
    CopyBootTimeText(buffer, BOOT_TIME_TEXT_LENGTH, forty, std::wcslen(forty));
    EXPECT_EQ(std::wcslen(buffer), 31u);
    FILETIME utc = {};
    ASSERT_TRUE(CimDateTimeToFileTime(buffer, &utc));
    EXPECT_EQ(Ticks(utc), UtcTicks(2011, 5, 26, 17, 34, 42, 500));
}

struct HResultCase {
    std::uint32_t result;
    DWORD expected;
};

TEST(LastErrorFromHResult, TakesAWin32CodeWhenThereIsOneElseTheResult)
{
    const HResultCase cases[] = {
        {0x80070005u, 5},            // access denied
        {0x8007000Eu, 14},           // out of memory
        {0x800706BAu, 1722},         // RPC server unavailable
        {0x80070490u, 1168},         // element not found
        {0x80040154u, 0x80040154u},  // class not registered
        {0x80041010u, 0x80041010u},  // WMI: invalid class
        {0x80041002u, 0x80041002u},  // WMI: not found
        {0x80010106u, 0x80010106u},  // apartment changed
        {0x80004005u, 0x80004005u},  // unspecified failure
        {0x80070000u, 0x80070000u},  // a Win32 code of 0 would hide the failure
    };
    for (const HResultCase& c : cases) {
        const DWORD error = LastErrorFromHResult(static_cast<HRESULT>(c.result));
        EXPECT_EQ(error, c.expected) << std::hex << c.result;
        EXPECT_NE(error, 0u);
    }
}

}  // namespace
