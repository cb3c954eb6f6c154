// Test-only program: for each file named, one line of what the version guard
// sees, for ostrel/tests/test_guard.py:
//
//   name|loaded|module|handle|image|listed|entries
//
// loaded: "pe" when the loader mapped the file as an image resource module,
// else "none"; module: the verdict of the earlier guard, which loaded the file as an
// image resource module and checked the found resource's data entry and data
// against the pages of the mapped module ("pass" or "refuse"); handle: the
// verdict of VersionResourceIsReadable through the open handle; image: "pe"
// when the reader takes the file for an image the loader maps, else the
// reason it refuses it (PeRefusalName: "no-pe-signature", ...);
// listed: "ok" or "broken" from ListVersionResources; entries: its language
// entries as id:language:rva:size:fileoffset separated by ";" (id #offset
// for a named one, fileoffset -1 when the range is in no section's raw data).
#include "../COstrel.h"
#include "../peview.h"
#include "peprobe.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Whether the size bytes at address lie in committed, readable pages of the
// allocation that holds base.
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

bool ModuleLoadVerdict(const wchar_t* path, bool& loaded)
{
    const HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    loaded = module != nullptr;
    if (module == nullptr)
        return true;
    bool readable = true;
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

std::size_t ReadAt(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(static_cast<HANDLE>(context), buffer, static_cast<DWORD>(size), &read, &at))
        return 0;
    return read;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::wstring full(MAX_PATH * 4, L'\0');
        const DWORD length = GetFullPathNameW(argv[i], static_cast<DWORD>(full.size()), &full[0], nullptr);
        full.resize(length < full.size() ? length : 0);
        bool loaded = false;
        const bool module = ModuleLoadVerdict(full.c_str(), loaded);
        HANDLE file = CreateFileW(argv[i], FILE_GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            wprintf(L"%ls|%ls|%ls|unopened|unopened|ok|\n", argv[i], loaded ? L"pe" : L"none",
                    module ? L"pass" : L"refuse");
            continue;
        }
        const bool handle = VersionResourceIsReadable(file);
        LARGE_INTEGER size = {};
        GetFileSizeEx(file, &size);
        const PeByteSource source{file, ReadAt};
        PeImage image;
        const bool isImage = ReadPeImage(source, static_cast<std::uint64_t>(size.QuadPart), image);
        std::vector<PeResourceEntry> entries;
        const bool listed = !isImage || ListVersionResources(source, image, entries);
        CloseHandle(file);
        wprintf(L"%ls|%ls|%ls|%ls|%hs|%ls|", argv[i], loaded ? L"pe" : L"none", module ? L"pass" : L"refuse",
                handle ? L"pass" : L"refuse", isImage ? "pe" : PeRefusalName(image.refusal),
                listed ? L"ok" : L"broken");
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const PeResourceEntry& entry = entries[e];
            std::uint64_t offset = 0;
            const bool mapped = RvaRangeToFileRange(image, entry.rva, entry.size, offset);
            wprintf(L"%ls%ls%u:%u:%u:%u:%lld", e ? L";" : L"", entry.named ? L"#" : L"", entry.name, entry.language,
                    entry.rva, entry.size, mapped ? static_cast<long long>(offset) : -1LL);
        }
        wprintf(L"\n");
    }
    return 0;
}
