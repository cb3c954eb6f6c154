// file: the decision over one chunk of characters read from the file.
#pragma once

#include <cstddef>

// --- Pure logic (classify.cpp) ---

// The read buffer, in wide characters: each read stores at most 255 and a NUL.
constexpr std::size_t CHUNK_CAPACITY = 256;
// Reading stops once the examined characters, plus one per chunk, reach this.
constexpr std::size_t EXAMINE_BUDGET = 256;

// True when a character counts as text: printable or white space in the
// platform's wide-character classification.
typedef bool (*TextCharacterTest)(wchar_t ch);

enum ChunkVerdict {
    CHUNK_BINARY,     // an examined character is neither printable nor white space
    CHUNK_READ_MORE,  // all text so far and budget left: read the next chunk
    CHUNK_TEXT,       // all text and the budget is spent: the file is text
};

// Examines the characters of chunk before its first NUL (all capacity of them
// when it has none), in order, stopping at the first that isText rejects.
// When none is rejected, adds their count plus one to examinedTotal, which the
// caller starts at 0 and which is below EXAMINE_BUDGET on entry.
ChunkVerdict ExamineChunk(const wchar_t* chunk, std::size_t capacity, std::size_t& examinedTotal,
                          TextCharacterTest isText);

// --- Platform operation (classify_win.cpp) ---
#ifdef _WIN32

// The runtime's iswctype: the print class (blank, punctuation, alphabetic,
// digit) or the space class, in the program's (default) locale.
bool IsTextCharacter(wchar_t ch);

#endif
