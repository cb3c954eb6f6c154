// Fuzz harness: ParseTableNumber against a reading of the same characters by
// the C library's strtoull in base 16, brought to the platform's 32-bit
// unsigned long: a magnitude past 32 bits gives 0xFFFFFFFF, and a minus sign
// then negates. A character outside ASCII ends the number as any other
// non-digit does, so the reference reads the name up to the first one.
//
// Input: a byte below 0x80 is that character; a byte from 0x80 up and the
// byte after it make one 16-bit unit, (first & 0x7F) << 8 | second.
#include "../COstrel.h"
#include "fuzz_check.h"

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::uint32_t Reference(const std::string& ascii)
{
    const char* start = ascii.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long read = std::strtoull(start, &end, 16);
    if (end == start)
        return 0;   // no digit
    const char* first = start;
    while (std::isspace(static_cast<unsigned char>(*first)))
        ++first;
    const bool negative = *first == '-';
    // strtoull negates in 64 bits; undo that to get the magnitude.
    const unsigned long long magnitude = negative ? 0ull - read : read;
    const std::uint32_t value =
        (errno == ERANGE || magnitude > 0xFFFFFFFFull) ? 0xFFFFFFFFu : static_cast<std::uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::wstring name;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] < 0x80)
            name.push_back(static_cast<wchar_t>(data[i]));
        else if (i + 1 < size) {
            name.push_back(static_cast<wchar_t>(((data[i] & 0x7F) << 8) | data[i + 1]));
            ++i;
        }
    }
    std::string ascii;
    for (wchar_t c : name) {
        if (c >= 0x80)
            break;
        ascii.push_back(static_cast<char>(c));
    }
    const std::uint32_t got = ParseTableNumber(name);
    const std::uint32_t want = Reference(ascii);
    FUZZ_CHECK(got == want, "ParseTableNumber gives %08x, strtoull %08x, for \"%s\" (%zu characters)", got, want,
               ascii.c_str(), name.size());
    return 0;
}
