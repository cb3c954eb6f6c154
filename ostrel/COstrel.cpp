// The walk of a version block (VS_VERSIONINFO) and the table name's number:
// pure logic over bytes, no platform calls, so that it builds and is tested
// anywhere. The fetch of the block is the platform's: the version functions
// in COstrel_win.cpp; on Linux, verfile.cpp's reading of the file, which
// Ostrel_linux.cpp hands to ParseVersionInfo.
#include "COstrel.h"

#include "bytes.h"
#include "decimal.h"

#include <cstring>
#include <new>

namespace {

constexpr std::size_t RECORD_HEADER_SIZE = 6;   // wLength, wValueLength, wType
constexpr std::size_t FIXED_INFO_SIZE = sizeof(FixedFileInfo);
static_assert(FIXED_INFO_SIZE == 52, "FixedFileInfo must mirror VS_FIXEDFILEINFO");

// Offsets never exceed the extent (at most 65535, a root wLength) plus two
// 16-bit lengths, so this cannot overflow.
std::size_t RoundUp4(std::size_t offset)
{
    return (offset + 3) & ~static_cast<std::size_t>(3);
}

// How many units from offset come before a zero unit, at most maxUnits and
// as far as whole units lie inside the bytes.
std::size_t CountUnits(const ByteSpan& bytes, std::size_t offset, std::size_t maxUnits)
{
    // The whole units inside the bytes, checked once rather than unit by unit.
    const std::size_t inside = bytes.Holds(offset, 0) ? (bytes.Size() - offset) / 2 : 0;
    const std::size_t limit = maxUnits < inside ? maxUnits : inside;
    std::size_t count = 0;
    if (limit == 0)
        return count;   // nothing to point at: the bytes may be none at all
    const unsigned char* const units = bytes.At(offset);
    while (count < limit && (units[2 * count] | units[2 * count + 1]) != 0)
        ++count;
    return count;
}

// The text at offset up to its zero terminator; end is just past the
// terminator. False when no terminator lies inside the bytes.
bool TerminatedText(const ByteSpan& bytes, std::size_t offset, BlockText& text, std::size_t& end)
{
    const std::size_t count = CountUnits(bytes, offset, static_cast<std::size_t>(-1));
    std::uint16_t terminator;
    if (!bytes.U16(offset + 2 * count, terminator))
        return false;
    text = BlockText{bytes.At(offset), count};
    end = offset + 2 * count + 2;
    return true;
}

// At most maxUnits units from offset, ending early at a zero unit or at the
// last whole unit inside the bytes.
BlockText BoundedText(const ByteSpan& bytes, std::size_t offset, std::size_t maxUnits)
{
    const std::size_t count = CountUnits(bytes, offset, maxUnits);
    // No unit lies inside when count is 0; the view then points nowhere it reads.
    return BlockText{count != 0 ? bytes.At(offset) : nullptr, count};
}

struct Record {
    std::size_t end;          // start + wLength
    std::uint16_t valueLength;
    std::size_t valueStart;   // after the key, rounded up
    std::size_t firstChild;   // after the value (valueLength bytes), rounded up
    BlockText key;
};

// Reads the header and key of the record at offset, a child of the record
// whose end is the end of parent. False when it cannot be read whole inside
// that parent: its header or key runs out of it, its wLength is too small to
// hold its own header and key (0 among them), or, unless it is the root, which
// sets the extent, it ends past it. Children that stay inside their parents
// cover each byte of the block once, so the strings of one block and their
// text cannot outgrow it, however its lengths are forged.
bool ReadRecord(const ByteSpan& parent, std::size_t offset, bool isRoot, Record& record)
{
    std::uint16_t length, valueLength;
    std::size_t keyEnd;
    // wType, at offset + 4, is never read; the key read covers its bytes.
    if (!parent.U16(offset, length) || !parent.U16(offset + 2, valueLength) ||
        !TerminatedText(parent, offset + RECORD_HEADER_SIZE, record.key, keyEnd))
        return false;
    if (length < keyEnd - offset)
        return false;
    if (!isRoot && length > parent.Size() - offset)
        return false;
    record.end = offset + length;
    record.valueLength = valueLength;
    record.valueStart = RoundUp4(keyEnd);
    record.firstChild = RoundUp4(record.valueStart + valueLength);
    return true;
}

// Whole-text comparison, folding only the ASCII letters A to Z.
bool EqualsAsciiNoCase(const BlockText& text, const wchar_t* expected)
{
    auto fold = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    std::size_t i = 0;
    for (; i < text.size() && expected[i] != L'\0'; ++i) {
        if (fold(text[i]) != fold(expected[i]))
            return false;
    }
    return i == text.size() && expected[i] == L'\0';
}

void WalkTable(const ByteSpan& parent, const Record& table, VersionInfoVisitor& visitor)
{
    visitor.Table(table.key);
    const ByteSpan inTable = parent.Within(table.end);
    Record string;
    for (std::size_t s = table.firstChild; s < table.end; s = RoundUp4(string.end)) {
        if (!ReadRecord(inTable, s, false, string))
            break;
        // wValueLength of a string counts characters; wType is never
        // consulted. The value ends at the string's end at the latest.
        visitor.String(string.key, BoundedText(inTable.Within(string.end), string.valueStart, string.valueLength));
    }
}

std::wstring Wide(const BlockText& text)
{
    std::wstring wide(text.size(), L'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        wide[i] = text[i];
    return wide;
}

// Keeps what the walk finds in the record. A list that cannot grow drops
// the table or pair; the walk goes on.
class RecordBuilder final : public VersionInfoVisitor {
public:
    explicit RecordBuilder(COstrel& record) : record_(record) {}

    void FixedInfo(const FixedFileInfo& info) override
    {
        record_.fixedInfo = info;
        record_.fileVersion = FileVersionText(info);
    }
    void Table(const BlockText& name) override
    {
        tableKept_ = false;
        try {
            CStringTableInfo info;
            info.strings.reserve(16);   // a usual table's strings, without regrowing
            info.name = Wide(name);
            const std::uint32_t number = ParseTableNumber(info.name);
            info.language = static_cast<std::uint16_t>(number >> 16);
            info.codePage = static_cast<std::uint16_t>(number & 0xFFFF);
            std::wstring key = info.name;
            record_.stringTables.emplace_back(std::move(key), std::move(info));
            tableKept_ = true;
        } catch (const std::bad_alloc&) {
        }
    }
    void String(const BlockText& key, const BlockText& value) override
    {
        if (!tableKept_)
            return;
        try {
            record_.stringTables.back().second.strings.emplace_back(Wide(key), Wide(value));
        } catch (const std::bad_alloc&) {
        }
    }

private:
    COstrel& record_;
    bool tableKept_ = false;
};

}  // namespace

std::uint32_t ParseTableNumber(const std::wstring& name)
{
    std::size_t i = 0;
    while (i < name.size() && (name[i] == L' ' || (name[i] >= L'\t' && name[i] <= L'\r')))
        ++i;
    bool negative = false;
    if (i < name.size() && (name[i] == L'+' || name[i] == L'-'))
        negative = name[i++] == L'-';
    if (i + 1 < name.size() && name[i] == L'0' && (name[i + 1] == L'x' || name[i + 1] == L'X'))
        i += 2;   // "0x" with no digit after it still reads as 0
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < name.size(); ++i) {
        const wchar_t c = name[i];
        unsigned digit;
        if (c >= L'0' && c <= L'9')
            digit = static_cast<unsigned>(c - L'0');
        else if (c >= L'a' && c <= L'f')
            digit = static_cast<unsigned>(c - L'a' + 10);
        else if (c >= L'A' && c <= L'F')
            digit = static_cast<unsigned>(c - L'A' + 10);
        else
            break;
        value = value * 16 + digit;
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;   // keeps the product in range; the result is fixed now
        }
    }
    // As the platform's runtime does: an overflow gives 0xFFFFFFFF, and a
    // minus sign then negates whatever was read, that maximum included.
    const std::uint32_t result = overflow ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
    return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

std::wstring FileVersionText(const FixedFileInfo& info)
{
    const std::uint32_t ms = info.dwFileVersionMS, ls = info.dwFileVersionLS;
    const std::uint32_t parts[] = {ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF};
    std::wstring version;
    for (std::uint32_t part : parts) {
        if (!version.empty())
            version.push_back(L'.');
        AppendUnsigned(version, part);
    }
    return version;
}

void WalkVersionInfo(const unsigned char* block, std::size_t size, VersionInfoVisitor& visitor)
{
    if (block == nullptr)
        return;
    std::uint16_t rootLength;
    if (!ByteSpan(block, size).U16(0, rootLength))
        return;
    const ByteSpan rootBytes(block, rootLength < size ? rootLength : size);
    Record root;
    if (!ReadRecord(rootBytes, 0, true, root))
        return;

    if (root.valueLength != 0) {
        const std::size_t copied = root.valueLength < FIXED_INFO_SIZE ? root.valueLength : FIXED_INFO_SIZE;
        if (!rootBytes.Holds(root.valueStart, copied))
            return;
        // Byte for byte (both little-endian): a shorter value fills only the first fields.
        FixedFileInfo info = {};
        std::memcpy(&info, rootBytes.At(root.valueStart), copied);
        visitor.FixedInfo(info);
    }

    // The root's children start after its whole declared value, even past 52 bytes.
    Record child;
    for (std::size_t c = root.firstChild; c < rootBytes.Size(); c = RoundUp4(child.end)) {
        if (!ReadRecord(rootBytes, c, false, child))
            break;
        if (EqualsAsciiNoCase(child.key, L"VarFileInfo"))
            continue;   // the Translation value is not needed
        if (!EqualsAsciiNoCase(child.key, L"StringFileInfo"))
            continue;
        const ByteSpan inStringFileInfo = rootBytes.Within(child.end);
        Record table;
        for (std::size_t t = child.firstChild; t < child.end; t = RoundUp4(table.end)) {
            if (!ReadRecord(inStringFileInfo, t, false, table))
                break;
            WalkTable(inStringFileInfo, table, visitor);
        }
    }
}

void COstrel::ParseVersionInfo(const unsigned char* block, std::size_t size)
{
    fixedInfo = {};
    RecordBuilder builder(*this);
    WalkVersionInfo(block, size, builder);
}
