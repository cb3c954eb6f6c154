/* units_launcher.exe PROGRAM HEX...: runs PROGRAM with each argument given
 * as its UTF-16 units in hex, four digits a unit, so that any unit reaches
 * it whole, a lone surrogate too (Wine makes a Unix argument's bytes that
 * are not UTF-8 into U+FFFD each); the standard handles are inherited. Its
 * exit code is PROGRAM's, 120 when PROGRAM could not be started. Built by
 * test_crosscheck.py. */
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

static wchar_t line[32768];

int wmain(int argc, wchar_t **argv)
{
    size_t at = 0;
    if (argc < 2 || wcslen(argv[1]) + 3 > sizeof line / sizeof line[0])
        return 120;
    line[at++] = L'"';
    for (const wchar_t *c = argv[1]; *c; ++c)
        line[at++] = *c;
    line[at++] = L'"';
    for (int i = 2; i < argc; ++i) {
        if (at + wcslen(argv[i]) / 4 + 4 > sizeof line / sizeof line[0])
            return 120;
        line[at++] = L' ';
        line[at++] = L'"';
        for (const wchar_t *hex = argv[i]; wcslen(hex) >= 4; hex += 4) {
            const wchar_t digits[5] = {hex[0], hex[1], hex[2], hex[3], 0};
            line[at++] = (wchar_t)wcstoul(digits, NULL, 16);
        }
        line[at++] = L'"';
    }
    line[at] = 0;
    STARTUPINFOW start = {0};
    PROCESS_INFORMATION process;
    start.cb = sizeof start;
    if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &start, &process))
        return 120;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 121;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)code;
}
