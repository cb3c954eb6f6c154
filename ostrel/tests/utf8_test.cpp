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
        {std::wstring(8, wchar_t(0x80)), "\xC2\x80\xC2\x80\xC2\x80\xC2\x80\xC2\x80\xC2\x80\xC2\x80\xC2\x80"},
        {L"x.\u007F\u0080", "x.\x7F\xC2\x80"},   // the last unit of one byte, the first of two
        {std::wstring{wchar_t(0xFFFE), wchar_t(0xFFFF), wchar_t(0xFFFD)}, "\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD"},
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

// The little-endian form gives the wide form's bytes, wherever in a run of
// ASCII (copied by eight) a unit that is not ASCII stands.
TEST(Utf8, LittleEndianUnitsGiveTheWideFormsBytes)
{
    const wchar_t others[] = {wchar_t(0x80), wchar_t(0xFF), wchar_t(0x100), wchar_t(0x7FF), wchar_t(0x800),
                              wchar_t(0xD800), wchar_t(0xDC00), wchar_t(0xFFFF)};
    for (std::size_t length = 0; length <= 20; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {   // at == length: all ASCII
            for (wchar_t other : others) {
                std::wstring units;
                for (std::size_t i = 0; i < length; ++i)
                    units.push_back(i == at ? other : static_cast<wchar_t>(L'!' + (i * 7) % 94));
                if (at + 1 < length && other == 0xD800)
                    units[at + 1] = wchar_t(0xDE00);   // a pair across the eight
                std::string le16;
                for (wchar_t unit : units) {
                    le16.push_back(static_cast<char>(unit & 0xFF));
                    le16.push_back(static_cast<char>(unit >> 8));
                }
                std::string bytes(UTF8_PER_UNIT * length + 1, '\0');
                char* const end = PutUtf8Le16(reinterpret_cast<const unsigned char*>(le16.data()), length, &bytes[0],
                                               TextForm::AsStored);
                bytes.resize(static_cast<std::size_t>(end - bytes.data()));
                EXPECT_EQ(bytes, Utf16ToUtf8(units)) << length << " " << at << " " << std::hex << other;
            }
        }
    }
}

// On a terminal a control character is shown as \xHH, from the wide units,
// the little-endian units and a name's bytes alike; everything else, tab
// and U+00A0 included, is written as stored.
TEST(Utf8, TheShownFormWritesControlCharactersInHex)
{
    const struct {
        std::wstring units;
        std::string shown;
    } cases[] = {
        {L"\x1B[1A\x1B[2KEvil\x1B[8m", "\\x1B[1A\\x1B[2KEvil\\x1B[8m"},
        {std::wstring{wchar_t(0), L'\t', wchar_t(0x1F), L' ', L'~'}, "\\x00\t\\x1F ~"},
        {L"\u007F\u0080\u009B\u009F\u00A0", "\\x7F\\x80\\x9B\\x9F\xC2\xA0"},
        {L"\r\n", "\\x0D\\x0A"},
        {L"\u65e5\u0800\u07FF", "\xE6\x97\xA5\xE0\xA0\x80\xDF\xBF"},   // continuation bytes 80 to 9F
        {std::wstring{wchar_t(0xFFFF), wchar_t(0xD800)}, "\xEF\xBF\xBF\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        Utf8Buffer wide, le16, name;
        wide.AppendUnits(c.units.data(), c.units.size(), TextForm::Shown);
        EXPECT_EQ(std::string(wide.Data(), wide.Size()), c.shown);
        std::string bytes;
        for (wchar_t unit : c.units) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
        le16.AppendLe16(reinterpret_cast<const unsigned char*>(bytes.data()), c.units.size(), TextForm::Shown);
        EXPECT_EQ(std::string(le16.Data(), le16.Size()), c.shown);
        // A name's bytes: the units' UTF-8.
        const std::string utf8 = Utf16ToUtf8(c.units);
        name.AppendBytes(utf8.data(), utf8.size(), TextForm::Shown);
        EXPECT_EQ(std::string(name.Data(), name.Size()), c.shown);
        Utf8Buffer stored;
        stored.AppendUnits(c.units.data(), c.units.size(), TextForm::AsStored);
        EXPECT_EQ(std::string(stored.Data(), stored.Size()), utf8);
    }
    // Bytes that are not UTF-8 stay as given (a lone C2, at the end too, FF),
    // but for a stray 0x80 to 0x9F, which an 8-bit terminal takes for a C1
    // control (0x9B: CSI), in its hex form; a sequence cut short is no
    // sequence, and a surrogate's three-byte form passes whole.
    struct { std::string bytes, shown; } const notUtf8[] = {
        {"\xC2\xC2\x9B\xFF\x9B\xC2", "\xC2\\x9B\xFF\\x9B\xC2"},
        {"raw\x9B" "2J", "raw\\x9B" "2J"},
        {"\xE6\x97\x9B", "\xE6\x97\x9B"},
        {"\xE6\x97", "\xE6\\x97"},
        {"\xED\xA0\x80", "\xED\xA0\x80"},
        {"\xA0\x85", "\xA0\\x85"},
    };
    for (const auto& c : notUtf8) {
        Utf8Buffer name;
        name.AppendBytes(c.bytes.data(), c.bytes.size(), TextForm::Shown);
        EXPECT_EQ(std::string(name.Data(), name.Size()), c.shown) << c.shown;
    }
}
