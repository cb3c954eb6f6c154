#include "../pathtext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only ASCII letters fold; every other character is compared as the user's
// text, never as a look-alike in some code page.
TEST(PathText, SamePathTextFoldsOnlyAsciiCase)
{
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    } cases[] = {
        {L"C:\\Data\\In.bin", L"c:\\data\\IN.BIN", true},
        {L"C:\\Data\\In.bin", L"C:\\Data\\..\\Data\\In.bin", false},
        {L"C:\\Data\\In.bin", L"C:/Data/In.bin", false},
        {L"in.bin", L"in.bin ", false},
        {L"\u00C9.bin", L"\u00E9.bin", false},
        {L"", L"", true},
        {L"C:\\hw\\\u03A9\u03B1.bin", L"C:\\hw\\Oa.bin", false},
        {L"C:\\hw\\\u03A9\u03B1.bin", L"c:\\HW\\\u03A9\u03B1.BIN", true},
        {L"\U0001F600.bin", L"\U0001F601.bin", false},
        {L"\U0001F600.bin", L"\U0001F600.BIN", true},
        {L"\u4E2D.bin", L"?.bin", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SamePathText(c.a, c.b), c.same) << "case " << (&c - cases);
}

// Only the "\\?\" form is the system's exact name; a device path ("\\.\")
// is normalised like any other.
TEST(PathText, IsExtendedLengthPath)
{
    const struct {
        const wchar_t* path;
        bool extended;
    } cases[] = {
        {L"\\\\?\\C:\\data\\in.bin.", true},
        {L"\\\\?\\UNC\\server\\share\\x", true},
        {L"\\\\.\\pipe\\name", false},
        {L"\\\\server\\share\\x", false},
        {L"C:\\data\\in.bin", false},
        {L"\\\\?", false},
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsExtendedLengthPath(c.path), c.extended) << "case " << (&c - cases);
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
