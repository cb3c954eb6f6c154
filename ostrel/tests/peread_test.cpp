#include "../verfile.h"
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
                    std::uint32_t flags, std::size_t index = 0)
    {
        const std::size_t header = SECTION + 40 * index;
        Put32(bytes, header + 8, virtualSize);
        Put32(bytes, header + 12, rva);
        Put32(bytes, header + 16, rawSize);
        Put32(bytes, header + 20, raw);
        Put32(bytes, header + 36, flags);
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

// A second section, at RVA 0x2000 and 0x1000 long (the view ends at 0x4000),
// with or without the read flag and before or after the resource section in
// the table (sections out of order are read by a walk of the whole table):
// data in it, or reaching into it, is readable only with the flag; the byte
// after it is the zeros past it, whatever its flags.
TEST(PeRead, AcceptsDataInASecondSectionOnlyWithItsReadFlag)
{
    const struct {
        const char* what;
        bool first;   // in the table before the resource section
        std::uint32_t flags;
        std::uint32_t rva, size;
        bool inside;
    } CASES[] = {
        {"data in it", false, 0x40000040, 0x2000, 0x5C, true},
        {"data in it, no read flag", false, 0x00000040, 0x2000, 0x5C, false},
        {"data in it, no read flag, out of order", true, 0x00000040, 0x2010, 0x5C, false},
        {"data reaching into it, no read flag", false, 0x00000040, 0x1F00, 0x200, false},
        {"data on its last byte, no read flag", true, 0x00000040, 0x2FFF, 1, false},
        {"the byte past it", false, 0x00000040, 0x3000, 1, true},
        {"the byte past it, out of order", true, 0x00000040, 0x3000, 1, true},
        {"data from its end on, out of order", true, 0x00000040, 0x3000, 0x100, true},
    };
    for (const auto& c : CASES) {
        TestImage test;
        Put16(test.bytes, TestImage::NT + 6, 2);
        Put32(test.bytes, TestImage::OPTIONAL + 56, 0x4000);
        test.bytes.resize(0x600);
        test.SetSection(0x1000, TestImage::RSRC_RVA, 0x200, TestImage::RSRC, 0x40000040, c.first ? 1 : 0);
        test.SetSection(0x1000, 0x2000, 0x200, 0x400, c.flags, c.first ? 0 : 1);
        Put32(test.bytes, TestImage::DATA_ENTRY, c.rva);
        Put32(test.bytes, TestImage::DATA_ENTRY + 4, c.size);
        Reading reading(test.bytes);
        ASSERT_TRUE(reading.isImage) << c.what;
        ASSERT_EQ(reading.image.sectionsInOrder, !c.first) << c.what;
        EXPECT_EQ(reading.Inside(), c.inside) << c.what;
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
        // Under the guard's bound of entries, but 600 entries from RVA 0x1040
        // end past the view.
        {"language count past the view", TestImage::LANGUAGE_DIRECTORY + 12, 600u << 16, false, false},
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

// What the loader would not map as an image, and which check says so.
TEST(PeRead, RefusesWhatTheLoaderWouldNotMap)
{
    struct Change {
        std::size_t at;
        std::uint32_t value;
        bool wide;
    };
    const struct {
        const char* what;
        std::vector<Change> changes;
        PeRefusal refusal;
        std::size_t fileSize;   // 0: the fixture's
    } CASES[] = {
        {"intact", {}, PeRefusal::None, 0},
        {"no MZ", {{0, 0x4D5A, false}}, PeRefusal::NoDosHeader, 0},
        {"shorter than a DOS header", {}, PeRefusal::NoDosHeader, 63},
        {"NE module", {{TestImage::NT, 0x454E, true}}, PeRefusal::NoPeSignature, 0},
        {"NT offset negative", {{60, 0x80000000, true}}, PeRefusal::NtOffsetNegative, 0},
        {"NT offset past the end", {{60, 0x400, true}}, PeRefusal::NoPeSignature, 0},
        {"ROM magic", {{TestImage::OPTIONAL, 0x107, false}}, PeRefusal::UnknownLayout, 0},
        {"64-bit layout for i386", {{TestImage::NT + 4, 0x014C, false}}, PeRefusal::UnknownLayout, 0},
        {"ARM64", {{TestImage::NT + 4, 0xAA64, false}}, PeRefusal::UnknownLayout, 0},
        {"SizeOfImage 0", {{TestImage::OPTIONAL + 56, 0, true}}, PeRefusal::EmptyView, 0},
        {"SizeOfImage short of the section", {{TestImage::OPTIONAL + 56, 0x1FFF, true}}, PeRefusal::None, 0},
        {"SizeOfImage one page short", {{TestImage::OPTIONAL + 56, 0x1000, true}}, PeRefusal::SectionPastView, 0},
        {"97 sections", {{TestImage::NT + 6, 97, false}}, PeRefusal::SectionTableTooLong, 0},
        {"section table past the file", {{TestImage::NT + 6, 20, false}}, PeRefusal::SectionTableCut, 0},
        // NT headers from 0xF00 in a file of a page: their last bytes lie
        // past the one page that the headers map.
        {"NT headers past the headers' page",
         {{60, 0xF00, true}, {0xF00, 0x4550, true}, {0xF04, 0x8664, false}, {0xF14, 240, false},
          {0xF18, 0x20B, false}, {0xF18 + 32, 0x1000, true}, {0xF18 + 56, 0x2000, true}},
         PeRefusal::HeadersPastTheirPages, 0x1000},
        {"raw data past the file", {{TestImage::SECTION + 20, 0x400, true}}, PeRefusal::RawDataPastFile, 0},
        // Starting exactly where a file of 0x300 bytes ends, inside the
        // sector that the file's last bytes begin: the loader refuses it.
        {"raw data at the file's end", {{TestImage::SECTION + 20, 0x300, true}, {TestImage::SECTION + 16, 0x100, true}},
         PeRefusal::RawDataPastFile, 0x300},
        {"raw data just before the file's end",
         {{TestImage::SECTION + 20, 0x2FF, true}, {TestImage::SECTION + 16, 0x100, true}}, PeRefusal::None, 0x300},
        {"raw data ending inside a sector", {{TestImage::SECTION + 16, 0x1F1, true}}, PeRefusal::None, 0},
        {"raw data one sector long", {{TestImage::SECTION + 16, 0x201, true}}, PeRefusal::RawDataPastFile, 0},
        {"section past the view", {{TestImage::SECTION + 12, 0x1001, true}}, PeRefusal::SectionPastView, 0},
        {"no raw data", {{TestImage::SECTION + 20, 0, true}}, PeRefusal::None, 0},
        // Section alignment below a page: the file is mapped as it lies.
        {"flat, a section not at its file offset",
         {{TestImage::OPTIONAL + 32, 0x200, true}, {TestImage::SECTION + 12, 0x1000, true}}, PeRefusal::SectionMoved, 0},
        {"flat, the alignments differ",
         {{TestImage::OPTIONAL + 32, 0x200, true}, {TestImage::OPTIONAL + 36, 0x100, true},
          {TestImage::SECTION + 12, TestImage::RSRC, true}},
         PeRefusal::AlignmentsDiffer, 0},
        {"flat", {{TestImage::OPTIONAL + 32, 0x200, true}, {TestImage::SECTION + 12, TestImage::RSRC, true}},
         PeRefusal::None, 0},
    };
    for (const auto& c : CASES) {
        TestImage test;
        if (c.fileSize != 0)
            test.bytes.resize(c.fileSize);
        for (const Change& change : c.changes) {
            if (change.wide)
                Put32(test.bytes, change.at, change.value);
            else
                Put16(test.bytes, change.at, change.value);
        }
        Reading reading(test.bytes);
        EXPECT_EQ(reading.isImage, c.refusal == PeRefusal::None) << c.what;
        EXPECT_STREQ(PeRefusalName(reading.image.refusal), PeRefusalName(c.refusal)) << c.what;
    }
    TestImage arm64;
    Put16(arm64.bytes, TestImage::NT + 4, 0xAA64);
    PeImage image;
    const PeBuffer buffer{arm64.bytes.data(), arm64.bytes.size()};
    EXPECT_TRUE(ReadPeImageOfAnyMachine(BufferSource(buffer), buffer.size, image));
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

// Raw bytes: the sector the raw data starts in, the raw size (0x200 bytes,
// file offsets [0x200, 0x400)), the file's end.
TEST(PeRead, FileRangesStayInsideRawDataAndFile)
{
    constexpr std::size_t CUT = 0x3F0;    // ends inside the section's last sector
    constexpr std::size_t LONG = 0x600;   // goes on past the raw data
    const struct {
        std::size_t fileSize;
        std::uint64_t rva, size;
        bool mapped;
        std::uint64_t offset;
    } CASES[] = {
        {CUT, 0x1000, 0x1F0, true, 0x200},
        {CUT, 0x1000, 0x1F1, false, 0},    // past the file's end, inside the raw sector
        {CUT, 0x11EF, 1, true, 0x3EF},
        {CUT, 0x1200, 0, false, 0},        // zeros past the raw data, not in the file
        {CUT, 0x0FFF, 1, false, 0},        // headers: in no section
        {CUT, 0x1100, 0xFFFFFFFFFFFFFFFF, false, 0},
        // The file's bytes after the raw data are no part of the section:
        // its raw extent ends before rva + rawSize.
        {LONG, 0x1000, 0x200, true, 0x200},
        {LONG, 0x11FF, 1, true, 0x3FF},
        {LONG, 0x11FF, 2, false, 0},       // one byte past the raw data, inside the file
        {LONG, 0x1000, 0x201, false, 0},
        {LONG, 0x1200, 1, false, 0},
        {LONG, 0x1100, 0x180, false, 0},   // well past it
    };
    for (const auto& c : CASES) {
        TestImage test;
        test.bytes.resize(c.fileSize);
        Reading reading(test.bytes);
        ASSERT_TRUE(reading.isImage);
        ASSERT_EQ(reading.image.sections.at(0).rawSize, 0x200u);
        std::uint64_t offset = 0;
        EXPECT_EQ(RvaRangeToFileRange(reading.image, c.rva, c.size, offset), c.mapped)
            << std::hex << c.rva << "+" << c.size << " in a file of " << c.fileSize;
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

    // Languages 0x0407 (a subdirectory, never data) and 0x0410: none that
    // the lookup prefers, so the first data entry's, 0x0410's, is taken.
    TestImage languages = WithLanguages({0x0407, 0x0410});
    Put32(languages.bytes, TestImage::RSRC + 0x100 + 20, 0x80000030);   // the language directory of the fixture
    const std::size_t data = TestImage::RSRC + 0x50;                     // 0x0410's data, RVA 0x1050
    for (std::size_t i = 0; i < 0x10; ++i)
        languages.bytes[data + i] = static_cast<unsigned char>(0xA0 + i);
    languages.bytes.resize(0x3F0);
    const PeBuffer cut{languages.bytes.data(), languages.bytes.size()};
    EXPECT_FALSE(LocateVersionResource(BufferSource(cut), languages.bytes.size(), location));
    ASSERT_TRUE(ReadVersionBlock(BufferSource(cut), languages.bytes.size(), block));
    ASSERT_EQ(block.size(), 2 * 0x10u + 4);
    EXPECT_EQ(std::vector<unsigned char>(block.begin(), block.begin() + 0x10),
              std::vector<unsigned char>(languages.bytes.begin() + data, languages.bytes.begin() + data + 0x10));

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

// An NE module: header at 0x40, resource table at +0x40 with an alignment
// shift, one RT_VERSION type (0x8010) holding id 0x8001 at offset << shift,
// length << shift long. The shift takes five bits; the buffer handed over
// is (length - 52) * 4 bytes in 32-bit arithmetic, cut past 64 KiB.
TEST(PeRead, AnNeModulesVersionResourceComesFromItsResourceTable)
{
    const struct {
        std::uint16_t shift, offset, length;
        std::uint64_t fileOffset;
        std::uint32_t size;
        std::size_t blockSize;
    } CASES[] = {
        {4, 0x20, 3, 0x200, 0x30, 0x10004},          // (0x30 - 52) * 4 wraps: cut
        {4, 0x20, 6, 0x200, 0x60, (0x60 - 52) * 4},  // 0x60 bytes, in a buffer of 0xB0
        {16, 1, 1, 0x10000, 0x10000, 0x10004},       // past the file: zeros
        {0x24, 0x40, 0x60, 0x400, 0x600, (0x600 - 52) * 4},   // 0x24 & 31: shift 4
    };
    for (const auto& c : CASES) {
        std::vector<unsigned char> bytes(0x800);
        Put16(bytes, 0, 0x5A4D);
        Put32(bytes, 60, 0x40);
        Put16(bytes, 0x40, 0x454E);
        Put16(bytes, 0x40 + 0x24, 0x40);       // resource table
        Put16(bytes, 0x40 + 0x26, 0x40 + 24);  // resident names: the table's end
        const std::size_t table = 0x80;
        Put16(bytes, table, c.shift);
        Put16(bytes, table + 2, 0x8010);
        Put16(bytes, table + 4, 1);
        Put16(bytes, table + 10, c.offset);
        Put16(bytes, table + 12, c.length);
        Put16(bytes, table + 16, 0x8001);
        for (std::size_t i = 0x200; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + 1);
        const PeBuffer buffer{bytes.data(), bytes.size()};
        VersionResourceLocation location;
        ASSERT_TRUE(LocateVersionResource(BufferSource(buffer), bytes.size(), location)) << c.shift;
        EXPECT_TRUE(location.isNe);
        EXPECT_EQ(location.fileOffset, c.fileOffset) << c.shift << " " << c.offset;
        EXPECT_EQ(location.size, c.size) << c.shift << " " << c.length;
        std::vector<unsigned char> block;
        ASSERT_TRUE(ReadVersionBlock(BufferSource(buffer), bytes.size(), block));
        ASSERT_EQ(block.size(), c.blockSize) << c.shift << " " << c.length;
        // The resource's bytes as the file holds them (no signature in a
        // 16-bit block), zeros after them and past the file.
        for (std::size_t i = 0; i < block.size(); ++i) {
            const std::uint64_t at = c.fileOffset + i;
            const unsigned char want = i < c.size && at < bytes.size() ? bytes[at] : 0;
            ASSERT_EQ(block[i], want) << c.shift << " " << c.length << " byte " << i;
        }
    }

    std::vector<unsigned char> other(0x400);
    Put16(other, 0, 0x5A4D);
    Put32(other, 60, 0x40);
    Put16(other, 0x40, 0x454E);
    Put16(other, 0x40 + 0x24, 0x40);
    Put16(other, 0x40 + 0x26, 0x40 + 24);
    Put16(other, 0x80, 4);
    Put16(other, 0x82, 0x8010);
    Put16(other, 0x84, 1);
    Put16(other, 0x80 + 16, 0x8002);   // another id only
    const PeBuffer buffer{other.data(), other.size()};
    VersionResourceLocation location;
    EXPECT_FALSE(LocateVersionResource(BufferSource(buffer), other.size(), location));
}

}  // namespace
