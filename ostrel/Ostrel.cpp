// Ostrel: for each file named, a report of its type, size and time stamps
// and, for an executable image with a version block, its file version and
// every string of every string table, in block order.
#include "COstrel.h"
#include "banner.h"
#include "stdafx.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

namespace {

// Reports one file; 0 when it was opened and reported, 2 when it could not be opened.
int ReportFile(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, FILE_GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        fwprintf(stderr, L"\nFile not found: %s\n", path);
        return 2;
    }
    std::wstring size, created, modified, accessed;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(file, &info)) {
        size = FormatFileSize((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
        created = FormatFileTime(info.ftCreationTime);
        accessed = FormatFileTime(info.ftLastAccessTime);
        modified = FormatFileTime(info.ftLastWriteTime);
    }
    const COstrel record(path, file);
    const std::wstring executableType = GetExecutableType(file);
    CloseHandle(file);

    wprintf(L"\n%ws Information for \"%ws\":\n\n", record.fileVersion.empty() ? L"File" : L"Version",
            record.fileName.c_str());
    wprintf(L"  Type               : %ws\n",
            executableType.empty() ? GetShellFileType(path).c_str() : executableType.c_str());
    wprintf(L"  Size               : %ws\n\n", size.c_str());
    wprintf(L"  Created            : %ws\n", created.c_str());
    wprintf(L"  Modified           : %ws\n", modified.c_str());
    wprintf(L"  Accessed           : %ws\n\n", accessed.c_str());
    if (!executableType.empty() && !record.fileVersion.empty()) {
        wprintf(L"  File Version       : %ws\n", record.fileVersion.c_str());
        for (const auto& table : record.stringTables) {
            wprintf(L"  String Table       : %ws\n\n", table.first.c_str());
            for (const auto& pair : table.second.strings)
                wprintf(L"    %-16ws : %ws\n", pair.first.c_str(), pair.second.c_str());
        }
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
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
