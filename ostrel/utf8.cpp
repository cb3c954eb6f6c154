// UTF-16 units to UTF-8 bytes and back: pure logic, no locale.
#include "utf8.h"

#include <cstdint>

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes c at out, at most 4 bytes; returns the end.
char* PutCodePoint(char* out, char32_t c)
{
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

void AppendUtf16(std::wstring& out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<wchar_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<wchar_t>(0xD800 | (c >> 10));
        out += static_cast<wchar_t>(0xDC00 | (c & 0x3FF));
    }
}

}  // namespace

std::string Utf16ToUtf8(const std::wstring& units)
{
    std::string out;
    AppendUtf8(units, out);
    return out;
}

void AppendUtf8(const std::wstring& units, std::string& out)
{
    // At most 3 bytes a unit (a pair of units makes 4): room for all first,
    // then the bytes written in place.
    const std::size_t start = out.size();
    out.resize(start + 3 * units.size());
    char* const first = &out[0] + start;
    char* at = first;
    const wchar_t* unitAt = units.data();
    const wchar_t* const end = unitAt + units.size();
    while (unitAt != end) {
        // A run of ASCII, the bulk of a report, copied unit for byte.
        const wchar_t* run = unitAt;
        while (run != end && static_cast<std::uint32_t>(*run) < 0x80)
            ++run;
        for (; unitAt != run; ++unitAt)
            *at++ = static_cast<char>(*unitAt);
        if (unitAt == end)
            break;
        const char32_t unit = static_cast<char32_t>(*unitAt++) & 0xFFFF;
        if (IsHighSurrogate(unit) && unitAt != end && IsLowSurrogate(static_cast<char32_t>(*unitAt) & 0xFFFF)) {
            const char32_t low = static_cast<char32_t>(*unitAt++) & 0xFFFF;
            at = PutCodePoint(at, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            at = PutCodePoint(at, IsHighSurrogate(unit) || IsLowSurrogate(unit) ? REPLACEMENT : unit);
        }
    }
    out.resize(start + static_cast<std::size_t>(at - first));
}

std::wstring Utf8ToUtf16(const std::string& bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        std::size_t length;
        char32_t c, minimum;
        if (lead < 0x80) {
            length = 1, c = lead, minimum = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, c = lead & 0x07, minimum = 0x10000;
        } else {
            length = 0, c = 0, minimum = 0;
        }
        std::size_t taken = 1;
        while (length != 0 && taken < length && i + taken < bytes.size() &&
               (static_cast<unsigned char>(bytes[i + taken]) & 0xC0) == 0x80)
            c = (c << 6) | (static_cast<unsigned char>(bytes[i + taken++]) & 0x3F);
        const bool wellFormed = length != 0 && taken == length && c >= minimum && c <= 0x10FFFF &&
                                !IsHighSurrogate(c) && !IsLowSurrogate(c);
        AppendUtf16(out, wellFormed ? c : REPLACEMENT);
        i += wellFormed ? length : taken;
    }
    return out;
}
