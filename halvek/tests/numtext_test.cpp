#include "../numtext.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(ParseUnsignedDecimal, DigitsOnlyUpToTheLargest64BitValue)
{
    const struct {
        const char* text;
        bool ok;
        std::uint64_t value;
    } cases[] = {
        {"0", true, 0},
        {"007", true, 7},
        {"4294967297", true, 4294967297ull},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        std::uint64_t value = 12345;
        EXPECT_EQ(ParseUnsignedDecimal(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 12345u) << c.text;   // a refusal leaves the value
    }
}
