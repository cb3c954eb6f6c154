// uptime: when the system started and how long ago, from WMI.
//   uptime [/n] [/b] [/d] [/u] [/v] [/?]
// Exit status 0 with the report, 1 for help or when the times cannot be had.
#include "upmain.h"
#include "uptime.h"

#include <windows.h>

namespace {

// Only System32's libraries load from here on, the system's own loads by
// name included: none that lies beside the program or in the current folder.
// Looked up, not imported, so that a Windows 7 without the update that added
// it still starts; there the current folder at least leaves the search.
// With GCC also the first constructor of all (101), before anything of the
// program's can load a library: the stack protector's guard is seeded in the
// next one (stackguard.c), through a function looked up by name.
#ifdef __GNUC__
__attribute__((constructor(101)))
#endif
void RestrictDllSearchToSystem32()
{
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
    const auto setDefaultDllDirectories =
        reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void (*)()>(found));
    if (setDefaultDllDirectories == nullptr || !setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        SetDllDirectoryW(L"");
}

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
    RestrictDllSearchToSystem32();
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
