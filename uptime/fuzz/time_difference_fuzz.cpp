// Fuzz harness: SystemTimeDifference on any two calendar records. It must end,
// and either fail with the result untouched or give every field in its range.
//
// Input: two SYSTEMTIME records of eight 16-bit fields each, little-endian
// (later first); missing bytes are zero.
#include "../timeutil.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

SYSTEMTIME ReadRecord(const std::uint8_t* data, std::size_t size, std::size_t offset)
{
    WORD fields[8] = {};
    for (std::size_t i = 0; i < 8; ++i) {
        const std::size_t at = offset + 2 * i;
        if (at + 1 < size)
            fields[i] = static_cast<WORD>(data[at] | (data[at + 1] << 8));
    }
    SYSTEMTIME t;
    t.wYear = fields[0];
    t.wMonth = fields[1];
    t.wDayOfWeek = fields[2];
    t.wDay = fields[3];
    t.wHour = fields[4];
    t.wMinute = fields[5];
    t.wSecond = fields[6];
    t.wMilliseconds = fields[7];
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const SYSTEMTIME later = ReadRecord(data, size, 0);
    const SYSTEMTIME earlier = ReadRecord(data, size, 16);
    ELAPSEDTIME elapsed;
    std::memset(&elapsed, 0xA5, sizeof elapsed);
    ELAPSEDTIME untouched = elapsed;
    if (!SystemTimeDifference(&later, &earlier, &elapsed)) {
        FUZZ_CHECK(std::memcmp(&elapsed, &untouched, sizeof elapsed) == 0, "a failure changed the result");
        return 0;
    }
    FUZZ_CHECK(elapsed.wMonths <= 11 && elapsed.wDays <= 30 && elapsed.wHours <= 23 && elapsed.wMinutes <= 59 &&
                   elapsed.wSeconds <= 59 && elapsed.wMilliseconds <= 999,
               "%u y %u m %u d %u:%u:%u.%u", elapsed.wYears, elapsed.wMonths, elapsed.wDays, elapsed.wHours,
               elapsed.wMinutes, elapsed.wSeconds, elapsed.wMilliseconds);
    FUZZ_CHECK(elapsed.wYears <= later.wYear - 1601, "%u years up to year %u", elapsed.wYears, later.wYear);
    return 0;
}
