/* Test helper of test_ostrel.py: what the platform makes of each name, for
 * the devices and pipes that Ostrel is given. For each name: "disk", "device"
 * (it opens and is no disk file) or "closed" (it does not open), then the
 * shell's type name, one per line (UTF-8). */
#include <windows.h>
#include <shellapi.h>

#include "put_line.h"

int wmain(int argc, wchar_t **argv)
{
    for (int i = 1; i < argc; ++i) {
        HANDLE file = CreateFileW(argv[i], FILE_GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        SHFILEINFOW info = {0};
        if (file == INVALID_HANDLE_VALUE) {
            put(L"closed");
        } else {
            put(GetFileType(file) == FILE_TYPE_DISK ? L"disk" : L"device");
            CloseHandle(file);
        }
        put(SHGetFileInfoW(argv[i], 0, &info, sizeof info, SHGFI_TYPENAME) ? info.szTypeName : L"Unknown file type");
    }
    return 0;
}
