// COstrel's constructor: fetches the version block of a file with the
// platform's version functions; the walk itself is in COstrel.cpp.
#include "COstrel.h"

#include <windows.h>

#include <memory>
#include <new>

COstrel::COstrel(const wchar_t* name)
{
    if (name == nullptr)
        return;
    fileName = name;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(name, &handle);
    if (size == 0)
        return;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]);
    if (!buffer)
        return;
    if (GetFileVersionInfoW(name, handle, size, buffer.get()))
        ParseVersionInfo(buffer.get(), size);
}
