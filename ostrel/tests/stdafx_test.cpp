#include "../stdafx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

const struct {
    std::uint64_t count;
    const char* text;
} SIZE_CASES[] = {
    {0, "0.0 KB (0 bytes)"},
    {256, "0.3 KB (256 bytes)"},    // 0.25: an exact half, away from zero
    {512, "0.5 KB (512 bytes)"},
    {1023, "1.0 KB (1023 bytes)"},
    {1280, "1.3 KB (1280 bytes)"},  // 1.25
    {1536, "1.5 KB (1536 bytes)"},
    {1048575, "1024.0 KB (1048575 bytes)"},
    {1048576, "1.0 MB (1048576 bytes)"},
    {1073741823, "1024.0 MB (1073741823 bytes)"},
    {1073741824, "1.0 GB (1073741824 bytes)"},
    {1099511627775, "1024.0 GB (1099511627775 bytes)"},
    {1099511627776, "1.0 TB (1099511627776 bytes)"},
    {6047313952768, "5.5 TB (6047313952768 bytes)"},
    {1649267441664, "1.5 TB (1649267441664 bytes)"},
    {1374389534720, "1.3 TB (1374389534720 bytes)"},   // 1.25 TB
    {9007199254740993, "8192.0 TB (9007199254740993 bytes)"},   // 2^53 + 1: rounds as a double
    {18446744073709551615ull, "16777216.0 TB (18446744073709551615 bytes)"},
};

TEST(FormatFileSize, UnitsBoundsAndRounding)
{
    for (const auto& c : SIZE_CASES)
        EXPECT_EQ(Narrow(FormatFileSize(c.count)), c.text) << c.count;
}

#ifdef _WIN32
// The text is the platform runtime's own "%3.1f %cB (%I64d bytes)" for every
// count a file can have (below 2^63, where %I64d reads it as positive).
TEST(FormatFileSize, AgreesWithThePlatformRuntime)
{
#ifdef _MSC_VER
    GTEST_SKIP() << "the static UCRT of a Visual Studio build rounds an exact half to even, msvcrt away "
                    "from zero as FormatFileSize does (UnitsBoundsAndRounding pins it)";
#else
    std::uint64_t counts[200];
    std::size_t n = 0;
    for (const auto& c : SIZE_CASES)
        if (c.count < (1ull << 63))
            counts[n++] = c.count;
    for (std::uint64_t v = 1; n < 200; v = v * 3 + 7)   // values across all four units
        counts[n++] = v % (1ull << 50);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t count = counts[i];
        const double divisors[] = {1024.0, 1048576.0, 1073741824.0, 1099511627776.0};
        const wchar_t letters[] = L"KMGT";
        const int u = count < (1ull << 20) ? 0 : count < (1ull << 30) ? 1 : count < (1ull << 40) ? 2 : 3;
        wchar_t expected[128];
        _snwprintf(expected, 128, L"%3.1f %cB (%I64d bytes)", static_cast<double>(count) / divisors[u],
                   letters[u], static_cast<long long>(count));
        EXPECT_EQ(FormatFileSize(count), std::wstring(expected)) << count;
    }
#endif
}
#endif

// A 64-byte DOS header and 264 bytes of NT headers with the given fields.
struct Headers {
    unsigned char dos[DOS_HEADER_READ] = {};
    unsigned char nt[NT_HEADERS_READ] = {};
    Headers(std::uint16_t machine, std::uint16_t characteristics, std::uint16_t subsystem)
    {
        dos[0] = 'M';
        dos[1] = 'Z';
        dos[60] = 0x80;   // NT headers offset, not followed by the decision
        std::memcpy(nt, "PE\0\0", 4);
        Put(4, machine);
        Put(22, characteristics);
        Put(92, subsystem);
    }
    void Put(std::size_t at, std::uint16_t v)
    {
        nt[at] = static_cast<unsigned char>(v & 0xFF);
        nt[at + 1] = static_cast<unsigned char>(v >> 8);
    }
};

TEST(DescribeExecutable, MachineSubsystemAndLibraryBit)
{
    const struct {
        std::uint16_t machine, characteristics, subsystem;
        const char* text;
    } cases[] = {
        {0x014C, 0x0102, 2, "32-bit Windows GUI Program"},
        {0x014C, 0x0102, 3, "32-bit Console Application"},
        {0x8664, 0x0022, 3, "64-bit Console Application"},
        {0x8664, 0x2022, 2, "64-bit Windows GUI Program Extension"},
        {0x8664, 0x0022, 1, "64-bit"},
        {0x8664, 0x2022, 1, "64-bit Extension"},
        {0xAA64, 0x0022, 3, "-bit Console Application"},
        {0x014C, 0x2002, 9, "32-bit Extension"},
        {0x8664, 0x2020, 2, ""},   // not marked as an executable image
        {0x8664, 0x0000, 3, ""},
    };
    for (const auto& c : cases) {
        Headers h(c.machine, c.characteristics, c.subsystem);
        EXPECT_EQ(Narrow(DescribeExecutable(h.dos, sizeof h.dos, h.nt, sizeof h.nt)), c.text)
            << std::hex << c.machine << " " << c.characteristics << " " << c.subsystem;
    }
}

TEST(DescribeExecutable, JudgesOnlyBytesActuallyRead)
{
    Headers h(0x8664, 0x0022, 3);
    EXPECT_EQ(Narrow(DescribeExecutable(h.dos, 64, h.nt, NT_HEADERS_NEEDED)), "64-bit Console Application");
    EXPECT_EQ(Narrow(DescribeExecutable(h.dos, 64, h.nt, NT_HEADERS_NEEDED - 1)), "");
    EXPECT_EQ(Narrow(DescribeExecutable(h.dos, 63, h.nt, sizeof h.nt)), "");
    EXPECT_EQ(Narrow(DescribeExecutable(h.dos, 64, h.nt, 0)), "");
    EXPECT_EQ(Narrow(DescribeExecutable(h.dos, 64, nullptr, 0)), "");
    EXPECT_EQ(Narrow(DescribeExecutable(nullptr, 0, h.nt, sizeof h.nt)), "");

    Headers noMz = h;
    noMz.dos[0] = 'Z';
    EXPECT_EQ(Narrow(DescribeExecutable(noMz.dos, 64, noMz.nt, sizeof noMz.nt)), "");
    Headers noPe = h;
    noPe.nt[2] = 'X';
    EXPECT_EQ(Narrow(DescribeExecutable(noPe.dos, 64, noPe.nt, sizeof noPe.nt)), "");
    Headers negative = h;
    negative.dos[63] = 0x80;   // offset 0x80000080: negative as a signed field
    EXPECT_EQ(Narrow(DescribeExecutable(negative.dos, 64, negative.nt, sizeof negative.nt)), "");
}

TEST(NtHeadersOffset, SignedFieldOfAFullMzHeader)
{
    Headers h(0x8664, 0x0022, 3);
    EXPECT_EQ(NtHeadersOffset(h.dos, 64), 0x80);
    EXPECT_EQ(NtHeadersOffset(h.dos, 63), -1);
    h.dos[60] = 0xFF; h.dos[61] = 0xFF; h.dos[62] = 0xFF; h.dos[63] = 0x7F;
    EXPECT_EQ(NtHeadersOffset(h.dos, 64), 0x7FFFFFFF);
    h.dos[63] = 0xFF;
    EXPECT_EQ(NtHeadersOffset(h.dos, 64), -1);
    h.dos[1] = 'X';
    h.dos[63] = 0;
    EXPECT_EQ(NtHeadersOffset(h.dos, 64), -1);
}

}  // namespace

TEST(FileFacts, LongDateAndTimeInEnglishUnitedStatesForm)
{
    const struct {
        CalendarTime time;
        const wchar_t* text;
    } CASES[] = {
        {{2026, 12, 4, 24, 11, 48, 44}, L"Thursday, December 24, 2026 11:48:44 AM"},
        {{2026, 7, 3, 1, 14, 0, 0}, L"Wednesday, July 1, 2026 2:00:00 PM"},
        {{2020, 1, 3, 1, 0, 5, 9}, L"Wednesday, January 1, 2020 12:05:09 AM"},    // midnight is 12 AM
        {{1999, 5, 0, 30, 12, 0, 59}, L"Sunday, May 30, 1999 12:00:59 PM"},       // noon is 12 PM
        {{987, 2, 6, 28, 23, 59, 60}, L"Saturday, February 28, 0987 11:59:60 PM"}, // four-digit year; leap second
        {{2026, 13, 0, 1, 0, 0, 0}, L" "},                                          // no such month
    };
    for (const auto& c : CASES)
        EXPECT_EQ(FormatLongDateTime(c.time), c.text);
}

TEST(FileFacts, TypeNameOfAFileTheShellDoesNotKnow)
{
    const struct {
        const wchar_t* name;
        const wchar_t* type;
    } CASES[] = {
        {L"notes.txt", L"TXT File"}, {L"archive.tar.gz", L"GZ File"}, {L"Makefile", L"File"},
        {L"dir.d/plain", L"File"}, {L".profile", L"PROFILE File"}, {L"name.", L"File"},
        {L"dir/x.Json", L"JSON File"}, {L"", L"File"},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(UnknownFileTypeName(c.name, L"/"), c.type) << c.name;
    EXPECT_EQ(UnknownFileTypeName(L"a.b\\c", L"\\/"), L"File");
}
