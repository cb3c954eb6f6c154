#include "../pefile.h"
#include "../peview.h"
#include "peprobe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void Put16(std::vector<unsigned char>& data, std::size_t at, std::uint32_t value)
{
    data[at] = static_cast<unsigned char>(value);
    data[at + 1] = static_cast<unsigned char>(value >> 8);
}

void Put32(std::vector<unsigned char>& data, std::size_t at, std::uint32_t value)
{
    Put16(data, at, value & 0xFFFF);
    Put16(data, at + 2, value >> 16);
}

// A minimal image: headers in the first 0x200 bytes, one section (.rsrc) at
// RVA 0x1000 from file offset 0x200, 0x200 raw bytes, 0x1000 mapped; the
// view ends at 0x2000. Its resource directory is the chain type 16, name 1,
// language 0x409, data entry, and the data at RVA 0x1060.
struct TestImage {
    static constexpr std::size_t NT = 0x40;
    static constexpr std::size_t OPTIONAL = NT + 24;
    static constexpr std::size_t SECTION = OPTIONAL + 240;
    static constexpr std::size_t RSRC = 0x200;       // file offset of the section
    static constexpr std::uint32_t RSRC_RVA = 0x1000;
    static constexpr std::size_t TYPE_ENTRY = RSRC + 16;
    static constexpr std::size_t NAME_DIRECTORY = RSRC + 0x18;
    static constexpr std::size_t NAME_ENTRY = NAME_DIRECTORY + 16;
    static constexpr std::size_t LANGUAGE_DIRECTORY = RSRC + 0x30;
    static constexpr std::size_t LANGUAGE_ENTRY = LANGUAGE_DIRECTORY + 16;
    static constexpr std::size_t DATA_ENTRY = RSRC + 0x48;
    static constexpr std::uint32_t DATA_RVA = RSRC_RVA + 0x60;
    static constexpr std::uint32_t DATA_SIZE = 0x5C;

    std::vector<unsigned char> bytes = std::vector<unsigned char>(0x400);

    TestImage()
    {
        Put16(bytes, 0, 0x5A4D);
        Put32(bytes, 60, NT);
        Put32(bytes, NT, 0x00004550);
        Put16(bytes, NT + 4, 0x8664);
        Put16(bytes, NT + 6, 1);
        Put16(bytes, NT + 20, 240);
        Put16(bytes, NT + 22, 0x0002);
        Put16(bytes, OPTIONAL, 0x20B);
        Put32(bytes, OPTIONAL + 32, 0x1000);   // section alignment
        Put32(bytes, OPTIONAL + 36, 0x200);    // file alignment
        Put32(bytes, OPTIONAL + 56, 0x2000);   // SizeOfImage
        Put32(bytes, OPTIONAL + 60, 0x200);    // SizeOfHeaders
        Put32(bytes, OPTIONAL + 108, 16);      // NumberOfRvaAndSizes
        Put32(bytes, OPTIONAL + 112 + 16, RSRC_RVA);
        Put32(bytes, OPTIONAL + 112 + 20, 0x100);
        SetSection(0x1000, RSRC_RVA, 0x200, RSRC, 0x40000040);
        Put16(bytes, RSRC + 14, 1);            // root: one id entry
        Put32(bytes, TYPE_ENTRY, 16);
        Put32(bytes, TYPE_ENTRY + 4, 0x80000018);
        Put16(bytes, NAME_DIRECTORY + 14, 1);
        Put32(bytes, NAME_ENTRY, 1);
        Put32(bytes, NAME_ENTRY + 4, 0x80000030);
        Put16(bytes, LANGUAGE_DIRECTORY + 14, 1);
        Put32(bytes, LANGUAGE_ENTRY, 0x409);
        Put32(bytes, LANGUAGE_ENTRY + 4, 0x48);
        Put32(bytes, DATA_ENTRY, DATA_RVA);
        Put32(bytes, DATA_ENTRY + 4, DATA_SIZE);
        Put32(bytes, DATA_ENTRY + 8, 1200);
    }

    void SetSection(std::uint32_t virtualSize, std::uint32_t rva, std::uint32_t rawSize, std::uint32_t raw,
                    std::uint32_t flags)
    {
        Put32(bytes, SECTION + 8, virtualSize);
        Put32(bytes, SECTION + 12, rva);
        Put32(bytes, SECTION + 16, rawSize);
        Put32(bytes, SECTION + 20, raw);
        Put32(bytes, SECTION + 36, flags);
    }
};

struct Reading {
    PeBuffer buffer;
    PeByteSource source;
    PeImage image;
    bool isImage;

    explicit Reading(const std::vector<unsigned char>& bytes)
        : buffer{bytes.data(), bytes.size()}, source(BufferSource(buffer))
    {
        isImage = ReadPeImage(source, bytes.size(), image);
    }
    bool Inside() const { return VersionResourceIsInsideImage(source, image); }
};

TEST(PeRead, ReadsTheHeadersSectionsAndVersionEntry)
{
    TestImage test;
    Reading reading(test.bytes);
    ASSERT_TRUE(reading.isImage);
    EXPECT_EQ(reading.image.viewSize, 0x2000u);
    EXPECT_EQ(reading.image.resourceRva, TestImage::RSRC_RVA);
    ASSERT_EQ(reading.image.sections.size(), 1u);
    EXPECT_EQ(reading.image.sections[0].mappedSize, 0x1000u);
    EXPECT_EQ(reading.image.sections[0].rawSize, 0x200u);
    std::vector<PeResourceEntry> entries;
    ASSERT_TRUE(ListVersionResources(reading.source, reading.image, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].named);
    EXPECT_EQ(entries[0].name, 1u);
    EXPECT_EQ(entries[0].language, 0x409);
    EXPECT_EQ(entries[0].rva, TestImage::DATA_RVA);
    EXPECT_EQ(entries[0].size, TestImage::DATA_SIZE);
    EXPECT_EQ(entries[0].codePage, 1200u);
    EXPECT_TRUE(reading.Inside());
    std::uint64_t offset = 0;
    ASSERT_TRUE(RvaRangeToFileRange(reading.image, entries[0].rva, entries[0].size, offset));
    EXPECT_EQ(offset, TestImage::RSRC + 0x60);
}

// The data's range against the view's end (0x2000) and the read flag.
TEST(PeRead, AcceptsOnlyDataInsideReadableView)
{
    const struct {
        std::uint32_t rva, size;
        std::uint32_t flags;
        bool inside;
    } CASES[] = {
        {0x1060, 0x5C, 0x40000040, true},
        {0x1060, 0, 0x40000040, true},         // an empty resource: its first byte
        {0x1FFF, 1, 0x40000040, true},         // the view's last byte
        {0x1000, 0x1000, 0x40000040, true},    // the whole section, mostly zeros
        {0x1001, 0x1000, 0x40000040, false},   // one byte past the view
        {0x2000, 0, 0x40000040, false},
        {0x0, 0x20, 0x40000040, true},         // the headers are mapped and readable
        {0x1060, 0xFFFFFFFF, 0x40000040, false},
        {0xFFFFFFFF, 2, 0x40000040, false},
        // A section without the read flag: its directories cannot be read,
        // so nothing is found there.
        {0x1060, 0x5C, 0x00000040, true},
        {0x0, 0x20, 0x00000040, true},
    };
    for (const auto& c : CASES) {
        TestImage test;
        test.SetSection(0x1000, TestImage::RSRC_RVA, 0x200, TestImage::RSRC, c.flags);
        Put32(test.bytes, TestImage::DATA_ENTRY, c.rva);
        Put32(test.bytes, TestImage::DATA_ENTRY + 4, c.size);
        Reading reading(test.bytes);
        ASSERT_TRUE(reading.isImage);
        EXPECT_EQ(reading.Inside(), c.inside) << std::hex << c.rva << "+" << c.size << " flags " << c.flags;
    }
}

// Directories that lead nowhere: the lookup finds nothing and the file
// passes; a language or data entry outside the view is refused.
TEST(PeRead, DirectoriesOutsideTheViewFindNothingEntriesOutsideAreRefused)
{
    const struct {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        bool inside;
        bool listed;
    } CASES[] = {
        {"type entry outside", TestImage::TYPE_ENTRY + 4, 0xFFFFFFF0, true, false},
        {"type entry loops", TestImage::TYPE_ENTRY + 4, 0x80000000, true, true},
        {"name entry loops", TestImage::NAME_ENTRY + 4, 0x80000000, true, true},
        {"name entry to itself", TestImage::NAME_ENTRY + 4, 0x80000018, true, true},
        {"root id count huge", TestImage::RSRC + 12, 0xFFFF0000, true, false},
        {"type id not 16", TestImage::TYPE_ENTRY, 17, true, true},
        {"language entry outside", TestImage::LANGUAGE_ENTRY + 4, 0x7FFFFFF0, false, false},
        {"language entry at the view's end", TestImage::LANGUAGE_ENTRY + 4, 0x1000 - 16, true, true},
        {"language entry one past", TestImage::LANGUAGE_ENTRY + 4, 0x1000 - 15, false, false},
        {"language count huge", TestImage::LANGUAGE_DIRECTORY + 12, 0xFFFF0000, false, false},
        {"resource directory past the view", TestImage::OPTIONAL + 112 + 16, 0x2000 - 8, true, false},
    };
    for (const auto& c : CASES) {
        TestImage test;
        Put32(test.bytes, c.at, c.value);
        Reading reading(test.bytes);
        ASSERT_TRUE(reading.isImage) << c.what;
        EXPECT_EQ(reading.Inside(), c.inside) << c.what;
        std::vector<PeResourceEntry> entries;
        EXPECT_EQ(ListVersionResources(reading.source, reading.image, entries), c.listed) << c.what;
        // For a file the guard passes, every version entry listed lies inside
        // the view, in 64-bit arithmetic.
        if (c.inside) {
            for (const PeResourceEntry& entry : entries)
                EXPECT_LE(std::uint64_t{entry.rva} + entry.size, reading.image.viewSize) << c.what;
        }
    }
}

// What the loader would not map as an image.
TEST(PeRead, RefusesWhatTheLoaderWouldNotMap)
{
    const struct {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        bool wide;
        bool isImage;
    } CASES[] = {
        {"intact", 0, 0x5A4D, false, true},
        {"no MZ", 0, 0x4D5A, false, false},
        {"NE module", TestImage::NT, 0x454E, true, false},
        {"NT offset negative", 60, 0x80000000, true, false},
        {"NT offset past the end", 60, 0x400, true, false},
        {"ROM magic", TestImage::OPTIONAL, 0x107, false, false},
        {"64-bit layout for i386", TestImage::NT + 4, 0x014C, false, false},
        {"ARM64", TestImage::NT + 4, 0xAA64, false, false},
        {"SizeOfImage 0", TestImage::OPTIONAL + 56, 0, true, false},
        {"SizeOfImage short of the section", TestImage::OPTIONAL + 56, 0x1FFF, true, true},   // rounds up
        {"SizeOfImage one page short", TestImage::OPTIONAL + 56, 0x1000, true, false},
        {"97 sections", TestImage::NT + 6, 97, false, false},
        {"section table past the file", TestImage::NT + 6, 20, false, false},
        {"raw data past the file", TestImage::SECTION + 20, 0x400, true, false},
        {"raw data ending inside a sector", TestImage::SECTION + 16, 0x1F1, true, true},
        {"raw data one sector long", TestImage::SECTION + 16, 0x201, true, false},
        {"section past the view", TestImage::SECTION + 12, 0x1001, true, false},
        {"no raw data", TestImage::SECTION + 20, 0, true, true},
    };
    for (const auto& c : CASES) {
        TestImage test;
        if (c.wide)
            Put32(test.bytes, c.at, c.value);
        else
            Put16(test.bytes, c.at, c.value);
        Reading reading(test.bytes);
        EXPECT_EQ(reading.isImage, c.isImage) << c.what;
    }
    TestImage arm64;
    Put16(arm64.bytes, TestImage::NT + 4, 0xAA64);
    PeImage image;
    const PeBuffer buffer{arm64.bytes.data(), arm64.bytes.size()};
    EXPECT_TRUE(ReadPeImageOfAnyMachine(BufferSource(buffer), buffer.size, image));
    std::vector<unsigned char> tooShort = TestImage().bytes;
    tooShort.resize(63);
    EXPECT_FALSE(Reading(tooShort).isImage);
}

TEST(PeRead, ThirtyTwoBitLayout)
{
    TestImage test;
    Put16(test.bytes, TestImage::NT + 4, 0x014C);
    Put16(test.bytes, TestImage::NT + 20, 224);
    Put16(test.bytes, TestImage::OPTIONAL, 0x10B);
    Put32(test.bytes, TestImage::OPTIONAL + 92, 16);
    Put32(test.bytes, TestImage::OPTIONAL + 96 + 16, TestImage::RSRC_RVA);
    Put32(test.bytes, TestImage::OPTIONAL + 96 + 20, 0x100);
    // The section table follows the shorter optional header.
    for (std::size_t i = 0; i < 40; ++i)
        test.bytes[TestImage::SECTION - 16 + i] = test.bytes[TestImage::SECTION + i];
    Reading reading(test.bytes);
    ASSERT_TRUE(reading.isImage);
    EXPECT_EQ(reading.image.resourceRva, TestImage::RSRC_RVA);
    EXPECT_TRUE(reading.Inside());
    Put32(test.bytes, TestImage::DATA_ENTRY, 0x1FFF);
    EXPECT_FALSE(Reading(test.bytes).Inside());
}

// Raw bytes: the sector the raw data starts in, the raw size, the file's end.
TEST(PeRead, FileRangesStayInsideRawDataAndFile)
{
    TestImage test;
    test.bytes.resize(0x3F0);   // ends inside the section's last sector
    Reading reading(test.bytes);
    ASSERT_TRUE(reading.isImage);
    const struct {
        std::uint64_t rva, size;
        bool mapped;
        std::uint64_t offset;
    } CASES[] = {
        {0x1000, 0x1F0, true, 0x200},
        {0x1000, 0x1F1, false, 0},    // past the file's end, inside the raw sector
        {0x11EF, 1, true, 0x3EF},
        {0x1200, 0, false, 0},        // zeros past the raw data, not in the file
        {0x0FFF, 1, false, 0},        // headers: in no section
        {0x1100, 0xFFFFFFFFFFFFFFFF, false, 0},
    };
    for (const auto& c : CASES) {
        std::uint64_t offset = 0;
        EXPECT_EQ(RvaRangeToFileRange(reading.image, c.rva, c.size, offset), c.mapped) << std::hex << c.rva;
        if (c.mapped) {
            EXPECT_EQ(offset, c.offset);
        }
    }
    // A section whose raw data starts off a sector boundary maps from the sector.
    TestImage unaligned;
    unaligned.SetSection(0x1000, TestImage::RSRC_RVA, 0x1F0, TestImage::RSRC + 0x10, 0x40000040);
    Reading shifted(unaligned.bytes);
    ASSERT_TRUE(shifted.isImage);
    std::uint64_t offset = 0;
    ASSERT_TRUE(RvaRangeToFileRange(shifted.image, 0x1010, 4, offset));
    EXPECT_EQ(offset, TestImage::RSRC + 0x10u);
}

// The view as mapped: headers from the file, the section from its raw data,
// zeros past it; reads across pieces.
TEST(PeRead, ReadMappedJoinsHeadersZerosAndSections)
{
    TestImage test;
    test.bytes[0x1FF] = 0xAB;   // last header byte
    test.bytes[0x3FF] = 0xCD;   // last raw byte
    Reading reading(test.bytes);
    ASSERT_TRUE(reading.isImage);
    std::vector<unsigned char> view(0x2000, 0xEE);
    ASSERT_TRUE(ReadMapped(reading.source, reading.image, 0, view.size(), view.data()));
    EXPECT_EQ(view[0], 0x4D);
    EXPECT_EQ(view[0x1FF], 0xAB);
    EXPECT_EQ(view[0x200], 0);
    EXPECT_EQ(view[0x1000 + 14], 1);
    EXPECT_EQ(view[0x11FF], 0xCD);
    EXPECT_EQ(view[0x1200], 0);
    EXPECT_EQ(view[0x1FFF], 0);
    EXPECT_FALSE(ReadMapped(reading.source, reading.image, 0x1FFF, 2, view.data()));
}

// --- The version functions' own reading of the file ---------------------

// Version resources in the given languages, in directory order: the name
// entry leads to a language directory at RSRC + 0x100, data entries at
// RSRC + 0x180 on, the data of language i at RVA 0x1040 + 0x10 * i.
TestImage WithLanguages(const std::vector<std::uint16_t>& languages)
{
    TestImage test;
    Put32(test.bytes, TestImage::NAME_ENTRY + 4, 0x80000100);
    const std::size_t directory = TestImage::RSRC + 0x100;
    Put16(test.bytes, directory + 14, static_cast<std::uint32_t>(languages.size()));
    for (std::size_t i = 0; i < languages.size(); ++i) {
        Put32(test.bytes, directory + 16 + 8 * i, languages[i]);
        Put32(test.bytes, directory + 20 + 8 * i, static_cast<std::uint32_t>(0x180 + 16 * i));
        Put32(test.bytes, TestImage::RSRC + 0x180 + 16 * i, static_cast<std::uint32_t>(0x1040 + 0x10 * i));
        Put32(test.bytes, TestImage::RSRC + 0x184 + 16 * i, 0x10);
    }
    return test;
}

TEST(PeRead, TheVersionFunctionsTakeNeutralThenEnglishElseTheFirstLanguage)
{
    const struct {
        std::vector<std::uint16_t> languages;   // ascending, as resource compilers write them
        std::size_t chosen;
    } CASES[] = {
        {{0x0407, 0x0409}, 1}, {{0x0000, 0x0409}, 0}, {{0x0000, 0x0407, 0x0409}, 0}, {{0x0009, 0x0409}, 1},
        {{0x0001, 0x0009}, 1}, {{0x0407, 0x0411}, 0}, {{0x0407, 0x0809}, 0}, {{0x0809, 0x0C09}, 0},
        {{0x0411}, 0},
    };
    for (const auto& c : CASES) {
        const TestImage test = WithLanguages(c.languages);
        const PeBuffer buffer{test.bytes.data(), test.bytes.size()};
        VersionResourceLocation location;
        ASSERT_TRUE(LocateVersionResource(BufferSource(buffer), test.bytes.size(), location));
        EXPECT_FALSE(location.isNe);
        EXPECT_EQ(location.fileOffset, TestImage::RSRC + 0x40 + 0x10 * c.chosen) << c.languages[0];
        EXPECT_EQ(location.size, 0x10u);
    }
}

TEST(PeRead, TheBlockAsTheVersionFunctionsHandItOver)
{
    TestImage test;
    const std::size_t data = TestImage::RSRC + 0x60;
    Put16(test.bytes, data, 0x40);   // the root's wLength: the signature follows it
    test.bytes[data + 0x50] = 0x77;  // past the root, inside the resource
    const PeBuffer buffer{test.bytes.data(), test.bytes.size()};
    std::vector<unsigned char> block;
    ASSERT_TRUE(ReadVersionBlock(BufferSource(buffer), test.bytes.size(), block));
    ASSERT_EQ(block.size(), 2 * TestImage::DATA_SIZE + 4);
    EXPECT_EQ(block[0], 0x40);
    EXPECT_EQ(std::string(block.begin() + 0x40, block.begin() + 0x44), "FE2X");
    EXPECT_EQ(block[0x50], 0x77);
    EXPECT_EQ(block[TestImage::DATA_SIZE], 0);   // zeros after the resource's bytes

    // A root of wLength 1: the signature overwrites the block's own bytes.
    Put16(test.bytes, data, 1);
    ASSERT_TRUE(ReadVersionBlock(BufferSource(buffer), test.bytes.size(), block));
    EXPECT_EQ(std::string(block.begin() + 1, block.begin() + 5), "FE2X");
}

TEST(PeRead, ACutResourceSectionIsReadFromTheLoadersView)
{
    // The file ends inside the section's last sector: the version functions'
    // own reading needs the whole raw data and finds nothing, the loader
    // maps the file and the block is read from its view.
    TestImage test;
    test.bytes.resize(0x3F0);
    const PeBuffer buffer{test.bytes.data(), test.bytes.size()};
    VersionResourceLocation location;
    EXPECT_FALSE(LocateVersionResource(BufferSource(buffer), test.bytes.size(), location));
    std::vector<unsigned char> block;
    ASSERT_TRUE(ReadVersionBlock(BufferSource(buffer), test.bytes.size(), block));
    EXPECT_EQ(block.size(), 2 * TestImage::DATA_SIZE + 4);

    // Cut inside the type entry: the view holds zeros there, and neither finds it.
    test.bytes.resize(TestImage::TYPE_ENTRY + 4);
    const PeBuffer shorter{test.bytes.data(), test.bytes.size()};
    EXPECT_FALSE(ReadVersionBlock(BufferSource(shorter), test.bytes.size(), block));
}

TEST(PeRead, DirectoryEntriesOutsideTheResourceSectionFindNothing)
{
    const std::uint32_t TARGETS[] = {0x80000200, 0x80001000, 0xFFFFFFFF};
    for (std::uint32_t target : TARGETS) {
        TestImage test;
        Put32(test.bytes, TestImage::TYPE_ENTRY + 4, target);
        const PeBuffer buffer{test.bytes.data(), test.bytes.size()};
        VersionResourceLocation location;
        EXPECT_FALSE(LocateVersionResource(BufferSource(buffer), test.bytes.size(), location)) << std::hex << target;
    }
}

// An NE module: header at 0x40, resource table at +0x40 with alignment shift
// 4, one RT_VERSION type (0x8010) holding id 0x8001 at 0x20 << 4, 3 << 4 long.
TEST(PeRead, AnNeModulesVersionResourceComesFromItsResourceTable)
{
    std::vector<unsigned char> bytes(0x400);
    Put16(bytes, 0, 0x5A4D);
    Put32(bytes, 60, 0x40);
    Put16(bytes, 0x40, 0x454E);
    Put16(bytes, 0x40 + 0x24, 0x40);       // resource table
    Put16(bytes, 0x40 + 0x26, 0x40 + 24);  // resident names: the table's end
    const std::size_t table = 0x80;
    Put16(bytes, table, 4);
    Put16(bytes, table + 2, 0x8010);
    Put16(bytes, table + 4, 1);
    Put16(bytes, table + 10, 0x20);
    Put16(bytes, table + 12, 3);
    Put16(bytes, table + 16, 0x8001);
    bytes[0x200] = 0x30;
    const PeBuffer buffer{bytes.data(), bytes.size()};
    VersionResourceLocation location;
    ASSERT_TRUE(LocateVersionResource(BufferSource(buffer), bytes.size(), location));
    EXPECT_TRUE(location.isNe);
    EXPECT_EQ(location.fileOffset, 0x200u);
    EXPECT_EQ(location.size, 0x30u);
    std::vector<unsigned char> block;
    ASSERT_TRUE(ReadVersionBlock(BufferSource(buffer), bytes.size(), block));
    EXPECT_EQ(block.size(), (0x30u - 52) * 4 > 0x10004 ? 0x10004u : (0x30u - 52) * 4);
    EXPECT_EQ(block[0], 0x30);   // no signature in a 16-bit block

    Put16(bytes, table + 16, 0x8002);   // another id only
    EXPECT_FALSE(LocateVersionResource(BufferSource(buffer), bytes.size(), location));
}

}  // namespace
