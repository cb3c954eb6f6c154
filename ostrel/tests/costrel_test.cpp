#include "../COstrel.h"
#include "version_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

namespace {

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return out;
}

// The walk's result in one line: version|table{key=value,...}|...
std::string Summary(const COstrel& record)
{
    std::string out = Narrow(record.fileVersion);
    for (const auto& table : record.stringTables) {
        out += "|" + Narrow(table.first) + "{";
        for (std::size_t i = 0; i < table.second.strings.size(); ++i)
            out += (i ? "," : "") + Narrow(table.second.strings[i].first) + "=" +
                   Narrow(table.second.strings[i].second);
        out += "}";
    }
    return out;
}

// Parses a copy of exactly size bytes on the heap, so that AddressSanitizer
// sees any read past the buffer.
COstrel Parse(const Bytes& block, std::size_t size)
{
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), block.data(), size);
    COstrel record;
    record.ParseVersionInfo(copy.get(), size);
    return record;
}

COstrel Parse(const Bytes& block)
{
    return Parse(block, block.size());
}

VersionNode TypicalRoot()
{
    return Root(FixedValue(0x00020001, 0x00000F5D),
                {StringFileInfo({Table(u"040904B0", {Str(u"CompanyName", u"Brevant"), Str(u"FileVersion", u"2.1")})}),
                 VarFileInfo()});
}

TEST(ParseVersionInfo, ReadsFixedInfoAndEveryTableInBlockOrder)
{
    const COstrel record = Parse(Serialize(TypicalRoot()));
    EXPECT_EQ(Summary(record), "2.1.0.3933|040904B0{CompanyName=Brevant,FileVersion=2.1}");
    EXPECT_EQ(record.fixedInfo.dwSignature, 0x100u);
    EXPECT_EQ(record.fixedInfo.dwFileVersionMS, 0x00020001u);
    EXPECT_EQ(record.fixedInfo.dwFileDateLS, 0x100u + 12);
    ASSERT_EQ(record.stringTables.size(), 1u);
    EXPECT_EQ(record.stringTables[0].second.name, L"040904B0");
    EXPECT_EQ(record.stringTables[0].second.language, 0x0409);
    EXPECT_EQ(record.stringTables[0].second.codePage, 0x04B0);
}

// Text without its terminator.
Bytes Unterminated(const std::u16string& text)
{
    Bytes out = Utf16z(text);
    out.resize(out.size() - 2);
    return out;
}

// Bytes and one more, so that a record holding them has an odd wLength.
Bytes Odd(Bytes bytes)
{
    bytes.push_back(0x7A);
    return bytes;
}

struct ShapeCase {
    const char* what;
    VersionNode root;
    const char* expected;
};

TEST(ParseVersionInfo, BlockShapes)
{
    const Bytes fixed = FixedValue(0x00010002, 0x00030004);
    const VersionNode table = Table(u"040904B0", {Str(u"A", u"1")});
    const ShapeCase cases[] = {
        {"VarFileInfo before StringFileInfo", Root(fixed, {VarFileInfo(), StringFileInfo({table})}),
         "1.2.3.4|040904B0{A=1}"},
        {"key in any letter case", Root(fixed, {StringFileInfo({table}, u"stringFILEinfo")}), "1.2.3.4|040904B0{A=1}"},
        {"whole key only", Root(fixed, {StringFileInfo({table}, u"StringFileInfoX")}), "1.2.3.4"},
        {"unknown child stepped over", Root(fixed, {StringFileInfo({table}, u"Other"), StringFileInfo({table})}),
         "1.2.3.4|040904B0{A=1}"},
        {"two StringFileInfo records, tables in order",
         Root(fixed, {StringFileInfo({Table(u"040904B0", {Str(u"A", u"1")})}), VarFileInfo(),
                      StringFileInfo({Table(u"040704E4", {Str(u"B", u"2")})})}),
         "1.2.3.4|040904B0{A=1}|040704E4{B=2}"},
        {"same table name twice, duplicate keys kept",
         Root(fixed, {StringFileInfo({Table(u"040904B0", {Str(u"K", u"x"), Str(u"K", u"y")}),
                                      Table(u"040904B0", {})})}),
         "1.2.3.4|040904B0{K=x,K=y}|040904B0{}"},
        {"empty value, then another key",
         Root(fixed, {StringFileInfo({Table(u"040904B0", {{u"Empty", {}, 0, 1, {}}, Str(u"Next", u"v")})})}),
         "1.2.3.4|040904B0{Empty=,Next=v}"},
        {"value cut at n characters",
         Root(fixed, {StringFileInfo({Table(u"040904B0", {{u"Cut", Utf16z(u"abcdef"), 3, 1, {}}})})}),
         "1.2.3.4|040904B0{Cut=abc}"},
        {"value ends at its first zero",
         Root(fixed, {StringFileInfo({Table(u"040904B0", {{u"Z", Utf16z(std::u16string(u"ab\0cd", 5)), 6, 1, {}}})})}),
         "1.2.3.4|040904B0{Z=ab}"},
        {"binary wType still read as text",
         Root(fixed, {StringFileInfo({Table(u"040904B0", {{u"Bin", Utf16z(u"text"), 5, 0, {}}})})}),
         "1.2.3.4|040904B0{Bin=text}"},
        {"table name not 040904B0", Root(fixed, {StringFileInfo({Table(u"041104b0", {Str(u"A", u"1")})})}),
         "1.2.3.4|041104b0{A=1}"},
        {"no fixed value: tables still read", Root({}, {StringFileInfo({table})}), "|040904B0{A=1}"},
        {"40-byte fixed value still gives the version", Root(FixedValue(0x00050006, 0x00070008, 40), {StringFileInfo({table})}),
         "5.6.7.8|040904B0{A=1}"},
        {"60-byte fixed value: children after the whole value",
         Root(FixedValue(0x00050006, 0x00070008, 60), {StringFileInfo({table})}), "5.6.7.8|040904B0{A=1}"},
        {"odd wLength: the next string after rounding up",
         Root(fixed, {StringFileInfo({Table(u"040904B0", {{u"K", Odd(Utf16z(u"x")), 2, 1, {}}, Str(u"N", u"v")})})}),
         "1.2.3.4|040904B0{K=x,N=v}"},
        {"odd wLength at every level: each ends where its last child ends",
         Root(fixed, {StringFileInfo({Table(u"040904B0", {Str(u"A", u"1"), {u"K", Odd(Utf16z(u"xy")), 3, 1, {}}})}),
                      StringFileInfo({Table(u"040704E4", {Str(u"B", u"2")})})}),
         "1.2.3.4|040904B0{A=1,K=xy}|040704E4{B=2}"},
        {"odd root wValueLength, 53 bytes", Root(FixedValue(0x00050006, 0x00070008, 53), {StringFileInfo({table})}),
         "5.6.7.8|040904B0{A=1}"},
        {"odd root wValueLength, 51 bytes", Root(FixedValue(0x00050006, 0x00070008, 51), {StringFileInfo({table})}),
         "5.6.7.8|040904B0{A=1}"},
        {"odd wValueLength of a table and of a StringFileInfo",
         Root(fixed, {{u"StringFileInfo", Bytes(1, 0xEE), 1, 1,
                       {{u"040904B0", Bytes(3, 0xEE), 3, 1, {Str(u"A", u"1")}},
                        {u"040704E4", Bytes(5, 0xEE), 5, 1, {Str(u"B", u"2")}}}}}),
         "1.2.3.4|040904B0{A=1}|040704E4{B=2}"},
        {"value without its zero ends at its string's end",
         Root(fixed, {StringFileInfo({Table(u"040904B0", {{u"Clip", Unterminated(u"abcd"), 40, 1, {}}, Str(u"Next", u"v")})})}),
         "1.2.3.4|040904B0{Clip=abcd,Next=v}"},
        {"value cut at an odd string end keeps its whole characters",
         Root(fixed, {StringFileInfo({Table(u"040904B0", {{u"Clip", Odd(Unterminated(u"abc")), 40, 1, {}}, Str(u"Next", u"v")})})}),
         "1.2.3.4|040904B0{Clip=abc,Next=v}"},
        {"key of 17 or more characters", Root(fixed, {StringFileInfo({Table(u"040904B0", {Str(u"AVeryLongKeyName17", u"v")})})}),
         "1.2.3.4|040904B0{AVeryLongKeyName17=v}"},
    };
    for (const ShapeCase& c : cases)
        EXPECT_EQ(Summary(Parse(Serialize(c.root))), c.expected) << c.what;
}

TEST(ParseVersionInfo, ShortFixedValueFillsOnlyItsBytes)
{
    const COstrel short40 = Parse(Serialize(Root(FixedValue(0x00050006, 0x00070008, 40), {})));
    EXPECT_EQ(short40.fixedInfo.dwFileFlags, 0x100u + 7);    // bytes 28..31
    EXPECT_EQ(short40.fixedInfo.dwFileOS, 0x100u + 8);       // bytes 32..35
    EXPECT_EQ(short40.fixedInfo.dwFileType, 0x100u + 9);     // bytes 36..39
    EXPECT_EQ(short40.fixedInfo.dwFileSubtype, 0u);
    EXPECT_EQ(short40.fixedInfo.dwFileDateLS, 0u);
    const COstrel none = Parse(Serialize(Root({}, {})));
    EXPECT_EQ(none.fixedInfo.dwFileVersionMS, 0u);
    EXPECT_EQ(none.fileVersion, L"");
    const COstrel long60 = Parse(Serialize(Root(FixedValue(1, 2, 60), {})));
    EXPECT_EQ(long60.fixedInfo.dwFileDateLS, 0x100u + 12);
}

TEST(ParseTableNumber, FollowsWcstoulBase16)
{
    const struct {
        const wchar_t* name;
        std::uint32_t expected;
    } cases[] = {
        {L"040904B0", 0x040904B0}, {L"040904b0", 0x040904B0}, {L"FFFFFFFF", 0xFFFFFFFF},
        {L"100000000", 0xFFFFFFFF}, {L"040904B0FF", 0xFFFFFFFF}, {L"zz", 0}, {L"", 0},
        {L"0409xyz", 0x0409}, {L"0x0409", 0x0409}, {L"0X10", 0x10}, {L"0x", 0}, {L"0xg", 0},
        {L"  \t12", 0x12}, {L"+12", 0x12}, {L"-1", 0xFFFFFFFF}, {L"-10", 0xFFFFFFF0},
        {L"-100000000", 1}, {L"- 1", 0}, {L"1 2", 1}, {L"00000000000000001", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseTableNumber(c.name), c.expected) << Narrow(c.name);
#ifdef _WIN32
        // The platform's own wcstoul, whose unsigned long has 32 bits, agrees.
        EXPECT_EQ(std::wcstoul(c.name, nullptr, 16), c.expected) << Narrow(c.name);
#endif
    }
}

TEST(ParseVersionInfo, TableNameGivesLanguageAndCodePage)
{
    const struct {
        const char16_t* name;
        std::uint16_t language, codePage;
    } cases[] = {{u"040904B0", 0x0409, 0x04B0}, {u"123456789", 0xFFFF, 0xFFFF}, {u"none", 0, 0}, {u"04B0-", 0, 0x04B0}};
    for (const auto& c : cases) {
        const COstrel record = Parse(Serialize(Root(FixedValue(1, 1), {StringFileInfo({Table(c.name, {})})})));
        ASSERT_EQ(record.stringTables.size(), 1u);
        EXPECT_EQ(record.stringTables[0].second.language, c.language);
        EXPECT_EQ(record.stringTables[0].second.codePage, c.codePage);
    }
}

// The stored wLength of the record keyed key, grown by extra bytes.
std::uint16_t Grown(const Bytes& block, const char16_t* key, std::uint16_t extra)
{
    const std::size_t at = RecordOffset(block, key);
    return static_cast<std::uint16_t>(block[at] + (block[at + 1] << 8) + extra);
}

// Damage to one record ends the walk of its level only; what came before is
// kept and the enclosing levels go on with their next siblings.
TEST(ParseVersionInfo, DamagedRecordsEndTheirLevel)
{
    const VersionNode root = Root(FixedValue(0x00010002, 0x00030004),
        {StringFileInfo({Table(u"040904B0", {Str(u"A", u"1"), Str(u"B", u"2"), Str(u"C", u"3")}),
                         Table(u"040704E4", {Str(u"D", u"4")})}),
         VarFileInfo(),
         StringFileInfo({Table(u"041104B0", {Str(u"E", u"5")})}, u"stringfileinfo")});
    const Bytes good = Serialize(root);
    ASSERT_EQ(Summary(Parse(good)), "1.2.3.4|040904B0{A=1,B=2,C=3}|040704E4{D=4}|041104B0{E=5}");

    const struct {
        const char* what;
        const char16_t* key;        // the damaged record
        std::size_t field;          // 0 wLength, 2 wValueLength
        std::uint16_t value;
        const char* expected;
    } cases[] = {
        {"string wLength 0", u"B", 0, 0, "1.2.3.4|040904B0{A=1}|040704E4{D=4}|041104B0{E=5}"},
        {"string wLength below its header", u"B", 0, 7, "1.2.3.4|040904B0{A=1}|040704E4{D=4}|041104B0{E=5}"},
        {"string ends past the block", u"B", 0, 0xFFF0, "1.2.3.4|040904B0{A=1}|040704E4{D=4}|041104B0{E=5}"},
        {"string value longer than stored ends at its zero", u"C", 2, 0xFFF0,
         "1.2.3.4|040904B0{A=1,B=2,C=3}|040704E4{D=4}|041104B0{E=5}"},
        {"string one byte past its table", u"C", 0, Grown(good, u"C", 1),
         "1.2.3.4|040904B0{A=1,B=2}|040704E4{D=4}|041104B0{E=5}"},
        {"string past its table, inside the block", u"A", 0, Grown(good, u"A", 64),
         "1.2.3.4|040904B0{}|040704E4{D=4}|041104B0{E=5}"},
        {"table wLength 0", u"040704E4", 0, 0, "1.2.3.4|040904B0{A=1,B=2,C=3}|041104B0{E=5}"},
        {"table one byte past its StringFileInfo", u"040704E4", 0, Grown(good, u"040704E4", 1),
         "1.2.3.4|040904B0{A=1,B=2,C=3}|041104B0{E=5}"},
        {"table ends past the block", u"040904B0", 0, 0xFFF0, "1.2.3.4|041104B0{E=5}"},
        {"StringFileInfo wLength 0 ends the root level", u"StringFileInfo", 0, 0, "1.2.3.4"},
        {"StringFileInfo one byte past the root", u"stringfileinfo", 0, Grown(good, u"stringfileinfo", 1),
         "1.2.3.4|040904B0{A=1,B=2,C=3}|040704E4{D=4}"},
        {"VarFileInfo ends past the block", u"VarFileInfo", 0, 0xFFF0, "1.2.3.4|040904B0{A=1,B=2,C=3}|040704E4{D=4}"},
        {"fixed value longer than the block: 52 bytes read, no child", u"VS_VERSION_INFO", 2, 0xFFF0, "1.2.3.4"},
        {"root wLength inside the fixed value", u"VS_VERSION_INFO", 0, 60, ""},
        {"root wLength cuts the last table", u"VS_VERSION_INFO", 0, static_cast<std::uint16_t>(good.size() - 4),
         "1.2.3.4|040904B0{A=1,B=2,C=3}|040704E4{D=4}"},
        {"root wLength 0", u"VS_VERSION_INFO", 0, 0, ""},
    };
    for (const auto& c : cases) {
        Bytes damaged = good;
        const std::size_t at = RecordOffset(damaged, c.key);
        ASSERT_NE(at, static_cast<std::size_t>(-1)) << c.what;
        Put16(damaged, at + c.field, c.value);
        EXPECT_EQ(Summary(Parse(damaged)), c.expected) << c.what;
    }
}

TEST(ParseVersionInfo, UnterminatedLastValueEndsAtItsStringsEnd)
{
    const Bytes unterminated = Unterminated(u"tail");
    const Bytes block = Serialize(Root(FixedValue(1, 2), {StringFileInfo({Table(u"040904B0",
        {Str(u"A", u"1"), {u"Last", unterminated, 40, 1, {}}})})}));
    EXPECT_EQ(Summary(Parse(block)), "0.1.0.2|040904B0{A=1,Last=tail}");
    // The same value, cut at exactly its stored count, is read whole.
    const Bytes exact = Serialize(Root(FixedValue(1, 2), {StringFileInfo({Table(u"040904B0",
        {{u"Last", unterminated, 4, 1, {}}})})}));
    EXPECT_EQ(Summary(Parse(exact)), "0.1.0.2|040904B0{Last=tail}");
}

TEST(ParseVersionInfo, TableReachingIntoTheNextStringFileInfoIsNotRead)
{
    // The first table's wLength reaches into the second StringFileInfo record:
    // it leaves its parent, which ends the first record's tables; the second
    // record is read once, as itself.
    Bytes block = Serialize(Root(FixedValue(1, 2), {StringFileInfo({Table(u"040904B0", {Str(u"A", u"1")})}),
                                                    StringFileInfo({Table(u"040704E4", {Str(u"B", u"2")})})}));
    const std::size_t table = RecordOffset(block, u"040904B0");
    Put16(block, table, static_cast<std::uint16_t>(RecordOffset(block, u"B") + 4 - table));
    EXPECT_EQ(Summary(Parse(block)), "0.1.0.2|040704E4{B=2}");
}

// A 64 KB block of StringFileInfo records 40 bytes apart, after one good
// table. Each record's wLength (37) ends just inside the header of a table
// whose wLength runs to the end of the block, and whose first child is the
// StringFileInfo after next: walked as stored, every table would read all the
// later StringFileInfo records as its strings, some 1.3 million of them.
Bytes SiblingTablesOverTheSameBytes(std::size_t& extent)
{
    Bytes block = Serialize(Root(FixedValue(0x00010002, 0x00030004),
                                 {StringFileInfo({Table(u"040904B0", {Str(u"A", u"1")})})}));
    extent = 0xFFFF;
    const std::size_t good = block.size();
    block.resize(extent + 1);
    Put16(block, 0, static_cast<std::uint16_t>(extent));
    const Bytes key = Utf16z(u"StringFileInfo");
    for (std::size_t at = good; at + 44 <= extent; at += 40) {
        Put16(block, at, 37);
        Put16(block, at + 2, 0);
        Put16(block, at + 4, 1);
        std::copy(key.begin(), key.end(), block.begin() + static_cast<std::ptrdiff_t>(at + 6));
        // The table at at + 36: its wType and empty key are the next record's
        // wLength and wValueLength; its value is stepped over up to at + 80.
        Put16(block, at + 36, static_cast<std::uint16_t>(extent - (at + 36)));
        Put16(block, at + 38, 36);
    }
    return block;
}

TEST(ParseVersionInfo, SiblingTablesCannotWalkTheSameBytesAgain)
{
    std::size_t extent;
    const COstrel record = Parse(SiblingTablesOverTheSameBytes(extent));
    std::size_t strings = 0, characters = 0;
    for (const auto& table : record.stringTables) {
        strings += table.second.strings.size();
        characters += table.second.name.size();
        for (const auto& pair : table.second.strings)
            characters += pair.first.size() + pair.second.size();
    }
    // The table before the hostile records is kept; none of those records holds a table.
    EXPECT_EQ(Summary(record), "1.2.3.4|040904B0{A=1}");
    EXPECT_LE(record.stringTables.size(), extent / 8);
    EXPECT_LE(strings, extent / 8);
    EXPECT_LE(characters, extent / 2);
}

// Every cut of a good block reads only inside the buffer and gives a prefix
// of the full result: the same tables in order, each with a prefix of its strings.
TEST(ParseVersionInfo, EveryTruncationStaysInBoundsAndKeepsAPrefix)
{
    const Bytes good = Serialize(Root(FixedValue(0x00020001, 0x00000F5D),
        {StringFileInfo({Table(u"040904B0", {Str(u"CompanyName", u"Brevant"), Str(u"FileVersion", u"2.1")}),
                         Table(u"040704E4", {Str(u"Comments", u"")})}),
         VarFileInfo(), StringFileInfo({Table(u"041104B0", {Str(u"X", u"y")})})}));
    const COstrel full = Parse(good);
    ASSERT_EQ(full.stringTables.size(), 3u);
    for (std::size_t size = 0; size <= good.size(); ++size) {
        const COstrel part = Parse(good, size);
        EXPECT_TRUE(part.fileVersion.empty() || part.fileVersion == full.fileVersion) << size;
        ASSERT_LE(part.stringTables.size(), full.stringTables.size()) << size;
        for (std::size_t t = 0; t < part.stringTables.size(); ++t) {
            const auto& got = part.stringTables[t].second.strings;
            const auto& all = full.stringTables[t].second.strings;
            EXPECT_EQ(part.stringTables[t].first, full.stringTables[t].first) << size;
            ASSERT_LE(got.size(), all.size()) << size;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << size;
        }
    }
    EXPECT_EQ(Summary(Parse(good, good.size() - 1)), "2.1.0.3933|040904B0{CompanyName=Brevant,FileVersion=2.1}|040704E4{Comments=}");
}

// Deterministic byte damage all over a good block: the sanitizers check the bounds.
TEST(ParseVersionInfo, RandomDamageNeverReadsOutsideTheBuffer)
{
    const Bytes good = Serialize(TypicalRoot());
    std::uint32_t state = 12345;
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    for (int round = 0; round < 20000; ++round) {
        Bytes block = good;
        for (int hits = 1 + next() % 4; hits > 0; --hits)
            block[next() % block.size()] = static_cast<unsigned char>(next() >> 16);
        const COstrel record = Parse(block, next() % (block.size() + 1));
        EXPECT_LE(record.stringTables.size(), block.size());
    }
}

}  // namespace
