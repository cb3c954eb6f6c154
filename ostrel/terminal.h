// The terminal rule, as ls has it on a terminal: text from outside (a
// file's version strings and keys, a file name) written to a terminal shows
// each control character as a backslash, x and two upper-case hex digits
// ("\x1B" for ESC), so that a file cannot move the cursor, erase lines or
// hide what follows on the user's screen. Into a file or a pipe every unit
// goes out exactly as stored: scripts compare bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// How outside text is written to a stream.
enum class TextForm {
    AsStored,   // a file or a pipe
    Shown,      // a terminal: control characters in their hex form
};

// U+0000 to U+001F but tab, U+007F, and U+0080 to U+009F (the C1 controls).
inline bool IsShownAsHex(std::uint32_t unit)
{
    return (unit < 0x20 && unit != '\t') || (unit >= 0x7F && unit <= 0x9F);
}

// The hex form of such a unit, HEX_FORM_SIZE characters at at; returns the end.
constexpr std::size_t HEX_FORM_SIZE = 4;
template <typename Char>
Char* PutHexForm(Char* at, std::uint32_t unit)
{
    static const char DIGITS[] = "0123456789ABCDEF";
    at[0] = '\\';
    at[1] = 'x';
    at[2] = static_cast<Char>(DIGITS[(unit >> 4) & 0xF]);
    at[3] = static_cast<Char>(DIGITS[unit & 0xF]);
    return at + HEX_FORM_SIZE;
}
