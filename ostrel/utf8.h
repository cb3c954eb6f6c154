// UTF-8 text of the wide strings the report is made of, for systems whose
// console and files speak UTF-8.
#pragma once

#include <string>

// The report's strings hold UTF-16 code units, one per wchar_t, as the
// version block stores them. A surrogate pair becomes one character; a lone
// surrogate, which UTF-8 cannot carry, becomes U+FFFD.
std::string Utf16ToUtf8(const std::wstring& units);
// The same, appended to out.
void AppendUtf8(const std::wstring& units, std::string& out);

// UTF-16 code units of UTF-8 bytes; a byte that does not start or continue
// a well-formed sequence becomes U+FFFD.
std::wstring Utf8ToUtf16(const std::string& bytes);
