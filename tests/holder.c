/* Holds a file open for writing from inside Wine (a Linux process's open
 * conflicts with no share mode), then runs a program and passes on its exit
 * status:
 *   holder.exe FILE SHAREMODE PROGRAM [ARG...]
 * 90: the file could not be opened; 91: the program could not be started;
 * 92: too few arguments. */
#include <windows.h>
#include <wchar.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc < 4)
        return 92;
    HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, (DWORD)_wtoi(argv[2]), NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 90;
    /* The program's command line: everything after the share mode, as given. */
    wchar_t *line = GetCommandLineW();
    for (int skipped = 0; skipped < 3; ++skipped) {
        int quoted = 0;
        while (*line && (quoted || *line != L' ')) {
            if (*line == L'"')
                quoted = !quoted;
            ++line;
        }
        while (*line == L' ')
            ++line;
    }
    STARTUPINFOW start = {0};
    start.cb = sizeof start;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &start, &process))
        return 91;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(file);
    return (int)status;
}
