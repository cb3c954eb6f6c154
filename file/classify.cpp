// file: the per-character rule and the examination budget over one chunk.
#include "classify.h"

ChunkVerdict ExamineChunk(const wchar_t* chunk, std::size_t capacity, std::size_t& examinedTotal,
                          TextCharacterTest isText)
{
    std::size_t examined = 0;
    for (; examined < capacity && chunk[examined] != L'\0'; ++examined) {
        if (!isText(chunk[examined]))
            return CHUNK_BINARY;
    }
    examinedTotal += examined + 1;
    return examinedTotal >= EXAMINE_BUDGET ? CHUNK_TEXT : CHUNK_READ_MORE;
}
