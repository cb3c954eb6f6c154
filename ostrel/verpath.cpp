// The name check of verpath.h.
#include "verpath.h"

#include <cwchar>

bool VersionFunctionsMayReadAnotherFile(const wchar_t* name)
{
    if (name == nullptr || std::wcsncmp(name, L"\\\\?\\", 4) != 0)
        return false;
    // Each component's last character, where a separator or the end follows.
    for (const wchar_t* at = name + 4; *at != L'\0'; ++at) {
        const wchar_t next = at[1];
        if ((*at == L'.' || *at == L' ') && (next == L'\0' || next == L'\\' || next == L'/'))
            return true;
    }
    return false;
}
