// The boot time query: WMI's LastBootUpTime of Win32_OperatingSystem, a CIM
// datetime text, turned into a FILETIME in UTC.
#pragma once

#include "wintypes.h"

#include <cstddef>

// Wide characters of the boot time text buffer, its terminator included.
constexpr std::size_t BOOT_TIME_TEXT_LENGTH = 32;

// --- Pure logic (uptime.cpp) ---

// The fields of a CIM datetime text "yyyymmddHHMMSS.uuuuuu+UUU", read by
// position: a local wall-clock time, its microseconds and its offset from UTC.
struct CimDateTime {
    SYSTEMTIME localTime;  // wDayOfWeek and wMilliseconds stay 0
    int microseconds;
    int offsetMinutes;
};

// Reads the first 25 characters of text (fewer when it ends sooner) field by
// field, each as the runtime's _wtoi would: blanks skipped, an optional sign,
// digits up to the first non-digit, 0 without any. A missing field is 0.
void ParseCimDateTime(const wchar_t* text, CimDateTime* fields);

// The UTC time of a CIM datetime text: its wall-clock fields converted with
// SystemTimeToFileTime, plus the microseconds, minus the offset. FALSE with
// the conversion's last-error value when the fields are not a valid date and time.
BOOL CimDateTimeToFileTime(const wchar_t* text, FILETIME* utcTime);

// Copies at most bufferLength - 1 of the valueLength characters of value into
// buffer and terminates it. value may be null when valueLength is 0.
void CopyBootTimeText(wchar_t* buffer, std::size_t bufferLength, const wchar_t* value, std::size_t valueLength);

// The last-error value that names a failed COM step: the Win32 code that a
// FACILITY_WIN32 result carries, else the result itself; never 0 for a failure.
DWORD LastErrorFromHResult(HRESULT result);

// --- Platform operations (uptime_win.cpp) ---
#ifdef _WIN32

// COM on this thread in the multithreaded apartment, with process-wide
// security set; FALSE (COM not initialized) with the failing step's error.
BOOL InitializeCom();

// The first object's text property of a WQL query in root\cimv2, copied into
// buffer (BOOT_TIME_TEXT_LENGTH characters, cut and terminated). FALSE with
// the failing step's error, ERROR_NOT_FOUND when the query gives no object,
// ERROR_INVALID_DATA when the property is not a string. COM is initialized
// and uninitialized inside; the last-error value survives the clean-up.
BOOL QueryPropertyText(const wchar_t* query, const wchar_t* property, wchar_t* buffer);

// QueryPropertyText of LastBootUpTime from Win32_OperatingSystem.
BOOL QueryLastBootUpTime(wchar_t* buffer);

// The system's boot time in UTC; FALSE with the reason in the last-error value.
BOOL GetBootTime(FILETIME* bootTime);

// The calendar records of a UTC time: in UTC, and in local time with the
// zone's offset in force at that time (not today's), by this year's daylight
// saving rule. FALSE with the failed conversion's last-error value.
BOOL FileTimeToCalendars(const FILETIME& utcTime, SYSTEMTIME* utcCalendar, SYSTEMTIME* localCalendar);

#endif
