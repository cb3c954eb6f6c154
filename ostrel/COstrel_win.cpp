// COstrel's constructor: fetches the version block of a file with the
// platform's version functions; the walk itself is in COstrel.cpp.
#include "COstrel.h"
#include "peview.h"
#include "stdafx.h"
#include "verpath.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace {

// Reads of the open file at given offsets: a seek and a plain read, since
// on this platform a read with an offset of its own (OVERLAPPED) on a
// synchronous handle costs ten times as much.
std::size_t ReadHandleAt(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD read = 0;
    const DWORD request = static_cast<DWORD>(std::min<std::size_t>(size, 0x7FFFFFFF));
    if (offset > 0x7FFFFFFFFFFFFFFFull || !SetFilePointerEx(static_cast<HANDLE>(context), at, nullptr, FILE_BEGIN) ||
        !ReadFile(static_cast<HANDLE>(context), buffer, request, &read, nullptr))
        return 0;
    return read;
}

}  // namespace

// The version functions find the version resource of an image in the image
// as the loader maps it and copy it without a check: a data entry or data
// that lies outside the mapped view makes them read unmapped memory, and the
// program would die of it. The same lookup is made here through the file,
// every read bounded. A file the loader will not map is read by the version
// functions from the file itself, with bounds: it passes. The file position
// is put back at the start, where the header reads of the report begin.
bool VersionResourceIsReadable(void* file)
{
    LARGE_INTEGER size;
    if (file == nullptr || file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size) || size.QuadPart < 0)
        return true;
    PeReadOnce reader;
    reader.Start(PeByteSource{file, &ReadHandleAt}, static_cast<std::uint64_t>(size.QuadPart));
    const PeByteSource source = reader.Source();
    PeImage image;
    const bool readable = !ReadPeImage(source, static_cast<std::uint64_t>(size.QuadPart), image) ||
                          VersionResourceIsInsideImage(source, image);
    LARGE_INTEGER start = {};
    SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
    return readable;
}

COstrel::COstrel(const wchar_t* name, void* file)
{
    if (name == nullptr)
        return;
    fileName = name;
    // The version section must be the opened file's, or none.
    if (VersionFunctionsMayReadAnotherFile(name))
        return;
    // The version functions load the file as a module, and a relative name
    // would be looked up along the module search path (Ostrel's own folder
    // first) rather than in the current folder where the report opened it:
    // another file's block could be reported. The full path names this file.
    std::wstring fullPath(MAX_PATH, L'\0');
    DWORD length = GetFullPathNameW(name, static_cast<DWORD>(fullPath.size()), &fullPath[0], nullptr);
    if (length >= fullPath.size()) {
        fullPath.resize(length);
        length = GetFullPathNameW(name, length, &fullPath[0], nullptr);
    }
    if (length == 0 || length >= fullPath.size())
        return;
    fullPath.resize(length);
    const wchar_t* versionName = fullPath.c_str();
    if (!VersionResourceIsReadable(file))
        return;
    // From System32 only, looked up once; without them no file has a block.
    using GetFileVersionInfoSizeWFunction = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using GetFileVersionInfoWFunction = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    static const auto getFileVersionInfoSize = reinterpret_cast<GetFileVersionInfoSizeWFunction>(
        SystemLibraryFunction(L"version.dll", "GetFileVersionInfoSizeW"));
    static const auto getFileVersionInfo = reinterpret_cast<GetFileVersionInfoWFunction>(
        SystemLibraryFunction(L"version.dll", "GetFileVersionInfoW"));
    if (getFileVersionInfoSize == nullptr || getFileVersionInfo == nullptr)
        return;
    DWORD handle = 0;
    const DWORD size = getFileVersionInfoSize(versionName, &handle);
    if (size == 0)
        return;
    // Zeroed: GetFileVersionInfoW fills only the resource's bytes of a buffer
    // sized for more, and a root wLength that claims more than the resource
    // must find zeros there, not what an earlier file left in the heap.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]());
    if (!buffer)
        return;
    if (getFileVersionInfo(versionName, handle, size, buffer.get()))
        ParseVersionInfo(buffer.get(), size);
}
