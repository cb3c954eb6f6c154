// Fuzz harness: the CIM datetime text of LastBootUpTime, as WMI could answer
// it, copied into the boot time buffer and converted to UTC. The text is at
// most as long as the buffer holds; a conversion that succeeds must come from
// fields that make a valid date and time.
//
// Input: 16-bit characters, little-endian (any count: the copy cuts them).
#include "../uptime.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<wchar_t> value(size / 2);
    for (std::size_t i = 0; i < value.size(); ++i)
        value[i] = static_cast<wchar_t>(data[2 * i] | (data[2 * i + 1] << 8));

    wchar_t text[BOOT_TIME_TEXT_LENGTH];
    for (wchar_t& c : text)
        c = L'#';   // what the copy must overwrite or leave alone past its terminator
    CopyBootTimeText(text, BOOT_TIME_TEXT_LENGTH, value.empty() ? nullptr : value.data(), value.size());
    std::size_t length = 0;
    while (length < BOOT_TIME_TEXT_LENGTH && text[length] != L'\0')
        ++length;
    FUZZ_CHECK(length < BOOT_TIME_TEXT_LENGTH, "the copy is not terminated inside the buffer");
    FUZZ_CHECK(length <= value.size(), "the copy holds %zu characters of %zu", length, value.size());
    for (std::size_t i = 0; i < length; ++i)
        FUZZ_CHECK(text[i] == value[i], "character %zu changed in the copy", i);

    CimDateTime fields;
    ParseCimDateTime(text, &fields);
    FILETIME utc;
    if (CimDateTimeToFileTime(text, &utc)) {
        const SYSTEMTIME& t = fields.localTime;
        FUZZ_CHECK(t.wYear >= 1601 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 &&
                       t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59,
                   "converted from %u-%u-%u %u:%u:%u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
        FUZZ_CHECK(fields.microseconds >= -99999 && fields.microseconds <= 999999, "microseconds %d",
                   fields.microseconds);
    }
    return 0;
}
