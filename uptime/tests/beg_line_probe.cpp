// uptime's Beg line for boot times given on the command line, each a UTC
// FILETIME tick count in decimal: the conversion and the line of the report,
// without the WMI query. Exit status 1 at the first time that cannot be shown.
#include "../upmain.h"
#include "../uptime.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const unsigned long long ticks = std::strtoull(argv[i], nullptr, 10);
        const FILETIME bootUtc = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        SYSTEMTIME utc = {};
        SYSTEMTIME local = {};
        if (!FileTimeToCalendars(bootUtc, &utc, &local))
            return ReportFailure(stderr, GetLastError());
        PrintTimeLine(stdout, "Beg", local);
    }
    return 0;
}
