// The platform's time records, result types and last-error value as uptime's
// pure logic uses them. A Windows build takes the real ones from <windows.h>;
// a native build (the unit tests) gets records of the same shapes and portable
// equivalents of the few calls, from wintypes_native.cpp.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdint>

typedef int BOOL;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef std::int32_t HRESULT;

#define TRUE 1
#define FALSE 0

#define ERROR_SUCCESS 0u
#define ERROR_INVALID_DATA 13u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_BAD_ARGUMENTS 160u
#define ERROR_NOT_FOUND 1168u
#define FACILITY_WIN32 7

// 100-nanosecond ticks since 1601-01-01 00:00:00, low half first.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// Same contract as the platform's: years 1601 to 30827, every field in its
// range (wDayOfWeek ignored), else FALSE with ERROR_INVALID_PARAMETER.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// -1, 0 or 1 as the first value lies before, at or after the second.
LONG CompareFileTime(const FILETIME* first, const FILETIME* second);
// The calling thread's last-error value.
DWORD GetLastError();
void SetLastError(DWORD error);
#endif
