// uptime: when the system started and how long ago, from WMI.
//   uptime [/n] [/b] [/d] [/u] [/v] [/?]
// Exit status 0 with the report, 1 for help or when the times cannot be had.
#include "upmain.h"
#include "uptime.h"

#include <windows.h>

namespace {

// The boot time and now, in UTC and local calendar records, each local one
// with the offset in force at its own time; FALSE at the first step that
// fails, with its last-error value.
BOOL GetReportTimes(ReportTimes* times)
{
    FILETIME bootUtc = {};
    if (!GetBootTime(&bootUtc) || !FileTimeToCalendars(bootUtc, &times->bootUtc, &times->bootLocal))
        return FALSE;
    // Read only after the query has finished.
    FILETIME nowUtc = {};
    GetSystemTimeAsFileTime(&nowUtc);
    return FileTimeToCalendars(nowUtc, &times->nowUtc, &times->nowLocal);
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned char flags = 0;
    if (!ParseCommandLine(argc, argv, &flags)) {
        PrintHelp(stderr);
        return 1;
    }
    ReportTimes times = {};
    if (!GetReportTimes(&times))
        return ReportFailure(stderr, GetLastError());

    char computerName[COMPUTER_NAME_LENGTH] = {};
    DWORD size = COMPUTER_NAME_LENGTH;
    const char* name =
        GetComputerNameExA(ComputerNamePhysicalNetBIOS, computerName, &size) ? computerName : "?";
    return PrintReport(stdout, stderr, flags, times, name);
}
