/* For the test tools that run a program named on their own command line. */
#ifndef CHILD_COMMAND_H
#define CHILD_COMMAND_H

#include <windows.h>

/* This process's command line after its first WORDS words, as given (quotes
 * kept), so the program receives its arguments untouched. */
static wchar_t *command_after_words(int words)
{
    wchar_t *line = GetCommandLineW();
    for (int skipped = 0; skipped < words; ++skipped) {
        int quoted = 0;
        while (*line && (quoted || *line != L' ')) {
            if (*line == L'"')
                quoted = !quoted;
            ++line;
        }
        while (*line == L' ')
            ++line;
    }
    return line;
}

/* Starts LINE with this process's handles inherited. */
static BOOL start_program(wchar_t *line, PROCESS_INFORMATION *process)
{
    STARTUPINFOW start = {0};
    start.cb = sizeof start;
    return CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &start, process);
}

#endif
