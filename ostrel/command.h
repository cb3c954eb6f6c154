// Ostrel's command line, the same for every build: the help banner and
// switches, the exit statuses and the walk of the arguments. Each entry
// (Ostrel.cpp, Ostrel_linux.cpp) does its own output.
#pragma once

inline constexpr wchar_t BANNER[] =
    L"\nBrevant -- version 2.1.0\n"
    L"Copyright (C) 2026 Brevant. Reports the version resources of Windows files.\n"
    L"\nFormat:\n\n   Ostrel    [filename [...]]\n\n"
    L"Where filename is the name of an executable file (.EXE, .DLL, etc).\n\n";

// The exit statuses.
constexpr int STATUS_REPORTED = 0;      // every file named was reported
constexpr int STATUS_HELP = 1;          // the banner, for a help switch or no argument at all
constexpr int STATUS_NOT_FOUND = 2;     // a file could not be opened
constexpr int STATUS_OUTPUT_LOST = 3;   // standard output could not take a report: the run ends there

// Exactly "/?", "-?" or "--help", folding only ASCII letters; Char is the
// argument's character type (wide on Windows, bytes elsewhere).
template <typename Char>
bool IsHelpSwitch(const Char* arg)
{
    static const char* const SWITCHES[] = {"/?", "-?", "--help"};
    for (const char* expected : SWITCHES) {
        const Char* a = arg;
        const char* e = expected;
        for (; *a != 0 && *e != 0; ++a, ++e) {
            const Char folded = (*a >= 'A' && *a <= 'Z') ? static_cast<Char>(*a - 'A' + 'a') : *a;
            if (folded != static_cast<Char>(*e))
                break;
        }
        if (*a == 0 && *e == 0)
            return true;
    }
    return false;
}

// The arguments in order: the banner for a help switch (or for none at
// all), else the file's report, or its not-found line where it could not
// be opened. The last help switch or unopened file decides the status.
// entry has Banner(), Report(name), false where the file could not be
// opened, and NotFound(name); a write that fails ends the run in Report.
template <typename Char, typename Entry>
int RunCommandLine(int argc, Char* const* argv, Entry& entry)
{
    if (argc < 2) {
        entry.Banner();
        return STATUS_HELP;
    }
    int status = STATUS_REPORTED;
    for (int i = 1; i < argc; ++i) {
        if (IsHelpSwitch(argv[i])) {
            entry.Banner();
            status = STATUS_HELP;
        } else if (!entry.Report(argv[i])) {
            entry.NotFound(argv[i]);
            status = STATUS_NOT_FOUND;
        }
    }
    return status;
}
