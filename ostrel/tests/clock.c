/* Test helper of test_local_times.py: the platform's wording of wall-clock
 * times, and the creation stamps that it reports (UTF-8, one per line):
 *   clock.exe text Y M D h m s [Y M D h m s ...]   the long date, a blank and the time of each
 *   clock.exe created FILE...                        each file's creation stamp in FILETIME ticks */
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <wchar.h>

int wmain(int argc, wchar_t **argv)
{
    _setmode(_fileno(stdout), _O_U8TEXT);
    if (argc > 1 && wcscmp(argv[1], L"text") == 0) {
        for (int i = 2; i + 6 <= argc; i += 6) {
            SYSTEMTIME when = {0};
            wchar_t date[256] = L"", clock[256] = L"";
            when.wYear = (WORD)_wtoi(argv[i]);
            when.wMonth = (WORD)_wtoi(argv[i + 1]);
            when.wDay = (WORD)_wtoi(argv[i + 2]);
            when.wHour = (WORD)_wtoi(argv[i + 3]);
            when.wMinute = (WORD)_wtoi(argv[i + 4]);
            when.wSecond = (WORD)_wtoi(argv[i + 5]);
            GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &when, NULL, date, 256);
            GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &when, NULL, clock, 256);
            wprintf(L"%ls %ls\n", date, clock);
        }
        return 0;
    }
    for (int i = 2; i < argc; ++i) {
        BY_HANDLE_FILE_INFORMATION facts;
        HANDLE file = CreateFileW(argv[i], FILE_GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &facts))
            return 2;
        CloseHandle(file);
        wprintf(L"%llu\n", ((unsigned long long)facts.ftCreationTime.dwHighDateTime << 32) |
                               facts.ftCreationTime.dwLowDateTime);
    }
    return 0;
}
