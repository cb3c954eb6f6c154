// Fuzz harness: COstrel::ParseVersionInfo over arbitrary bytes, the buffer
// exactly as long as the input. Beyond the sanitizers it checks that the
// record holds only what the extent min(size, root wLength) shows: every
// table name, key and value occurs there as UTF-16LE, each pair as a string
// record inside the extent stores it, the counts of tables and of strings and
// the characters of all their text fit the extent, the fixed info is the
// root's value byte for byte, and bytes past the extent change nothing.
#include "../COstrel.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::uint16_t U16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Whether text (UTF-16 units), followed by a zero unit when terminated, lies
// at an even offset inside the first extent bytes.
bool OccursAt(const unsigned char* block, std::size_t extent, const std::wstring& text, bool terminated)
{
    const std::size_t bytes = 2 * (text.size() + (terminated ? 1 : 0));
    for (std::size_t at = 0; at + bytes <= extent; at += 2) {
        std::size_t i = 0;
        while (i < text.size() && U16(block + at + 2 * i) == static_cast<std::uint16_t>(text[i]))
            ++i;
        if (i == text.size() && (!terminated || U16(block + at + 2 * i) == 0))
            return true;
    }
    return false;
}

// Whether some record at a multiple of 4 that lies inside the extent stores
// key, and value as its string: at its value start (after the key, rounded
// up), at most wValueLength characters, ending at a zero unit, at exactly that
// many, or at the record's end.
bool StoredAsString(const unsigned char* block, std::size_t extent, const std::wstring& key,
                    const std::wstring& value)
{
    for (std::size_t at = 0; at + 8 <= extent; at += 4) {
        const std::size_t keyStart = at + 6;
        const std::size_t keyBytes = 2 * (key.size() + 1);
        const std::size_t end = at + U16(block + at);
        if (keyStart + keyBytes > extent)
            break;
        if (end > extent || keyStart + keyBytes > end)
            continue;
        std::size_t i = 0;
        while (i < key.size() && U16(block + keyStart + 2 * i) == static_cast<std::uint16_t>(key[i]))
            ++i;
        if (i != key.size() || U16(block + keyStart + 2 * i) != 0)
            continue;
        const std::size_t valueLength = U16(block + at + 2);
        const std::size_t valueStart = (keyStart + keyBytes + 3) & ~static_cast<std::size_t>(3);
        // n = 0 reads nothing, so its value start may lie past the record.
        const std::size_t valueEnd = valueStart + 2 * value.size();
        if (value.size() > valueLength || (!value.empty() && valueEnd > end))
            continue;
        std::size_t j = 0;
        while (j < value.size() && U16(block + valueStart + 2 * j) == static_cast<std::uint16_t>(value[j]))
            ++j;
        if (j != value.size())
            continue;
        if (value.size() == valueLength || valueEnd + 2 > end || U16(block + valueEnd) == 0)
            return true;
    }
    return false;
}

bool SameRecord(const COstrel& a, const COstrel& b)
{
    if (a.fileVersion != b.fileVersion || std::memcmp(&a.fixedInfo, &b.fixedInfo, sizeof a.fixedInfo) != 0 ||
        a.stringTables.size() != b.stringTables.size())
        return false;
    for (std::size_t t = 0; t < a.stringTables.size(); ++t) {
        const CStringTableInfo& x = a.stringTables[t].second;
        const CStringTableInfo& y = b.stringTables[t].second;
        if (a.stringTables[t].first != b.stringTables[t].first || x.name != y.name || x.language != y.language ||
            x.codePage != y.codePage || x.strings != y.strings)
            return false;
    }
    return true;
}

COstrel Parse(const unsigned char* data, std::size_t size)
{
    // A copy of exactly size bytes on the heap: AddressSanitizer flags any
    // read past it.
    std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
    if (size != 0)
        std::memcpy(block.get(), data, size);
    COstrel record;
    record.ParseVersionInfo(block.get(), size);
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const COstrel record = Parse(data, size);

    // The root as the block stores it, read here on its own: wLength, then
    // the key's terminator, the value start and the fixed value.
    const std::size_t rootLength = size >= 2 ? U16(data) : 0;
    const std::size_t extent = rootLength < size ? rootLength : size;
    std::size_t keyEnd = 0;
    for (std::size_t at = 6; keyEnd == 0 && at + 2 <= extent; at += 2) {
        if (U16(data + at) == 0)
            keyEnd = at + 2;
    }
    const bool rootRead = keyEnd != 0;
    const std::size_t valueLength = rootRead ? U16(data + 2) : 0;
    const std::size_t valueStart = (keyEnd + 3) & ~static_cast<std::size_t>(3);
    const std::size_t copied = valueLength < sizeof(FixedFileInfo) ? valueLength : sizeof(FixedFileInfo);
    const bool hasFixed = rootRead && valueLength != 0 && valueStart + copied <= extent;

    FUZZ_CHECK(hasFixed == !record.fileVersion.empty(), "fixed value %s, file version \"%ls\"",
               hasFixed ? "present" : "absent", record.fileVersion.c_str());
    unsigned char fixedBytes[sizeof(FixedFileInfo)] = {};
    if (hasFixed) {
        std::memcpy(fixedBytes, data + valueStart, copied);
        const std::uint32_t ms = record.fixedInfo.dwFileVersionMS, ls = record.fixedInfo.dwFileVersionLS;
        wchar_t text[64];
        std::swprintf(text, 64, L"%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
        FUZZ_CHECK(record.fileVersion == text, "file version \"%ls\", fixed info gives \"%ls\"",
                   record.fileVersion.c_str(), text);
    }
    FUZZ_CHECK(std::memcmp(&record.fixedInfo, fixedBytes, sizeof fixedBytes) == 0,
               "fixed info is not the first %zu bytes of the root's value", hasFixed ? copied : 0);
    if (!rootRead)
        FUZZ_CHECK(record.stringTables.empty(), "%zu tables from a block whose root cannot be read",
                   record.stringTables.size());

    // Every record lies inside its parent and takes at least 8 bytes (header
    // and a key's terminator), so neither the tables nor the strings of all
    // tables together can outnumber extent / 8; and the characters of names,
    // keys and values, each inside its own record and apart from the others,
    // cannot outnumber extent / 2.
    FUZZ_CHECK(record.stringTables.size() * 8 <= extent, "%zu tables in %zu bytes", record.stringTables.size(),
               extent);
    std::size_t strings = 0, characters = 0;
    for (const auto& entry : record.stringTables) {
        strings += entry.second.strings.size();
        characters += entry.second.name.size();
        for (const auto& pair : entry.second.strings)
            characters += pair.first.size() + pair.second.size();
    }
    FUZZ_CHECK(strings * 8 <= extent, "%zu strings in %zu bytes", strings, extent);
    FUZZ_CHECK(characters * 2 <= extent, "%zu characters of text in %zu bytes", characters, extent);
    for (const auto& entry : record.stringTables) {
        const CStringTableInfo& table = entry.second;
        FUZZ_CHECK(entry.first == table.name, "entry \"%ls\" holds table \"%ls\"", entry.first.c_str(),
                   table.name.c_str());
        const std::uint32_t number = ParseTableNumber(table.name);
        FUZZ_CHECK(table.language == number >> 16 && table.codePage == (number & 0xFFFF),
                   "table \"%ls\": language %04x, code page %04x", table.name.c_str(), table.language,
                   table.codePage);
        FUZZ_CHECK(OccursAt(data, extent, table.name, true), "table name \"%ls\" is not in the extent",
                   table.name.c_str());
        for (const auto& pair : table.strings) {
            FUZZ_CHECK(OccursAt(data, extent, pair.first, true), "key \"%ls\" is not in the extent",
                       pair.first.c_str());
            FUZZ_CHECK(OccursAt(data, extent, pair.second, false), "value \"%ls\" is not in the extent",
                       pair.second.c_str());
            FUZZ_CHECK(StoredAsString(data, extent, pair.first, pair.second),
                       "no record in the extent stores \"%ls\" = \"%ls\"", pair.first.c_str(), pair.second.c_str());
        }
    }

    // A root wLength short of the buffer: whatever follows it (and the
    // wLength itself) is never read.
    const std::size_t read = extent > 2 ? extent : 2;
    if (read < size) {
        std::unique_ptr<unsigned char[]> changed(new unsigned char[size]);
        std::memcpy(changed.get(), data, size);
        for (std::size_t i = read; i < size; ++i)
            changed[i] = static_cast<unsigned char>(~changed[i]);
        FUZZ_CHECK(SameRecord(record, Parse(changed.get(), size)),
                   "the bytes after the root's %zu change the record", extent);
    }
    return 0;
}
