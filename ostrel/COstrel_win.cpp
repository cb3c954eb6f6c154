// COstrel's constructor: fetches the version block of a file with the
// platform's version functions; the walk itself is in COstrel.cpp.
#include "COstrel.h"

#include <windows.h>

#include <memory>
#include <new>
#include <string>

COstrel::COstrel(const wchar_t* name)
{
    if (name == nullptr)
        return;
    fileName = name;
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
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(versionName, &handle);
    if (size == 0)
        return;
    // Zeroed: GetFileVersionInfoW fills only the resource's bytes of a buffer
    // sized for more, and a root wLength that claims more than the resource
    // must find zeros there, not what an earlier file left in the heap.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]());
    if (!buffer)
        return;
    if (GetFileVersionInfoW(versionName, handle, size, buffer.get()))
        ParseVersionInfo(buffer.get(), size);
}
