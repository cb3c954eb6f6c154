// UTF-8 text of the wide strings the report is made of, for systems whose
// console and files speak UTF-8.
#pragma once

#include "terminal.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// The report's strings hold UTF-16 code units, one per wchar_t, as the
// version block stores them. A surrogate pair becomes one character; a lone
// surrogate, which UTF-8 cannot carry, becomes U+FFFD.
std::string Utf16ToUtf8(const std::wstring& units);
// The same, appended to out.
void AppendUtf8(const std::wstring& units, std::string& out);
// The same, written at out, which has room for UTF8_PER_UNIT bytes a unit
// (a unit makes at most 3 bytes, a pair 4, the hex form 4); in the shown
// form a control character is written in its hex form. Returns the end of
// what it wrote.
constexpr std::size_t UTF8_PER_UNIT = 4;
char* PutUtf8(const wchar_t* units, std::size_t count, char* out, TextForm form);
// The same of count little-endian units at units (a version block's text).
char* PutUtf8Le16(const unsigned char* units, std::size_t count, char* out, TextForm form);

// UTF-8 bytes appended in place: the buffer only grows, so it serves from
// one report to the next without allocating or clearing memory.
class Utf8Buffer {
public:
    void Append(const char* bytes, std::size_t size);
    // A literal, copied without a call.
    template <std::size_t N>
    void Append(const char (&literal)[N])
    {
        if (bytes_.size() - used_ < N)
            Room(N);
        std::memcpy(bytes_.data() + used_, literal, N - 1);
        used_ += N - 1;
    }
    // Bytes from outside, taken for UTF-8 (a file name on Linux): as they
    // are, but in the shown form a control character (one byte, or C2 and
    // 80 to 9F) in its hex form.
    void AppendBytes(const char* bytes, std::size_t size, TextForm form);
    void AppendUnits(const wchar_t* units, std::size_t count, TextForm form);
    void AppendLe16(const unsigned char* units, std::size_t count, TextForm form);
    // Room for at most most bytes at the end, to be written in place; Keep
    // then keeps them up to end, which lies in that room.
    char* Extend(std::size_t most) { return Room(most); }
    void Keep(const char* end) { used_ = static_cast<std::size_t>(end - bytes_.data()); }
    // Room for size bytes, taken at once.
    void Reserve(std::size_t size) { bytes_.reserve(size); }
    const char* Data() const { return bytes_.data(); }
    std::size_t Size() const { return used_; }
    void Clear() { used_ = 0; }

private:
    char* Room(std::size_t more);
    std::vector<char> bytes_;
    std::size_t used_ = 0;
};

// UTF-16 code units of UTF-8 bytes; a byte that does not start or continue
// a well-formed sequence becomes U+FFFD.
std::wstring Utf8ToUtf16(const std::string& bytes);
