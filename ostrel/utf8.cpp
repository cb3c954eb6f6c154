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

// Eight units at a time while they are all ASCII, copied unit for byte:
// the run's end is handled one unit at a time.
struct AsciiByEight {
    template <typename UnitAt>
    std::size_t operator()(UnitAt at, std::size_t i, std::size_t count, char*& out) const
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
};

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The same over little-endian units in memory on a little-endian machine:
// four units are one 64-bit word, whose low bytes are packed into four.
struct AsciiLe16ByEight {
    const unsigned char* units;

    static std::uint32_t Pack(std::uint64_t four)
    {
        four = (four | (four >> 8)) & 0x0000FFFF0000FFFFull;
        return static_cast<std::uint32_t>(four | (four >> 16));
    }
    template <typename UnitAt>
    std::size_t operator()(UnitAt, std::size_t i, std::size_t count, char*& out) const
    {
        while (count - i >= 8) {
            std::uint64_t low, high;
            std::memcpy(&low, units + 2 * i, 8);
            std::memcpy(&high, units + 2 * i + 8, 8);
            if (((low | high) & 0xFF80FF80FF80FF80ull) != 0)
                break;
            const std::uint32_t packed[2] = {Pack(low), Pack(high)};
            std::memcpy(out, packed, 8);
            out += 8;
            i += 8;
        }
        return i;
    }
};
#endif

// The units at(0) to at(count - 1) as UTF-8 at out.
template <typename UnitAt, typename AsciiRun>
char* PutUnits(UnitAt at, std::size_t count, char* out, AsciiRun asciiRun)
{
    std::size_t i = 0;
    while (i != count) {
        // A run of ASCII, the bulk of a report, copied unit for byte: by
        // eight while they last, then one by one.
        i = asciiRun(at, i, count, out);
        std::uint32_t unit;
        while (i != count && (unit = at(i)) < 0x80) {
            *out++ = static_cast<char>(unit);
            ++i;
        }
        if (i == count)
            break;
        ++i;
        if (IsHighSurrogate(unit) && i != count && IsLowSurrogate(at(i))) {
            const char32_t low = at(i++);
            out = PutCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            out = PutCodePoint(out, IsHighSurrogate(unit) || IsLowSurrogate(unit) ? REPLACEMENT : unit);
        }
    }
    return out;
}

}  // namespace

char* PutUtf8(const wchar_t* units, std::size_t count, char* out)
{
    return PutUnits([units](std::size_t i) { return static_cast<std::uint32_t>(units[i]) & 0xFFFF; }, count, out,
                    AsciiByEight());
}

char* PutUtf8Le16(const unsigned char* units, std::size_t count, char* out)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const AsciiLe16ByEight asciiRun{units};
#else
    const AsciiByEight asciiRun;
#endif
    return PutUnits([units](std::size_t i) { return static_cast<std::uint32_t>(units[2 * i] | (units[2 * i + 1] << 8)); },
                    count, out, asciiRun);
}

void Utf8Buffer::Append(const char* bytes, std::size_t size)
{
    if (size == 0)
        return;
    std::memcpy(Room(size), bytes, size);
    used_ += size;
}

void Utf8Buffer::AppendUnits(const wchar_t* units, std::size_t count)
{
    char* const at = Room(UTF8_PER_UNIT * count);
    used_ += static_cast<std::size_t>(PutUtf8(units, count, at) - at);
}

void Utf8Buffer::AppendLe16(const unsigned char* units, std::size_t count)
{
    char* const at = Room(UTF8_PER_UNIT * count);
    used_ += static_cast<std::size_t>(PutUtf8Le16(units, count, at) - at);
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
    out.resize(start + static_cast<std::size_t>(PutUtf8(units.data(), units.size(), first) - first));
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
