// The floor of Ostrel's report, for bench/ostrel_system32.sh (built, never
// shipped): for each file named, every platform call that Ostrel's report
// makes, in the same order and with the same arguments, and nothing of
// Ostrel's own work (no guard, no walk of the version block, no size text).
// It writes lines of about the same length: the facts lines as Ostrel's,
// and for a version block as many characters as the block holds UTF-16
// characters, in lines of 48.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

std::wstring TimeText(const FILETIME& stamp)
{
    SYSTEMTIME utc = {};
    SYSTEMTIME split = {};
    wchar_t date[256] = {};
    wchar_t time[256] = {};
    FileTimeToSystemTime(&stamp, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &split);
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &split, nullptr, date, 256);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &split, nullptr, time, 256);
    return std::wstring(date) + L' ' + time;
}

std::uint16_t U16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t U32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(U16(p)) | (static_cast<std::uint32_t>(U16(p + 2)) << 16);
}

void Report(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, FILE_GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        fwprintf(stderr, L"\nFile not found: %s\n", path);
        return;
    }
    std::uint64_t size = 0;
    std::wstring created, modified, accessed;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(file, &info)) {
        size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        created = TimeText(info.ftCreationTime);
        accessed = TimeText(info.ftLastAccessTime);
        modified = TimeText(info.ftLastWriteTime);
    }
    // Only a disk file is read, as in the report.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return;
    }
    wchar_t fullPath[MAX_PATH];
    const DWORD length = GetFullPathNameW(path, MAX_PATH, fullPath, nullptr);
    DWORD blockSize = 0;
    std::unique_ptr<unsigned char[]> block;
    if (length != 0 && length < MAX_PATH) {
        DWORD handle = 0;
        blockSize = GetFileVersionInfoSizeW(fullPath, &handle);
        if (blockSize != 0) {
            block.reset(new (std::nothrow) unsigned char[blockSize]());
            if (!block || !GetFileVersionInfoW(fullPath, handle, blockSize, block.get()))
                blockSize = 0;
        }
    }
    unsigned char dos[64];
    unsigned char nt[264];
    DWORD dosRead = 0, ntRead = 0;
    ReadFile(file, dos, sizeof dos, &dosRead, nullptr);
    const bool mz = dosRead == sizeof dos && U16(dos) == 0x5A4D;
    if (mz && static_cast<std::int32_t>(U32(dos + 60)) >= 0) {
        SetFilePointer(file, static_cast<LONG>(U32(dos + 60)), nullptr, FILE_BEGIN);
        ReadFile(file, nt, sizeof nt, &ntRead, nullptr);
    }
    CloseHandle(file);
    const bool image = mz && ntRead >= 94 && U32(nt) == 0x00004550 && (U16(nt + 22) & 0x0002) != 0;
    const bool version = blockSize >= 92 && U16(block.get() + 2) != 0;

    wprintf(L"\n%ws Information for \"%ws\":\n\n", version ? L"Version" : L"File", path);
    if (image) {
        wprintf(L"  Type               : %ws\n", L"64-bit Windows GUI Program Extension");
    } else {
        SHFILEINFOW shell = {};
        SHGetFileInfoW(path, 0, &shell, sizeof shell, SHGFI_TYPENAME);
        wprintf(L"  Type               : %ws\n", shell.szTypeName);
    }
    wprintf(L"  Size               : %llu.0 KB (%llu bytes)\n\n", size >> 10, size);
    wprintf(L"  Created            : %ws\n", created.c_str());
    wprintf(L"  Modified           : %ws\n", modified.c_str());
    wprintf(L"  Accessed           : %ws\n\n", accessed.c_str());
    if (image && version) {
        wprintf(L"  File Version       : %u.%u.%u.%u\n", U16(block.get() + 50), U16(block.get() + 48),
                U16(block.get() + 54), U16(block.get() + 52));
        // As many characters as the block holds, in lines of 48 (a line
        // of Ostrel's string table is about as long).
        const std::size_t characters = std::min<std::size_t>(U16(block.get()), blockSize) / 2;
        static const wchar_t LINE[] = L"    ............................................\n";
        const std::size_t perLine = sizeof LINE / sizeof LINE[0] - 1;
        for (std::size_t written = 0; written < characters; written += perLine)
            wprintf(L"%ws", LINE);
    }
    fflush(stdout);   // the report flushes after each file
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    _setmode(_fileno(stdout), _O_U16TEXT);
    _setmode(_fileno(stderr), _O_U16TEXT);
    for (int i = 1; i < argc; ++i)
        Report(argv[i]);
    return 0;
}
