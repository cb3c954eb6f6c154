// The boot time text's parse and its conversion to UTC ticks.
#include "uptime.h"

#include <cstdint>
#include <cwchar>
#include <stdlib.h>

namespace {

const std::size_t CIM_TEXT_READ = 25;  // up to and including the offset's digits
const std::int64_t TICKS_PER_MICROSECOND = 10;
const std::int64_t TICKS_PER_MINUTE = 600000000;

struct CimField {
    std::size_t position;
    std::size_t length;
};

const CimField YEAR = {0, 4};
const CimField MONTH = {4, 2};
const CimField DAY = {6, 2};
const CimField HOUR = {8, 2};
const CimField MINUTE = {10, 2};
const CimField SECOND = {12, 2};
const CimField MICROSECONDS = {15, 6};
const CimField OFFSET = {21, 4};

// The field's characters, as many as the text holds, in a zeroed scratch text.
int ReadField(const wchar_t* text, std::size_t textLength, CimField field)
{
    wchar_t scratch[8] = {};
    for (std::size_t i = 0; i < field.length && field.position + i < textLength; ++i)
        scratch[i] = text[field.position + i];
#ifdef _WIN32
    return _wtoi(scratch);
#else
    // _wtoi's rules for ASCII blanks and digits only: the platform's also skips
    // other Unicode blanks and reads other digit forms. No field is long
    // enough to overflow.
    return static_cast<int>(std::wcstol(scratch, nullptr, 10));
#endif
}

WORD ReadWordField(const wchar_t* text, std::size_t textLength, CimField field)
{
    return static_cast<WORD>(ReadField(text, textLength, field));
}

}  // namespace

void ParseCimDateTime(const wchar_t* text, CimDateTime* fields)
{
    std::size_t length = 0;
    while (length < CIM_TEXT_READ && text[length] != L'\0')
        ++length;
    *fields = CimDateTime();
    fields->localTime.wYear = ReadWordField(text, length, YEAR);
    fields->localTime.wMonth = ReadWordField(text, length, MONTH);
    fields->localTime.wDay = ReadWordField(text, length, DAY);
    fields->localTime.wHour = ReadWordField(text, length, HOUR);
    fields->localTime.wMinute = ReadWordField(text, length, MINUTE);
    fields->localTime.wSecond = ReadWordField(text, length, SECOND);
    fields->microseconds = ReadField(text, length, MICROSECONDS);
    fields->offsetMinutes = ReadField(text, length, OFFSET);
}

BOOL CimDateTimeToFileTime(const wchar_t* text, FILETIME* utcTime)
{
    CimDateTime fields;
    ParseCimDateTime(text, &fields);
    FILETIME wallClock;
    if (!SystemTimeToFileTime(&fields.localTime, &wallClock))
        return FALSE;
    // Unsigned arithmetic: a negative offset adds its magnitude.
    std::uint64_t ticks = (static_cast<std::uint64_t>(wallClock.dwHighDateTime) << 32) | wallClock.dwLowDateTime;
    ticks += static_cast<std::uint64_t>(fields.microseconds * TICKS_PER_MICROSECOND);
    ticks -= static_cast<std::uint64_t>(fields.offsetMinutes * TICKS_PER_MINUTE);
    utcTime->dwLowDateTime = static_cast<DWORD>(ticks);
    utcTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TRUE;
}

void CopyBootTimeText(wchar_t* buffer, std::size_t bufferLength, const wchar_t* value, std::size_t valueLength)
{
    if (bufferLength == 0)
        return;
    std::size_t count = valueLength < bufferLength - 1 ? valueLength : bufferLength - 1;
    if (value == nullptr)
        count = 0;
    for (std::size_t i = 0; i < count; ++i)
        buffer[i] = value[i];
    buffer[count] = L'\0';
}

DWORD LastErrorFromHResult(HRESULT result)
{
    const DWORD bits = static_cast<DWORD>(result);
    const DWORD facility = (bits >> 16) & 0x1FFF;
    const DWORD code = bits & 0xFFFF;
    if (facility == FACILITY_WIN32 && code != 0)
        return code;
    return bits;
}
