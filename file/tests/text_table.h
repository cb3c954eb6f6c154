// Test helper: the classification of the byte values as file.exe reads them,
// for the unit tests and the fuzz harness of the chunk decision.
#pragma once

// White space 0x09 to 0x0D, printable 0x20 to 0x7E and 0xA0 to 0xFF; every
// other value, U+0085 (next line) among them, is a control character.
inline bool IsTextByTable(wchar_t ch)
{
    return (ch >= 0x09 && ch <= 0x0D) || (ch >= 0x20 && ch <= 0x7E) || (ch >= 0xA0 && ch <= 0xFF);
}
