// The file facts on Linux: local date and time texts in the en-US form the
// Windows build prints, the header reads of an executable, and a type name
// for other files.
#include "bytes.h"
#include "stdafx.h"
#include "utf8.h"

#include <time.h>

std::wstring FormatFileTime(std::time_t seconds)
{
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr)
        return L" ";
    return FormatLongDateTime(CalendarTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_wday, local.tm_mday,
                                           local.tm_hour, local.tm_min, local.tm_sec});
}

void GetExecutableType(const PeByteSource& source, std::wstring& text)
{
    text.clear();
    unsigned char dosHeader[DOS_HEADER_READ];
    const std::size_t dosBytesRead = source.readAt(source.context, 0, dosHeader, sizeof dosHeader);
    const std::int64_t ntOffset = NtHeadersOffset(dosHeader, dosBytesRead);
    if (ntOffset < 0)
        return;
    unsigned char ntHeaders[NT_HEADERS_READ];
    const std::size_t ntBytesRead =
        ReadFully(source, static_cast<std::uint64_t>(ntOffset), ntHeaders, sizeof ntHeaders);
    DescribeExecutable(dosHeader, dosBytesRead, ntHeaders, ntBytesRead, text);
}

std::wstring GetShellFileType(const char* fileName)
{
    return UnknownFileTypeName(Utf8ToUtf16(fileName), L"/");
}
