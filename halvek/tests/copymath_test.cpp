#include "../copymath.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(CopyMath, ScaleAndBlockSize)
{
    EXPECT_EQ(ScaleBytes(0), 1u);
    EXPECT_EQ(ScaleBytes(1), 1024u);
    EXPECT_EQ(ScaleBytes(2), 1048576u);
    EXPECT_EQ(ScaleBytes(3), 1073741824u);
    EXPECT_EQ(ScaleBytes(-1), 1u);   // no radio button checked
    EXPECT_EQ(ScaleBytes(4), 1u);
    EXPECT_EQ(BlockSizeFor(0, 1), DEFAULT_BLOCK_SIZE);
    EXPECT_EQ(BlockSizeFor(0, 1073741824), DEFAULT_BLOCK_SIZE);
    EXPECT_EQ(BlockSizeFor(1, 1), 1u);
    EXPECT_EQ(BlockSizeFor(16384, 1024), 16777216u);
    EXPECT_EQ(BlockSizeFor(16, 1048576), 16777216u);
}

TEST(CopyMath, LimitsAtEachScale)
{
    const struct {
        std::uint64_t limitBytes;
        int scale;
        std::uint64_t max;
    } cases[] = {
        {16777216, 0, 16777216}, {16777216, 1, 16384}, {16777216, 2, 16}, {16777216, 3, 0},
        {10000, 0, 10000}, {10000, 1, 9}, {0, 0, 0}, {UINT64_MAX, 3, UINT64_MAX / 1073741824},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaledLimit(c.limitBytes, ScaleBytes(c.scale)), c.max) << c.limitBytes << " at " << c.scale;
    EXPECT_EQ(ValueTooLargeMessage(16384), "Value too large (max = 16384)");
    EXPECT_EQ(ValueTooLargeMessage(UINT64_MAX), "Value too large (max = 18446744073709551615)");
}

TEST(CopyMath, MultiplyChecked)
{
    std::uint64_t product = 7;
    EXPECT_TRUE(MultiplyChecked(0, UINT64_MAX, product));
    EXPECT_EQ(product, 0u);
    EXPECT_TRUE(MultiplyChecked(1ull << 32, (1ull << 32) - 1, product));
    EXPECT_EQ(product, (1ull << 32) * ((1ull << 32) - 1));
    EXPECT_TRUE(MultiplyChecked(1ull << 53, 1024, product));   // 2^63: fits, refused later by the system
    EXPECT_EQ(product, 1ull << 63);
    EXPECT_FALSE(MultiplyChecked(1ull << 54, 1024, product));
    EXPECT_FALSE(MultiplyChecked(UINT64_MAX, 2, product));
    EXPECT_FALSE(MultiplyChecked(1ull << 62, 1073741824, product));
}

TEST(CopyMath, ExpectedTotalIsTheSmallerWithoutOverflow)
{
    const struct {
        std::uint64_t count;
        std::uint32_t blockSize;
        std::uint64_t size, skipBytes, total;
    } cases[] = {
        {1, 16777216, 100000000, 0, 16777216},
        {10, 1000, 5500, 0, 5500},
        {10, 1000, 20000, 0, 10000},
        {3, 1000, 10000, 10000, 0},            // skip at the very end
        {UINT64_MAX, 16777216, 5000, 1000, 4000},   // count x blockSize past 2^64
        {UINT64_MAX / 2, 4, 1ull << 62, 0, 1ull << 62},
        {1, 1, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpectedTotal(c.count, c.blockSize, c.size, c.skipBytes), c.total) << c.count << " " << c.size;
}

TEST(CopyMath, ProgressDivisorIsAThousandthOfTheTotal)
{
    const struct {
        std::uint64_t total, divisor;
    } cases[] = {
        {0, 0}, {999, 0}, {1000, 1}, {1999, 1}, {2000, 2}, {16777216, 16777},
        {(1ull << 32) + 1000, 4294968}, {UINT64_MAX, UINT64_MAX / 1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressDivisor(c.total), c.divisor) << c.total;
}

// The per-mille a job shows, from its expected total alone: the divisor is
// the job's own.
TEST(CopyMath, PerMilleStaysWithinZeroToOneThousand)
{
    const struct {
        std::uint64_t bytesWritten, total;
        std::uint32_t permille;
    } cases[] = {
        {0, 0, 1000},           // nothing to copy: done at once
        {0, 999, 0},
        {500, 999, 500},        // exact fraction under 1000 bytes
        {999, 999, 1000},
        {1000, 1000, 1000},
        {1999, 1999, 1000},     // divisor 1 would give 1999
        {1000, 2000, 500},
        {1999, 2000, 999},
        {0, 16777216, 0},
        {16777, 16777216, 1},
        {16776, 16777216, 0},
        {8388608, 16777216, 500},
        {16760438, 16777216, 999},
        {16777216, 16777216, 1000},
        {16777216, 20971525, 800},   // the first of two 16 MiB blocks, the second short
        {1ull << 32, (1ull << 32) + 1000, 999},
        {UINT64_MAX, 1000, 1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PerMille(c.bytesWritten, ProgressDivisor(c.total), c.total), c.permille)
            << c.bytesWritten << "/" << c.total;
}

TEST(CopyMath, ProgressIsPostedAtThePace)
{
    static_assert(PROGRESS_PACE_MS >= 30 && PROGRESS_PACE_MS <= 50, "between 30 and 50 ms");
    const struct {
        std::uint64_t now, lastPost;
        bool due;
    } cases[] = {
        {0, 0, false},                                  // just posted (or just begun)
        {1000 + PROGRESS_PACE_MS - 1, 1000, false},
        {1000 + PROGRESS_PACE_MS, 1000, true},
        {1000 + 10 * PROGRESS_PACE_MS, 1000, true},     // a slow block: due at once after it
        {UINT64_MAX, UINT64_MAX - PROGRESS_PACE_MS + 1, false},
        {PROGRESS_PACE_MS / 2, UINT64_MAX - PROGRESS_PACE_MS / 2, true},   // the tick wrapped
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressPostDue(c.now, c.lastPost), c.due) << c.now << " after " << c.lastPost;
}

}  // namespace
