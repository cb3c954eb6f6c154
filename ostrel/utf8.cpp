// UTF-16 units to UTF-8 bytes and back: pure logic, no locale.
#include "utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

// Eight units at a time from i while they are all ASCII, copied unit for
// byte; returns where the run of eights ends.
template <typename UnitAt>
std::size_t AsciiByEight(UnitAt at, std::size_t i, std::size_t count, char*& out)
{
    while (count - i >= 8) {
        std::uint32_t any = 0;
        for (std::size_t k = 0; k < 8; ++k)
            any |= at(i + k);
        if (any >= 0x80)
            break;
        for (std::size_t k = 0; k < 8; ++k)
            out[k] = static_cast<char>(at(i + k));
        out += 8;
        i += 8;
    }
    return i;
}

// The units at(0) to at(count - 1) as UTF-8 at out.
template <typename UnitAt>
char* PutUnits(UnitAt at, std::size_t count, char* out, TextForm form)
{
    std::size_t i = 0;
    while (i != count) {
        // A run of ASCII, the bulk of a report, copied unit for byte: as
        // stored by eight while they last, then one by one.
        if (form == TextForm::AsStored)
            i = AsciiByEight(at, i, count, out);
        std::uint32_t unit;
        while (i != count && (unit = at(i)) < 0x80 && (form == TextForm::AsStored || !IsShownAsHex(unit))) {
            *out++ = static_cast<char>(unit);
            ++i;
        }
        if (i == count)
            break;
        ++i;
        if (form == TextForm::Shown && IsShownAsHex(unit)) {
            out = PutHexForm(out, unit);
        } else if (IsHighSurrogate(unit) && i != count && IsLowSurrogate(at(i))) {
            const char32_t low = at(i++);
            out = PutCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            out = PutCodePoint(out, IsHighSurrogate(unit) || IsLowSurrogate(unit) ? REPLACEMENT : unit);
        }
    }
    return out;
}

}  // namespace

char* PutUtf8(const wchar_t* units, std::size_t count, char* out, TextForm form)
{
    return PutUnits([units](std::size_t i) { return static_cast<std::uint32_t>(units[i]) & 0xFFFF; }, count, out,
                    form);
}

char* PutUtf8Le16(const unsigned char* units, std::size_t count, char* out, TextForm form)
{
    return PutUnits([units](std::size_t i) { return static_cast<std::uint32_t>(units[2 * i] | (units[2 * i + 1] << 8)); },
                    count, out, form);
}

void Utf8Buffer::Append(const char* bytes, std::size_t size)
{
    if (size == 0)
        return;
    std::memcpy(Room(size), bytes, size);
    used_ += size;
}

// The length of the well-formed UTF-8 sequence that starts at bytes[i] (a
// surrogate's three-byte form counts, as a name may hold one), or 0.
static std::size_t SequenceAt(const char* bytes, std::size_t size, std::size_t i)
{
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || length > size - i)
        return 0;
    for (std::size_t k = 1; k != length; ++k)
        if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
            return 0;
    return length;
}

void Utf8Buffer::AppendBytes(const char* bytes, std::size_t size, TextForm form)
{
    if (form == TextForm::AsStored) {
        Append(bytes, size);
        return;
    }
    char* const start = Room(HEX_FORM_SIZE * size);
    char* at = start;
    for (std::size_t i = 0; i != size;) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = SequenceAt(bytes, size, i);
        const std::size_t taken = length == 0 ? 1 : length;
        if (taken == 1 && IsShownAsHex(byte)) {
            // An ASCII control, or a stray 0x80 to 0x9F: an 8-bit terminal's C1 control.
            at = PutHexForm(at, byte);
        } else if (length == 2 && byte == 0xC2 && IsShownAsHex(static_cast<unsigned char>(bytes[i + 1]))) {
            at = PutHexForm(at, bytes[i + 1] & 0xFF);   // a C1 control's UTF-8
        } else {
            std::memcpy(at, bytes + i, taken);
            at += taken;
        }
        i += taken;
    }
    used_ += static_cast<std::size_t>(at - start);
}

void Utf8Buffer::AppendUnits(const wchar_t* units, std::size_t count, TextForm form)
{
    char* const at = Room(UTF8_PER_UNIT * count);
    used_ += static_cast<std::size_t>(PutUtf8(units, count, at, form) - at);
}

void Utf8Buffer::AppendLe16(const unsigned char* units, std::size_t count, TextForm form)
{
    char* const at = Room(UTF8_PER_UNIT * count);
    used_ += static_cast<std::size_t>(PutUtf8Le16(units, count, at, form) - at);
}

char* Utf8Buffer::Room(std::size_t more)
{
    if (bytes_.size() - used_ < more)
        bytes_.resize(used_ + std::max(more, bytes_.size()));
    return bytes_.data() + used_;
}

std::string Utf16ToUtf8(const std::wstring& units)
{
    std::string out;
    AppendUtf8(units, out);
    return out;
}

void AppendUtf8(const std::wstring& units, std::string& out)
{
    // Room for all first, then the bytes written in place.
    const std::size_t start = out.size();
    out.resize(start + UTF8_PER_UNIT * units.size());
    char* const first = &out[0] + start;
    out.resize(start + static_cast<std::size_t>(PutUtf8(units.data(), units.size(), first, TextForm::AsStored) - first));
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
        if ((lead & 0xE0) == 0xC0) {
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
