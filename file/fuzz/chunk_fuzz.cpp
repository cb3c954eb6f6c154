// Fuzz harness: ExamineChunk, the decision over one chunk of file.exe, with
// the byte-table classification, chunk after chunk as the program reads them.
// Each chunk is a heap buffer of exactly capacity wide characters, so that
// AddressSanitizer flags a look past it; the classifier sees the characters
// in order, and the verdict and running total must be what the characters
// before the first NUL give.
//
// Input: byte 0 + 1 is the capacity (1 to 256), byte 1 the running total
// before the first chunk (below the budget, as the caller guarantees), byte 2
// the filler of the last chunk past the input's characters; then 16-bit
// characters, little-endian, capacity of them to a chunk.
#include "../classify.h"
#include "../tests/text_table.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// The chunk being examined and how many of its characters the classifier saw.
const wchar_t* examinedChunk = nullptr;
std::size_t examinedCount = 0;

bool IsTextInOrder(wchar_t ch)
{
    FUZZ_CHECK(ch == examinedChunk[examinedCount], "character %zu examined out of order", examinedCount);
    ++examinedCount;
    return IsTextByTable(ch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::size_t capacity = data[0] + 1u;
    std::size_t total = data[1];
    const wchar_t filler = data[2];
    data += 3;
    size -= 3;
    const std::size_t characters = size / 2;

    std::size_t next = 0;   // the input's next character
    do {
        std::unique_ptr<wchar_t[]> chunk(new wchar_t[capacity]);
        for (std::size_t i = 0; i < capacity; ++i, ++next)
            chunk[i] = next < characters ? static_cast<wchar_t>(data[2 * next] | (data[2 * next + 1] << 8)) : filler;

        std::size_t nul = 0;
        while (nul < capacity && chunk[nul] != L'\0')
            ++nul;
        std::size_t rejected = 0;
        while (rejected < nul && IsTextByTable(chunk[rejected]))
            ++rejected;

        const std::size_t before = total;
        examinedChunk = chunk.get();
        examinedCount = 0;
        const ChunkVerdict verdict = ExamineChunk(chunk.get(), capacity, total, IsTextInOrder);
        if (rejected < nul) {
            FUZZ_CHECK(verdict == CHUNK_BINARY, "verdict %d with a control character at %zu before the NUL at %zu",
                       verdict, rejected, nul);
            FUZZ_CHECK(examinedCount == rejected + 1, "%zu characters examined, the first control is at %zu",
                       examinedCount, rejected);
            FUZZ_CHECK(total == before, "the total moved from %zu to %zu on a binary chunk", before, total);
            return 0;
        }
        FUZZ_CHECK(examinedCount == nul, "%zu characters examined, %zu before the NUL", examinedCount, nul);
        FUZZ_CHECK(total == before + nul + 1, "the total went from %zu to %zu over %zu characters", before, total,
                   nul);
        FUZZ_CHECK(verdict == (total >= EXAMINE_BUDGET ? CHUNK_TEXT : CHUNK_READ_MORE), "verdict %d at total %zu",
                   verdict, total);
        if (verdict != CHUNK_READ_MORE)
            return 0;
    } while (next < characters);
    return 0;
}
