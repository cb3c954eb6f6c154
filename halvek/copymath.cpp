#include "copymath.h"

std::uint32_t ScaleBytes(int scale)
{
    static const std::uint32_t SCALE_BYTES[] = {1, 1024, 1048576, 1073741824};
    return (scale >= 0 && scale <= 3) ? SCALE_BYTES[scale] : 1;
}

std::uint64_t ScaledLimit(std::uint64_t limitBytes, std::uint32_t scaleBytes)
{
    return limitBytes / scaleBytes;
}

std::uint32_t BlockSizeFor(std::uint64_t bs, std::uint32_t scaleBytes)
{
    return bs == 0 ? DEFAULT_BLOCK_SIZE : static_cast<std::uint32_t>(bs * scaleBytes);
}

bool MultiplyChecked(std::uint64_t a, std::uint64_t b, std::uint64_t& product)
{
    if (a != 0 && b > UINT64_MAX / a)
        return false;
    product = a * b;
    return true;
}

std::uint64_t ExpectedTotal(std::uint64_t count, std::uint32_t blockSize, std::uint64_t inputSize,
                            std::uint64_t skipBytes)
{
    const std::uint64_t remaining = skipBytes < inputSize ? inputSize - skipBytes : 0;
    std::uint64_t wanted;
    if (!MultiplyChecked(count, blockSize, wanted))
        return remaining;
    return wanted < remaining ? wanted : remaining;
}

std::uint64_t ProgressDivisor(std::uint64_t expectedTotal)
{
    return expectedTotal / PERMILLE_DONE;
}

std::uint32_t PerMille(std::uint64_t bytesWritten, std::uint64_t progressDivisor, std::uint64_t expectedTotal)
{
    std::uint64_t permille;
    if (progressDivisor != 0)
        permille = bytesWritten / progressDivisor;
    else if (bytesWritten >= expectedTotal)
        permille = PERMILLE_DONE;
    else
        permille = bytesWritten * PERMILLE_DONE / expectedTotal;   // both under 1000: no overflow
    return permille < PERMILLE_DONE ? static_cast<std::uint32_t>(permille) : PERMILLE_DONE;
}

bool ProgressPostDue(std::uint64_t nowMs, std::uint64_t lastPostMs)
{
    return nowMs - lastPostMs >= PROGRESS_PACE_MS;
}

std::string ValueTooLargeMessage(std::uint64_t max)
{
    return "Value too large (max = " + std::to_string(max) + ")";
}
