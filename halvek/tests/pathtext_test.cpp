#include "../pathtext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PathText, SamePathTextFoldsOnlyAsciiCase)
{
    EXPECT_TRUE(SamePathText(L"C:\\Data\\In.bin", L"c:\\data\\IN.BIN"));
    EXPECT_FALSE(SamePathText(L"C:\\Data\\In.bin", L"C:\\Data\\..\\Data\\In.bin"));
    EXPECT_FALSE(SamePathText(L"C:\\Data\\In.bin", L"C:/Data/In.bin"));
    EXPECT_FALSE(SamePathText(L"in.bin", L"in.bin "));
    EXPECT_FALSE(SamePathText(L"\u00C9.bin", L"\u00E9.bin"));
    EXPECT_TRUE(SamePathText(L"", L""));
}

// A name is compared as the user's text: never as a look-alike in some code page.
TEST(PathText, SamePathTextKeepsEveryCharacter)
{
    EXPECT_FALSE(SamePathText(L"C:\\hw\\\u03A9\u03B1.bin", L"C:\\hw\\Oa.bin"));
    EXPECT_TRUE(SamePathText(L"C:\\hw\\\u03A9\u03B1.bin", L"c:\\HW\\\u03A9\u03B1.BIN"));
    EXPECT_FALSE(SamePathText(L"\U0001F600.bin", L"\U0001F601.bin"));
    EXPECT_TRUE(SamePathText(L"\U0001F600.bin", L"\U0001F600.BIN"));
    EXPECT_FALSE(SamePathText(L"\u4E2D.bin", L"?.bin"));
}

TEST(PathText, ExtendedLengthPath)
{
    const struct {
        const wchar_t* full;
        const wchar_t* extended;
    } cases[] = {
        {L"C:\\data\\in.bin", L"\\\\?\\C:\\data\\in.bin"},
        {L"z:\\tmp\\\u03A9.bin", L"\\\\?\\z:\\tmp\\\u03A9.bin"},
        {L"\\\\server\\share\\in.bin", L"\\\\?\\UNC\\server\\share\\in.bin"},
        {L"\\\\?\\C:\\data\\in.bin", L"\\\\?\\C:\\data\\in.bin"},            // already extended
        {L"\\\\?\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
        {L"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name"},                        // a device
        {L"relative\\in.bin", L"relative\\in.bin"},                           // not whole: as it is
        {L"C:in.bin", L"C:in.bin"},
        {L"", L""},
        {L"\\\\", L"\\\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtendedLengthPath(c.full), std::wstring(c.extended));
}

}  // namespace
