// COstrel's constructor: fetches the version block of a file with the
// platform's version functions; the walk itself is in COstrel.cpp.
#include "COstrel.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace {

// Whether the size bytes at address lie in committed, readable pages of one
// allocation, the one that holds base.
bool IsReadableInside(const void* base, const void* address, std::size_t size)
{
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(base, &region, sizeof region) == 0)
        return false;
    const void* allocation = region.AllocationBase;
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    auto at = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t end = at + size;
    if (end < at)
        return false;
    do {
        if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0 ||
            region.AllocationBase != allocation || region.State != MEM_COMMIT ||
            (region.Protect & readable) == 0 || (region.Protect & PAGE_GUARD) != 0)
            return false;
        at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    } while (at < end);
    return true;
}

// The version functions find the version resource of an image as a resource
// module would and copy it without a check: a resource directory or data
// entry that points outside the image makes them read unmapped memory, and
// the program would die of it. False for such a file, after the same lookup
// done here with every pointer checked first. A file the loader will not map
// is read by the version functions from the file itself, with bounds: true.
bool VersionResourceIsReadable(const wchar_t* path)
{
    const HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr)
        return true;
    bool readable = true;
    // The handle is the resource's data entry (offset, size, code page).
    const HRSRC entry = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    if (entry != nullptr) {
        readable = IsReadableInside(module, entry, sizeof(IMAGE_RESOURCE_DATA_ENTRY));
        if (readable) {
            const HGLOBAL data = LoadResource(module, entry);
            readable = data != nullptr && IsReadableInside(module, LockResource(data), SizeofResource(module, entry));
        }
    }
    FreeLibrary(module);
    return readable;
}

}  // namespace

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
    if (!VersionResourceIsReadable(versionName))
        return;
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
