#include "../bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

TEST(ByteSpan, ReadsOnlyInsideItsBytes)
{
    const unsigned char bytes[] = {0x34, 0x12, 0x78, 0x56, 0x9A};
    const ByteSpan span(bytes, sizeof bytes);
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    EXPECT_TRUE(span.U16(0, u16));
    EXPECT_EQ(u16, 0x1234);
    EXPECT_TRUE(span.U32(0, u32));
    EXPECT_EQ(u32, 0x56781234u);
    EXPECT_TRUE(span.U16(3, u16));
    EXPECT_EQ(u16, 0x9A56);
    EXPECT_FALSE(span.U16(4, u16));
    EXPECT_FALSE(span.U32(2, u32));
    EXPECT_FALSE(span.U16(static_cast<std::size_t>(-1), u16));
    EXPECT_EQ(span.U32(2), 0u);   // the or-zero reads
    EXPECT_EQ(span.Within(2).U16(1), 0);
    EXPECT_TRUE(span.Holds(5, 0));
    EXPECT_FALSE(span.Holds(5, 1));
    EXPECT_EQ(ByteSpan(nullptr, 8).Size(), 0u);
}

// A file in memory that counts how often each byte is read from it.
struct CountingFile {
    std::vector<unsigned char> bytes;
    std::vector<int> timesRead;
    std::size_t reads = 0;   // calls of Read

    static std::size_t Read(void* context, std::uint64_t offset, unsigned char* out, std::size_t size)
    {
        CountingFile& file = *static_cast<CountingFile*>(context);
        ++file.reads;
        std::size_t count = 0;
        for (; count < size && offset + count < file.bytes.size(); ++count) {
            out[count] = file.bytes[offset + count];
            ++file.timesRead[offset + count];
        }
        return count;
    }
};

// Reads of any offsets and sizes give the file's bytes, and no byte is read
// from the file twice, however the reads overlap, as long as what is kept
// stays within MAX_KEPT; past it (the largest file here) reads still give
// the bytes.
TEST(PeReadOnce, GivesTheFilesBytesReadingEachOnce)
{
    for (std::size_t fileSize : {std::size_t{0}, std::size_t{100}, std::size_t{20000}, std::size_t{600000}}) {
        CountingFile file;
        file.bytes.resize(fileSize);
        for (std::size_t i = 0; i < fileSize; ++i)
            file.bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
        file.timesRead.assign(fileSize, 0);
        PeReadOnce reader;
        reader.Start(PeByteSource{&file, &CountingFile::Read}, fileSize);
        const PeByteSource source = reader.Source();
        std::mt19937 random(static_cast<unsigned>(fileSize));
        std::vector<unsigned char> out;
        for (int n = 0; n < 400; ++n) {
            const std::uint64_t offset = random() % (fileSize + 50);
            const std::size_t size = n % 3 == 0 ? random() % 64 : random() % 9000;
            out.assign(size, 0xEE);
            const std::size_t got = ReadFully(source, offset, out.data(), size);
            const std::size_t expected = offset >= fileSize ? 0 : std::min<std::uint64_t>(size, fileSize - offset);
            ASSERT_EQ(got, expected) << fileSize << " " << offset << "+" << size;
            for (std::size_t i = 0; i < got; ++i)
                ASSERT_EQ(out[i], file.bytes[offset + i]) << fileSize << " " << offset + i;
        }
        for (std::size_t i = 0; fileSize <= PeReadOnce::MAX_KEPT && i < fileSize; ++i)
            ASSERT_LE(file.timesRead[i], 1) << fileSize << " byte " << i;
    }
}

// The usual report's reads: the headers, the directory a few KiB on, and
// the data past it: three reads of the file, and a new file starts afresh.
TEST(PeReadOnce, ASmallReadTakesItsNeighboursALargeOneJustItself)
{
    CountingFile file;
    file.bytes.assign(0x8000, 1);
    file.timesRead.assign(file.bytes.size(), 0);
    PeReadOnce reader;
    reader.Start(PeByteSource{&file, &CountingFile::Read}, file.bytes.size());
    const PeByteSource source = reader.Source();
    unsigned char buffer[0x1000];
    ReadFully(source, 0, buffer, 64);         // DOS header: takes the span
    ReadFully(source, 0x80, buffer, 264);     // NT headers: kept
    ReadFully(source, 0x1F8, buffer, 0x320);  // section table: kept
    EXPECT_EQ(file.reads, 1u);
    ReadFully(source, 0x3000, buffer, 16);    // directory: takes the span
    ReadFully(source, 0x3010, buffer, 8 * 20);
    EXPECT_EQ(file.reads, 2u);
    ReadFully(source, 0x5000, buffer, 0x600);  // data: just itself
    EXPECT_EQ(file.reads, 3u);
    EXPECT_EQ(file.timesRead[0x5600], 0);
    EXPECT_EQ(file.timesRead[PeReadOnce::SPAN - 1], 1);
    EXPECT_EQ(file.timesRead[PeReadOnce::SPAN], 0);
    // A read of exactly the small-read size is small: it takes what follows.
    ReadFully(source, 0x6000, buffer, PeReadOnce::SMALL_READ);
    EXPECT_EQ(file.reads, 4u);
    ReadFully(source, 0x6000 + PeReadOnce::SMALL_READ, buffer, PeReadOnce::SMALL_READ);
    EXPECT_EQ(file.reads, 4u);

    file.reads = 0;
    reader.Start(PeByteSource{&file, &CountingFile::Read}, file.bytes.size());
    EXPECT_EQ(file.reads, 0u);
    ReadFully(source, 0, buffer, 64);
    EXPECT_EQ(file.reads, 1u);
    EXPECT_EQ(file.timesRead[0], 2);   // once for each file
}

}  // namespace
