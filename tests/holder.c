/* Holds a file open for writing from inside Wine (a Linux process's open
 * conflicts with no share mode), then runs a program and passes on its exit
 * status:
 *   holder.exe FILE SHAREMODE PROGRAM [ARG...]
 * 90: the file could not be opened; 91: the program could not be started;
 * 92: too few arguments. */
#include <windows.h>
#include <wchar.h>

#include "child_command.h"

int wmain(int argc, wchar_t **argv)
{
    if (argc < 4)
        return 92;
    HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, (DWORD)_wtoi(argv[2]), NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 90;
    /* The program's command line: everything after the share mode. */
    PROCESS_INFORMATION process;
    if (!start_program(command_after_words(3), &process))
        return 91;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(file);
    return (int)status;
}
