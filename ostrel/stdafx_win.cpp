// The platform side of the file facts: local date and time texts, the header
// reads of an executable, and the shell's type name; and where the program
// takes its libraries from.
#include "stdafx.h"

#include <shellapi.h>

void RestrictDllSearchToSystem32()
{
    // Looked up, not imported: a Windows 7 without the update that added it
    // still starts, and there the current folder at least leaves the search.
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
    const auto setDefaultDllDirectories =
        reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<LibraryFunction>(found));
    if (setDefaultDllDirectories == nullptr || !setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        SetDllDirectoryW(L"");
}

LibraryFunction SystemLibraryFunction(const wchar_t* library, const char* name)
{
    // The library stays loaded for the rest of the run. A Windows 7 without
    // the update knows no search flags: there the full path names the file.
    HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        wchar_t folder[MAX_PATH];
        const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        if (length > 0 && length < MAX_PATH)
            module = LoadLibraryW((std::wstring(folder, length) + L'\\' + library).c_str());
    }
    return reinterpret_cast<LibraryFunction>(module != nullptr ? GetProcAddress(module, name) : nullptr);
}

std::wstring FormatFileTime(const FILETIME& fileTime)
{
    // Results unchecked: a failed step leaves its zeroed buffer, so the text
    // is always complete (at worst a lone blank). The zone's offset is the one
    // in force at the stamp's own date, not today's.
    SYSTEMTIME utc = {};
    SYSTEMTIME split = {};
    wchar_t date[256] = {};
    wchar_t time[256] = {};
    FileTimeToSystemTime(&fileTime, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &split);
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &split, nullptr, date, 256);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &split, nullptr, time, 256);
    date[255] = L'\0';
    time[255] = L'\0';
    return std::wstring(date) + L' ' + time;
}

std::wstring GetExecutableType(HANDLE file)
{
    // A device or a pipe is never read: the read could wait for ever.
    if (file == nullptr || file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK)
        return std::wstring();
    unsigned char dosHeader[DOS_HEADER_READ];
    DWORD dosBytesRead = 0;
    if (!ReadFile(file, dosHeader, sizeof dosHeader, &dosBytesRead, nullptr))
        dosBytesRead = 0;
    const std::int64_t ntOffset = NtHeadersOffset(dosHeader, dosBytesRead);
    if (ntOffset < 0)
        return std::wstring();
    unsigned char ntHeaders[NT_HEADERS_READ];
    DWORD ntBytesRead = 0;
    if (SetFilePointer(file, static_cast<LONG>(ntOffset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !ReadFile(file, ntHeaders, sizeof ntHeaders, &ntBytesRead, nullptr))
        ntBytesRead = 0;
    return DescribeExecutable(dosHeader, dosBytesRead, ntHeaders, ntBytesRead);
}

std::wstring GetShellFileType(const wchar_t* fileName)
{
    using SHGetFileInfoWFunction = DWORD_PTR(WINAPI*)(LPCWSTR, DWORD, SHFILEINFOW*, UINT, UINT);
    // Looked up once, on the first file that needs it.
    static const auto getFileInfo =
        reinterpret_cast<SHGetFileInfoWFunction>(SystemLibraryFunction(L"shell32.dll", "SHGetFileInfoW"));
    SHFILEINFOW info = {};
    if (getFileInfo == nullptr || getFileInfo(fileName, 0, &info, sizeof info, SHGFI_TYPENAME) == 0)
        return L"Unknown file type";
    info.szTypeName[sizeof info.szTypeName / sizeof info.szTypeName[0] - 1] = L'\0';
    return info.szTypeName;
}
