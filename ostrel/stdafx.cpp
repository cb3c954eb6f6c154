// The pure parts of the file facts: the size text, the executable-type
// decision from the header bytes, the long date and time text, and the type
// name of an unknown file. No platform calls; the platform side is in
// stdafx_win.cpp and stdafx_linux.cpp.
#include "stdafx.h"

#include "bytes.h"
#include "decimal.h"

std::wstring FormatFileSize(std::uint64_t byteCount)
{
    std::wstring text;
    FormatFileSize(byteCount, text);
    return text;
}

void FormatFileSize(std::uint64_t byteCount, std::wstring& text)
{
    struct Unit {
        std::uint64_t below;   // counts under this bound use the unit
        wchar_t letter;
        unsigned shift;        // the divisor is 2^shift
    };
    static const Unit UNITS[] = {
        {1ull << 20, L'K', 10}, {1ull << 30, L'M', 20}, {1ull << 40, L'G', 30}, {0, L'T', 40},
    };
    const Unit* unit = UNITS;
    while (unit->below != 0 && byteCount >= unit->below)
        ++unit;

    // The runtime prints the double quotient (count as a double, divided by a
    // power of two: exact) rounded half away from zero; that value is an
    // integer count over 2^shift, so integer arithmetic gives the same digits.
    // Counts beyond 2^53 round on conversion to double, as the runtime's do.
    const double asDouble = static_cast<double>(byteCount);
    std::uint64_t whole, remainder;
    if (asDouble >= 18446744073709551616.0) {   // rounded up to 2^64
        whole = 1ull << (64 - unit->shift);
        remainder = 0;
    } else {
        const std::uint64_t converted = static_cast<std::uint64_t>(asDouble);
        whole = converted >> unit->shift;
        remainder = converted & ((1ull << unit->shift) - 1);
    }
    std::uint64_t tenths = (remainder * 10 + (1ull << (unit->shift - 1))) >> unit->shift;
    if (tenths == 10) {
        ++whole;
        tenths = 0;
    }
    text.clear();
    text.reserve(48);
    AppendUnsigned(text, whole);
    text.push_back(L'.');
    text.push_back(static_cast<wchar_t>(L'0' + tenths));
    text.push_back(L' ');
    text.push_back(unit->letter);
    text.append(L"B (");
    AppendUnsigned(text, byteCount);
    text.append(L" bytes)");
}

std::int64_t NtHeadersOffset(const unsigned char* dosHeader, std::size_t bytesRead)
{
    const ByteSpan dos(dosHeader, bytesRead);
    if (dos.Size() < DOS_HEADER_READ || dos.U16(0) != pe::DOS_SIGNATURE)
        return -1;
    // A signed 32-bit field: an offset from 2^31 up is negative and leads nowhere.
    const std::int32_t offset = static_cast<std::int32_t>(dos.U32(pe::NT_OFFSET_FIELD));
    return offset < 0 ? -1 : offset;
}

std::wstring DescribeExecutable(const unsigned char* dosHeader, std::size_t dosBytesRead,
                                const unsigned char* ntHeaders, std::size_t ntBytesRead)
{
    std::wstring text;
    DescribeExecutable(dosHeader, dosBytesRead, ntHeaders, ntBytesRead, text);
    return text;
}

void DescribeExecutable(const unsigned char* dosHeader, std::size_t dosBytesRead, const unsigned char* ntHeaders,
                        std::size_t ntBytesRead, std::wstring& text)
{
    text.clear();
    const ByteSpan nt(ntHeaders, ntBytesRead);
    if (NtHeadersOffset(dosHeader, dosBytesRead) < 0 || nt.Size() < NT_HEADERS_NEEDED ||
        nt.U32(0) != pe::PE_SIGNATURE)
        return;
    const std::uint16_t characteristics = nt.U16(pe::CHARACTERISTICS_FIELD);
    if ((characteristics & pe::EXECUTABLE_IMAGE) == 0)
        return;

    text.reserve(48);   // the longest text, without regrowing
    const std::uint16_t machine = nt.U16(pe::MACHINE_FIELD);
    if (machine == pe::MACHINE_I386)
        text += L"32";
    else if (machine == pe::MACHINE_AMD64)
        text += L"64";
    text += L"-bit";
    const std::uint16_t subsystem = nt.U16(pe::SUBSYSTEM_FIELD);
    if (subsystem == pe::SUBSYSTEM_WINDOWS_GUI)
        text += L" Windows GUI Program";
    else if (subsystem == pe::SUBSYSTEM_WINDOWS_CUI)
        text += L" Console Application";
    if (characteristics & pe::DLL)
        text += L" Extension";
}

std::wstring FormatLongDateTime(const CalendarTime& time)
{
    static const wchar_t* const DAYS[] = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday",
                                          L"Thursday", L"Friday", L"Saturday"};
    static const wchar_t* const MONTHS[] = {L"January", L"February", L"March", L"April", L"May", L"June",
                                            L"July", L"August", L"September", L"October", L"November",
                                            L"December"};
    const bool valid = time.dayOfWeek >= 0 && time.dayOfWeek < 7 && time.month >= 1 && time.month <= 12 &&
                       time.hour >= 0 && time.hour < 24 && time.minute >= 0 && time.minute < 60 &&
                       time.second >= 0 && time.second < 61;
    if (!valid)
        return L" ";
    // Composed in place, then one string: at most 9 + 2 + 9 + 1 + 11 + 2 + 11
    // + 1 + 2 + 1 + 2 + 1 + 2 + 3 characters.
    wchar_t text[64];
    wchar_t* at = text;
    auto put = [&at](const wchar_t* part) {
        while (*part != L'\0')
            *at++ = *part++;
    };
    auto number = [&at](std::int64_t value, int width) {
        wchar_t digits[20];
        int count = 0;
        std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        do {
            digits[count++] = static_cast<wchar_t>(L'0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0)
            *at++ = L'-';
        for (int pad = count; pad < width; ++pad)
            *at++ = L'0';
        while (count != 0)
            *at++ = digits[--count];
    };
    put(DAYS[time.dayOfWeek]);
    put(L", ");
    put(MONTHS[time.month - 1]);
    put(L" ");
    number(time.day, 1);
    put(L", ");
    number(time.year, time.year >= 0 ? 4 : 1);   // "yyyy" pads to four digits
    put(L" ");
    number(time.hour % 12 == 0 ? 12 : time.hour % 12, 1);
    put(L":");
    number(time.minute, 2);
    put(L":");
    number(time.second, 2);
    put(time.hour < 12 ? L" AM" : L" PM");
    return std::wstring(text, static_cast<std::size_t>(at - text));
}

std::wstring UnknownFileTypeName(const std::wstring& fileName, const wchar_t* separators)
{
    const std::size_t folderEnd = fileName.find_last_of(separators);
    const std::size_t nameStart = folderEnd == std::wstring::npos ? 0 : folderEnd + 1;
    const std::size_t dot = fileName.rfind(L'.');
    if (dot == std::wstring::npos || dot < nameStart || dot + 1 == fileName.size())
        return L"File";
    std::wstring extension = fileName.substr(dot + 1);
    for (wchar_t& c : extension) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return extension + L" File";
}
