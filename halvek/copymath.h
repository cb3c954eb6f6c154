// Arithmetic of a partial copy: scale, block size, limits, expected total and
// progress. Pure functions, no platform calls; every product is overflow-checked.
#pragma once

#include <cstdint>
#include <string>

constexpr std::uint32_t DEFAULT_BLOCK_SIZE = 16777216;   // bs 0: 16 MiB blocks
constexpr std::uint32_t PERMILLE_DONE = 1000;
// Least time between two progress messages of a copy: often enough for the
// display, seldom enough that the dialog's queue is empty nearly always, so
// that the dialog reads keyboard and mouse input while a copy runs.
constexpr std::uint64_t PROGRESS_PACE_MS = 40;

// Bytes per unit of the scale radio buttons: Bytes, K, M, G. An index outside
// 0..3 (no button checked) counts as Bytes.
std::uint32_t ScaleBytes(int scale);

// The largest value of a setting that fits limitBytes at this scale.
std::uint64_t ScaledLimit(std::uint64_t limitBytes, std::uint32_t scaleBytes);

// Bytes per block for an accepted bs (at most DEFAULT_BLOCK_SIZE bytes).
std::uint32_t BlockSizeFor(std::uint64_t bs, std::uint32_t scaleBytes);

// a * b, false when the product does not fit 64 bits.
bool MultiplyChecked(std::uint64_t a, std::uint64_t b, std::uint64_t& product);

// The smaller of count * blockSize and what the input holds after skipBytes,
// without overflow.
std::uint64_t ExpectedTotal(std::uint64_t count, std::uint32_t blockSize, std::uint64_t inputSize,
                            std::uint64_t skipBytes);

// A thousandth of the expected total (integer division), computed once per
// job; 0 for totals under 1000 bytes.
std::uint64_t ProgressDivisor(std::uint64_t expectedTotal);

// Per-mille of the expected total done, within 0..1000 whatever the total:
// bytesWritten / divisor, or, for totals under 1000 bytes (divisor 0), the
// exact fraction; a finished job shows 1000.
std::uint32_t PerMille(std::uint64_t bytesWritten, std::uint64_t progressDivisor, std::uint64_t expectedTotal);

// Whether the next progress message is due: PROGRESS_PACE_MS or more on a
// millisecond tick since the last one was posted (or the copy began). The
// difference is taken modulo 2^64, so a tick that wraps still counts forward.
bool ProgressPostDue(std::uint64_t nowMs, std::uint64_t lastPostMs);

// "Value too large (max = N)".
std::string ValueTooLargeMessage(std::uint64_t max);
