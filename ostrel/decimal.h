// Decimal numbers as "%u" prints them, appended to a wide text or written
// as ASCII, without the runtime's formatted output (which the report's texts
// would otherwise call a dozen times a file).
#pragma once

#include <cstdint>
#include <string>

inline void AppendUnsigned(std::wstring& text, std::uint64_t value)
{
    wchar_t digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count != 0)
        text.push_back(digits[--count]);
}

// The decimal digits of value (at most 20) written at at; returns the end.
inline char* PutUnsigned(char* at, std::uint64_t value)
{
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count != 0)
        *at++ = digits[--count];
    return at;
}
