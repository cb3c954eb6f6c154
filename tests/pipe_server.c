/* A named pipe whose server never writes, for the tests of programs that are
 * given its name. Makes a few instances of the pipe, runs a program while
 * they stand, and passes on its exit status:
 *   pipe_server.exe SECONDS \\.\pipe\NAME PROGRAM [ARG...]
 * A program that has not ended within SECONDS is ended, with status 124 (it
 * would otherwise outlive the test, holding its output open). 90: the pipe
 * could not be made; 91: the program could not be started. */
#include <windows.h>
#include <wchar.h>

#include "child_command.h"

int wmain(int argc, wchar_t **argv)
{
    if (argc < 4)
        return 92;
    HANDLE instances[4];
    for (int i = 0; i < 4; ++i) {
        instances[i] = CreateNamedPipeW(argv[2], PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                        PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, NULL);
        if (instances[i] == INVALID_HANDLE_VALUE)
            return 90;
    }
    /* The program's command line: everything after the pipe's name. */
    PROCESS_INFORMATION process;
    if (!start_program(command_after_words(3), &process))
        return 91;
    DWORD status = 124;
    if (WaitForSingleObject(process.hProcess, (DWORD)_wtoi(argv[1]) * 1000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &status);
    else
        TerminateProcess(process.hProcess, 124);
    return (int)status;
}
