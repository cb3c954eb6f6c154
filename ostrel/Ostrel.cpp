// Ostrel: for each file named, a report of its type, size and time stamps
// and, for an executable image with a version block, its file version and
// every string of every string table, in block order. Exit status 0; 1 after
// a help switch; 2 when a file could not be opened (the last such argument
// decides); 3 when standard output could not take a report.
#include "COstrel.h"
#include "banner.h"
#include "report.h"
#include "stdafx.h"

#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

namespace {

// Standard output could not take a report: the status Ostrel ends with.
const int STATUS_OUTPUT_LOST = 3;

// A report that cannot be written is lost whole, and a script must not read
// success: the first failed write ends the program at once, without the
// runtime's flush at exit, so that nothing more is written to either stream.
void EndIfOutputLost(bool failed)
{
    if (failed || ferror(stdout))
        _exit(STATUS_OUTPUT_LOST);
}

// One formatted write of a report to standard output.
void Print(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = vfwprintf(stdout, format, args);
    va_end(args);
    EndIfOutputLost(written < 0);
}

// Reports one file; 0 when it was opened and reported, 2 when it could not be opened.
int ReportFile(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, FILE_GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        fwprintf(stderr, L"\nFile not found: %s\n", path);
        return 2;
    }
    ReportFacts facts;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(file, &info)) {
        facts.size = FormatFileSize((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
        facts.created = FormatFileTime(info.ftCreationTime);
        facts.accessed = FormatFileTime(info.ftLastAccessTime);
        facts.modified = FormatFileTime(info.ftLastWriteTime);
    }
    // Only a disk file is read. A device or a pipe (NUL, COM1, CON, a named
    // pipe) can keep a read waiting for ever, the version functions' too: it
    // is reported from what the handle gave, with neither version block nor
    // executable type.
    COstrel record;
    if (GetFileType(file) == FILE_TYPE_DISK) {
        record = COstrel(path, file);
        facts.executableType = GetExecutableType(file);
    } else {
        record.fileName = path;
    }
    CloseHandle(file);
    if (facts.executableType.empty())
        facts.shellType = GetShellFileType(path);

    std::wstring head, body;
    AppendReportHead(record, head);
    AppendReportBody(record, facts, body);
    Print(L"%ws%ws%ws", head.c_str(), record.fileName.c_str(), body.c_str());
    // Out now, so that a lost report ends the run before the next argument.
    EndIfOutputLost(fflush(stdout) != 0);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    RestrictDllSearchToSystem32();
    _setmode(_fileno(stdout), _O_U16TEXT);
    _setmode(_fileno(stderr), _O_U16TEXT);
    if (argc < 2) {
        fwprintf(stderr, L"%ws", BANNER);
        return 1;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (IsHelpSwitch(argv[i])) {
            fwprintf(stderr, L"%ws", BANNER);
            status = 1;
        } else {
            const int result = ReportFile(argv[i]);
            if (result != 0)
                status = result;
        }
    }
    return status;
}
