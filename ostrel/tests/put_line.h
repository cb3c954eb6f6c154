/* Shared by the test helpers: one line of text to standard output, in UTF-8
 * with a bare LF. */
#ifndef OSTREL_TESTS_PUT_LINE_H
#define OSTREL_TESTS_PUT_LINE_H

#include <windows.h>

static void put(const wchar_t *text)
{
    char buffer[2048];
    DWORD written;
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
    if (n > 1)
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), buffer, n - 1, &written, NULL);
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "\n", 1, &written, NULL);
}

#endif
