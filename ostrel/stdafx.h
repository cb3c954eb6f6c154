// File facts of Ostrel's report: size, time stamps and type texts.
#pragma once

#include "pe.h"

#include <cstddef>
#include <cstdint>
#include <string>

// --- Pure logic (stdafx.cpp) ---

// "%3.1f %cB (%I64d bytes)" as the platform runtime prints it: K, M, G or T by
// strict bounds, the quotient rounded to one decimal with an exact half away
// from zero, the exact count after it.
std::wstring FormatFileSize(std::uint64_t byteCount);
// The same text in place of what text held: a text kept from one file to the
// next reuses its memory.
void FormatFileSize(std::uint64_t byteCount, std::wstring& text);

// The two header reads of GetExecutableType: the DOS header, and the NT
// headers in their 64-bit layout.
constexpr std::size_t DOS_HEADER_READ = pe::DOS_HEADER_SIZE;
constexpr std::size_t NT_HEADERS_READ = pe::NT_HEADERS_SIZE;
// Bytes of the NT headers needed for a verdict: up to and including Subsystem.
constexpr std::size_t NT_HEADERS_NEEDED = pe::SUBSYSTEM_FIELD + 2;

// The NT headers offset of a full 64-byte DOS header that starts with "MZ",
// or -1 when there is none to follow (short read, no "MZ", negative offset).
std::int64_t NtHeadersOffset(const unsigned char* dosHeader, std::size_t bytesRead);

// "%s-bit%s%s" from the bytes of the two reads, e.g. "64-bit Console
// Application", or empty when they do not show an executable image. Judges
// only bytes actually read.
std::wstring DescribeExecutable(const unsigned char* dosHeader, std::size_t dosBytesRead,
                                const unsigned char* ntHeaders, std::size_t ntBytesRead);
// The same text in place of what text held.
void DescribeExecutable(const unsigned char* dosHeader, std::size_t dosBytesRead, const unsigned char* ntHeaders,
                        std::size_t ntBytesRead, std::wstring& text);

// A local calendar time, as the platform's SYSTEMTIME holds it.
struct CalendarTime {
    int year;
    int month;       // 1 to 12
    int dayOfWeek;   // 0 (Sunday) to 6
    int day;
    int hour;
    int minute;
    int second;
};

// The English (United States) long date and default time, a blank between:
// "Thursday, December 24, 2026 11:48:44 AM".
std::wstring FormatLongDateTime(const CalendarTime& time);

// The type name the Windows shell gives a file of a type it does not know:
// the extension of the name's last component in capitals and " File"
// ("NLS File"), or "File" when it has none. separators are the characters
// that end a folder's name.
std::wstring UnknownFileTypeName(const std::wstring& fileName, const wchar_t* separators);

// --- Platform operations (stdafx_win.cpp, stdafx_linux.cpp) ---
#ifdef _WIN32
#include <windows.h>

// The local long date, a blank, and the local time, in the user's formats,
// with the zone's offset at that date.
std::wstring FormatFileTime(const FILETIME& fileTime);
// DescribeExecutable over the file's first bytes; the handle is at offset 0.
// Empty for a handle that is no disk file, which it does not read.
std::wstring GetExecutableType(HANDLE file);
// The shell's type name of the file, or "Unknown file type".
std::wstring GetShellFileType(const wchar_t* fileName);
// Takes the program's own folder and the current folder out of the library
// search of the whole run, the system's own loads by name included: only
// System32's libraries load. The first call of the entry point; with GCC
// also the first constructor of all, 101 (the attribute holds only on the
// first declaration): the stack protector's guard is seeded in the next one
// (stackguard.c), through a function looked up by name.
#ifdef __GNUC__
__attribute__((constructor(101)))
#endif
void RestrictDllSearchToSystem32();
// The function name of the System32 library, or null when either is missing;
// cast to the function's own type.
using LibraryFunction = void (*)();
LibraryFunction SystemLibraryFunction(const wchar_t* library, const char* name);
#else
#include <ctime>

struct PeByteSource;

// FormatLongDateTime of a time in the local zone (TZ), with the offset in
// force at that time; whatever the locale.
std::wstring FormatFileTime(std::time_t seconds);
// DescribeExecutable over the first bytes of the file that source reads, in
// place of what text held.
void GetExecutableType(const PeByteSource& source, std::wstring& text);
// UnknownFileTypeName of the name: this system has no registry of types.
std::wstring GetShellFileType(const char* fileName);
#endif
