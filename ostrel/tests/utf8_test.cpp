#include "../utf8.h"

#include <gtest/gtest.h>

TEST(Utf8, EncodesEachLengthPairsAndLoneSurrogates)
{
    const struct {
        std::wstring units;
        std::string bytes;
    } cases[] = {
        {L"", ""},
        {L"Brevant", "Brevant"},
        {L"Pr\u00fcf", "Pr\xC3\xBC" "f"},
        {L"\u20AC", "\xE2\x82\xAC"},
        {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80"},   // U+1F600 as a pair
        {std::wstring{wchar_t(0xD800), L'a'}, "\xEF\xBF\xBD" "a"},             // lone high surrogate
        {std::wstring{L'a', wchar_t(0xDC00)}, "a\xEF\xBF\xBD"},                // lone low surrogate
        {std::wstring{wchar_t(0xDC00), wchar_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},   // reversed pair
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf16ToUtf8(c.units), c.bytes);
}

TEST(Utf8, DecodesWellFormedAndReplacesTheRest)
{
    const struct {
        std::string bytes;
        std::wstring units;
    } cases[] = {
        {"notes.txt", L"notes.txt"},
        {"Pr\xC3\xBC" "f", L"Pr\u00fcf"},
        {"\xF0\x9F\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
        {"a\xFF" "b", L"a\uFFFDb"},             // a byte that starts nothing
        {"\xC3", L"\uFFFD"},                    // cut short at the end
        {"\xC0\x80", L"\uFFFD"},                // over-long form of U+0000
        {"\xE0\x82\x80", L"\uFFFD"},            // over-long 3-byte form of U+0080
        {"\xED\xA0\x80", L"\uFFFD"},            // an encoded surrogate
        {"\xE2\x82" "x", L"\uFFFDx"},           // cut short by a plain byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.bytes), c.units) << c.bytes;
}
