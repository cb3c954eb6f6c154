// Test helper: builds version blocks (VS_VERSIONINFO trees) byte by byte, laid
// out as a resource compiler writes them, so that tests can then damage them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

struct VersionNode {
    std::u16string key;
    Bytes value;                   // the value's bytes
    std::uint16_t valueLength;     // as stored: bytes, or characters for a string
    std::uint16_t type;            // wType: 1 text, 0 binary
    std::vector<VersionNode> children;
};

inline void Put16(Bytes& out, std::size_t offset, std::uint16_t v)
{
    out[offset] = static_cast<unsigned char>(v & 0xFF);
    out[offset + 1] = static_cast<unsigned char>(v >> 8);
}

inline void Pad4(Bytes& out)
{
    while (out.size() % 4 != 0)
        out.push_back(0);
}

// Appends node at the end of out (which must be 4-aligned); wLength covers
// the record up to the end of its last child, without trailing padding.
inline void Serialize(const VersionNode& node, Bytes& out)
{
    const std::size_t start = out.size();
    out.resize(start + 6);
    for (char16_t c : node.key) {
        out.push_back(static_cast<unsigned char>(c & 0xFF));
        out.push_back(static_cast<unsigned char>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    Pad4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const VersionNode& child : node.children) {
        Pad4(out);
        Serialize(child, out);
    }
    Put16(out, start, static_cast<std::uint16_t>(out.size() - start));
    Put16(out, start + 2, node.valueLength);
    Put16(out, start + 4, node.type);
}

inline Bytes Serialize(const VersionNode& root)
{
    Bytes out;
    Serialize(root, out);
    return out;
}

inline Bytes Utf16z(const std::u16string& text)
{
    Bytes out;
    for (char16_t c : text) {
        out.push_back(static_cast<unsigned char>(c & 0xFF));
        out.push_back(static_cast<unsigned char>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// A string whose wValueLength counts its characters and the terminator.
inline VersionNode Str(const std::u16string& key, const std::u16string& value)
{
    return {key, Utf16z(value), static_cast<std::uint16_t>(value.size() + 1), 1, {}};
}

inline VersionNode Table(const std::u16string& name, std::vector<VersionNode> strings)
{
    return {name, {}, 0, 1, std::move(strings)};
}

inline VersionNode StringFileInfo(std::vector<VersionNode> tables, const std::u16string& key = u"StringFileInfo")
{
    return {key, {}, 0, 1, std::move(tables)};
}

inline VersionNode VarFileInfo()
{
    VersionNode translation{u"Translation", {0x09, 0x04, 0xB0, 0x04}, 4, 0, {}};
    return {u"VarFileInfo", {}, 0, 1, {translation}};
}

// A VS_FIXEDFILEINFO value of valueLength bytes (52 normally) holding the
// file version ms.ls and, in every other field, its own index + 0x100.
inline Bytes FixedValue(std::uint32_t ms, std::uint32_t ls, std::size_t length = 52)
{
    Bytes out;
    for (std::uint32_t field = 0; out.size() < length; ++field) {
        std::uint32_t v = field == 2 ? ms : field == 3 ? ls : 0x100 + field;
        for (int b = 0; b < 4 && out.size() < length; ++b)
            out.push_back(static_cast<unsigned char>(v >> (8 * b)));
    }
    return out;
}

inline VersionNode Root(Bytes fixed, std::vector<VersionNode> children)
{
    const auto length = static_cast<std::uint16_t>(fixed.size());
    return {u"VS_VERSION_INFO", std::move(fixed), length, 0, std::move(children)};
}

// The offset of the record whose key is key (the first one), for damaging it.
inline std::size_t RecordOffset(const Bytes& block, const std::u16string& key)
{
    const Bytes pattern = Utf16z(key);
    for (std::size_t at = 6; at + pattern.size() <= block.size(); at += 2) {
        if (std::equal(pattern.begin(), pattern.end(), block.begin() + static_cast<std::ptrdiff_t>(at)) &&
            (at - 6) % 4 == 0)
            return at - 6;
    }
    return static_cast<std::size_t>(-1);
}
