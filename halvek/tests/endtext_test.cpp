#include "../endtext.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(EndText, Success)
{
    EXPECT_EQ(CopyEndText(true, 0), "Success!");
    EXPECT_EQ(CopyEndText(true, 1450), "Success!");   // a code left from earlier is not shown
}

TEST(EndText, FailureShowsTheCodeInDecimalAndUpperCaseHex)
{
    const struct {
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {1450, "Failed! rc=1450 (0x000005AA)"},
        {0xFFFFFFFF, "Failed! rc=4294967295 (0xFFFFFFFF)"},
        {112, "Failed! rc=112 (0x00000070)"},
        {0, "Failed! rc=0 (0x00000000)"},
        {23, "Failed! rc=23 (0x00000017)"},
        {0xABCDEF01, "Failed! rc=2882400001 (0xABCDEF01)"},
        {0x80000000, "Failed! rc=2147483648 (0x80000000)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CopyEndText(false, c.code), c.text) << c.code;
}

}  // namespace
