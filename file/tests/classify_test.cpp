#include "../classify.h"
#include "text_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

std::wstring Repeat(const std::wstring& text, std::size_t count)
{
    std::wstring all;
    for (std::size_t i = 0; i < count; ++i)
        all += text;
    return all;
}

std::vector<std::wstring> Chunks(const std::wstring& chunk, std::size_t count, const std::wstring& last = L"")
{
    std::vector<std::wstring> chunks(count, chunk);
    if (!last.empty())
        chunks.push_back(last);
    return chunks;
}

struct ChunkCase {
    const char* what;
    std::vector<std::wstring> chunks;  // as read, NULs kept; the read's terminating NUL is added
    ChunkVerdict verdict;              // of the last chunk; every earlier one asks for more
    std::size_t total;                 // the running total after the last chunk
    std::size_t capacity;
};

const std::wstring NUL(1, L'\0');
const std::wstring TEN = L"0123456789";

const ChunkCase CHUNK_CASES[] = {
    {"nothing before the NUL", {L""}, CHUNK_READ_MORE, 1, CHUNK_CAPACITY},
    {"white space and printables", {L"a\tb\fc\vd\re f\n"}, CHUNK_READ_MORE, 13, CHUNK_CAPACITY},
    {"an escape character", {L"colour \x1b[31mred\n"}, CHUNK_BINARY, 0, CHUNK_CAPACITY},
    {"control characters after the NUL", {L"ab" + NUL + L"\x1b\x01\n"}, CHUNK_READ_MORE, 3, CHUNK_CAPACITY},
    {"a NUL first hides everything", {NUL + L"\x1b\x80\n"}, CHUNK_READ_MORE, 1, CHUNK_CAPACITY},
    {"Latin-1 letters and signs", {L"D\xe9j\xe0 vu: \xc0\xff\xa0\xa9\xbf\n"}, CHUNK_READ_MORE, 16, CHUNK_CAPACITY},
    {"UTF-8 euro sign (E2 82 AC)", {L"price \xe2\x82\xac 5\n"}, CHUNK_BINARY, 0, CHUNK_CAPACITY},
    {"UTF-8 e-acute (C3 A9)", {L"caf\xc3\xa9\n"}, CHUNK_READ_MORE, 7, CHUNK_CAPACITY},
    {"next line U+0085", {L"one\x85two\n"}, CHUNK_BINARY, 0, CHUNK_CAPACITY},
    {"delete U+007F", {L"\x7f"}, CHUNK_BINARY, 0, CHUNK_CAPACITY},
    {"U+0080", {L"\x80"}, CHUNK_BINARY, 0, CHUNK_CAPACITY},
    {"U+009F", {L"\x9f"}, CHUNK_BINARY, 0, CHUNK_CAPACITY},
    {"backspace U+0008", {L"\x08"}, CHUNK_BINARY, 0, CHUNK_CAPACITY},
    {"shift out U+000E", {L"\x0e"}, CHUNK_BINARY, 0, CHUNK_CAPACITY},
    {"unit separator U+001F", {L"\x1f"}, CHUNK_BINARY, 0, CHUNK_CAPACITY},
    {"control last of a full read", {Repeat(L"a", 254) + L"\x01"}, CHUNK_BINARY, 0, CHUNK_CAPACITY},
    // UTF-16LE "Hello\nWorld\n": the byte-order mark and the first letter, then
    // one NUL-led chunk.
    {"UTF-16LE text",
     {L"\xff\xfeH" + NUL + L"e" + NUL + L"l" + NUL + L"l" + NUL + L"o" + NUL + L"\n",
      NUL + L"W" + NUL + L"o" + NUL + L"r" + NUL + L"l" + NUL + L"d" + NUL + L"\n"},
     CHUNK_READ_MORE, 5, CHUNK_CAPACITY},
    // One full read of 255 characters spends the budget by itself.
    {"a first line of 255 characters", {Repeat(L"a", 255)}, CHUNK_TEXT, 256, CHUNK_CAPACITY},
    {"254 then 255 characters: 509 examined", {Repeat(L"a", 254), Repeat(L"b", 255)}, CHUNK_TEXT, 511,
     CHUNK_CAPACITY},
    {"254 then 255 characters, the 509th a control",
     {Repeat(L"a", 254), Repeat(L"b", 254) + L"\x1b"}, CHUNK_BINARY, 255, CHUNK_CAPACITY},
    // Lines of 10 characters: 11 per chunk, 12 to the total, 22 chunks.
    {"22 lines of 10", Chunks(TEN + L"\n", 22), CHUNK_TEXT, 264, CHUNK_CAPACITY},
    {"21 lines of 10", Chunks(TEN + L"\n", 21), CHUNK_READ_MORE, 252, CHUNK_CAPACITY},
    {"a control ending line 22", Chunks(TEN + L"\n", 21, L"012345678\x01\n"), CHUNK_BINARY, 252,
     CHUNK_CAPACITY},
    {"a control starting line 22", Chunks(TEN + L"\n", 21, L"\x01" L"123456789\n"), CHUNK_BINARY, 252,
     CHUNK_CAPACITY},
    // Reads of NULs add one each.
    {"255 reads of NULs", Chunks(Repeat(NUL, 255), 255), CHUNK_READ_MORE, 255, CHUNK_CAPACITY},
    {"256 reads of NULs", Chunks(Repeat(NUL, 255), 256), CHUNK_TEXT, 256, CHUNK_CAPACITY},
    {"256th read starts with a control", Chunks(Repeat(NUL, 255), 255, L"\x01"), CHUNK_BINARY, 255,
     CHUNK_CAPACITY},
    // A buffer without a NUL: no character beyond the capacity is looked at.
    {"full buffer without a NUL", {L"abcd"}, CHUNK_READ_MORE, 5, 4},
    {"full buffer, control last", {L"abc\x01"}, CHUNK_BINARY, 0, 4},
};

// Runs every case through ExamineChunk with isText, each chunk in a buffer of
// exactly the case's capacity, filled past the terminator with control
// characters that must never be examined.
void RunChunkCases(TextCharacterTest isText)
{
    for (const ChunkCase& c : CHUNK_CASES) {
        std::size_t total = 0;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            const std::wstring& chunk = c.chunks[i];
            ASSERT_LE(chunk.size(), c.capacity) << c.what;
            std::vector<wchar_t> buffer(c.capacity, L'\x01');
            chunk.copy(buffer.data(), chunk.size());
            if (chunk.size() < c.capacity)
                buffer[chunk.size()] = L'\0';
            const bool last = i + 1 == c.chunks.size();
            const ChunkVerdict verdict = ExamineChunk(buffer.data(), c.capacity, total, isText);
            EXPECT_EQ(verdict, last ? c.verdict : CHUNK_READ_MORE) << c.what << ", chunk " << i + 1;
            if (verdict != CHUNK_READ_MORE)
                break;
        }
        EXPECT_EQ(total, c.total) << c.what;
    }
}

TEST(ExamineChunk, ByTheByteTable)
{
    RunChunkCases(IsTextByTable);
}

#ifdef _WIN32
// The classification the program passes, the runtime's iswctype in the
// default locale, is the byte table for every value a byte can read as.
TEST(IsTextCharacter, AgreesWithTheByteTableForEveryByteValue)
{
    for (unsigned value = 0; value < 256; ++value)
        EXPECT_EQ(IsTextCharacter(static_cast<wchar_t>(value)), IsTextByTable(static_cast<wchar_t>(value)))
            << "U+00" << std::hex << value;
}

TEST(ExamineChunk, ByTheRuntimeClassification)
{
    RunChunkCases(IsTextCharacter);
}
#endif

}  // namespace
