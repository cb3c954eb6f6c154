/* Test helper of test_ostrel.py: the platform's own texts for each file named,
 * so that none of its wording is written into the tests. For each path: the
 * shell's type name, then the creation, last write and last access times as
 * local long date, a blank and the local time, one per line (UTF-8). */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>

#include "put_line.h"

static void put_time(const FILETIME *utc)
{
    SYSTEMTIME split_utc = {0}, split = {0};
    wchar_t date[256] = L"", clock[256] = L"", text[520];
    FileTimeToSystemTime(utc, &split_utc);
    SystemTimeToTzSpecificLocalTime(NULL, &split_utc, &split);
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &split, NULL, date, 256);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &split, NULL, clock, 256);
    swprintf(text, 520, L"%ls %ls", date, clock);
    put(text);
}

int wmain(int argc, wchar_t **argv)
{
    for (int i = 1; i < argc; ++i) {
        SHFILEINFOW info = {0};
        BY_HANDLE_FILE_INFORMATION facts;
        HANDLE file;
        if (SHGetFileInfoW(argv[i], 0, &info, sizeof info, SHGFI_TYPENAME) == 0)
            put(L"Unknown file type");
        else
            put(info.szTypeName);
        file = CreateFileW(argv[i], FILE_GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &facts))
            return 2;
        CloseHandle(file);
        put_time(&facts.ftCreationTime);
        put_time(&facts.ftLastWriteTime);
        put_time(&facts.ftLastAccessTime);
    }
    return 0;
}
