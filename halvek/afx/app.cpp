// The application object, its registry profile, and the program's entry point.
#include "afxwin.h"

#include <algorithm>

namespace {

CWinApp* g_app = nullptr;   // the one application object of the program

// Only System32's libraries load from here on, the system's own loads by
// name included: none that lies beside the program or in the current folder.
// Looked up, not imported, so that a Windows 7 without the update that added
// it still starts; there the current folder at least leaves the search.
// With GCC also the first constructor of all (101), before anything of the
// program's can load a library: the stack protector's guard is seeded in the
// next one (stackguard.c), through a function looked up by name.
#ifdef __GNUC__
__attribute__((constructor(101)))
#endif
void RestrictDllSearchToSystem32()
{
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
    const auto setDefaultDllDirectories =
        reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void (*)()>(found));
    if (setDefaultDllDirectories == nullptr || !setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        SetDllDirectoryW(L"");
}

// The executable's file name without folder or extension. The path may be
// longer than MAX_PATH: the buffer grows until the name fits.
std::wstring ExecutableName()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0)
            return L"";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768)
            return L"";
        path.resize(path.size() * 2);
    }
    const std::wstring::size_type slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        path.erase(0, slash + 1);
    const std::wstring::size_type dot = path.find_last_of(L'.');
    if (dot != std::wstring::npos)
        path.erase(dot);
    return path;
}

// RAII for a registry key.
class RegistryKey {
public:
    RegistryKey(const std::wstring& path, bool create)
    {
        if (create)
            ok_ = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key_,
                                  nullptr) == ERROR_SUCCESS;
        else
            ok_ = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key_) == ERROR_SUCCESS;
    }
    ~RegistryKey()
    {
        if (ok_)
            RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    bool ok() const { return ok_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
    bool ok_ = false;
};

}  // namespace

std::wstring WidenAscii(const char* text)
{
    std::wstring wide;
    for (; text != nullptr && *text != '\0'; ++text)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return wide;
}

CWinApp::CWinApp(LPCWSTR appName) : m_appName(appName != nullptr ? appName : ExecutableName())
{
    g_app = this;
}

CWinApp* AfxGetApp()
{
    return g_app;
}

std::wstring CWinApp::GetProfileSectionPath(LPCSTR section) const
{
    if (m_registryKey.empty())
        return L"";
    return L"Software\\" + m_registryKey + L"\\" + m_appName + L"\\" + WidenAscii(section);
}

// Without SetRegistryKey there is no profile: reads give the defaults.
UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue)
{
    if (m_registryKey.empty())
        return static_cast<UINT>(defaultValue);
    RegistryKey key(GetProfileSectionPath(section), false);
    DWORD type = 0, value = 0, size = sizeof value;
    if (!key.ok() || RegQueryValueExW(key.get(), WidenAscii(entry).c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return static_cast<UINT>(defaultValue);
    return value;
}

// The whole value as UTF-16, up to its first null: data that another writer
// left without a terminator, or of an odd length, is read within its size.
std::wstring CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, const std::wstring& defaultValue)
{
    if (m_registryKey.empty())
        return defaultValue;
    RegistryKey key(GetProfileSectionPath(section), false);
    const std::wstring name = WidenAscii(entry);
    DWORD type = 0, size = 0;
    if (!key.ok() || RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return defaultValue;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &got) !=
        ERROR_SUCCESS)
        return defaultValue;
    text.resize(std::min<std::size_t>(got / sizeof(wchar_t), text.size()));
    const std::wstring::size_type end = text.find(L'\0');
    if (end != std::wstring::npos)
        text.resize(end);
    return text;
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int value)
{
    if (m_registryKey.empty())
        return FALSE;
    RegistryKey key(GetProfileSectionPath(section), true);
    const DWORD stored = static_cast<DWORD>(value);
    return key.ok() && RegSetValueExW(key.get(), WidenAscii(entry).c_str(), 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&stored), sizeof stored) == ERROR_SUCCESS;
}

BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, const std::wstring& value)
{
    if (m_registryKey.empty())
        return FALSE;
    RegistryKey key(GetProfileSectionPath(section), true);
    // With its terminator, as REG_SZ data is stored.
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return key.ok() && RegSetValueExW(key.get(), WidenAscii(entry).c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(value.c_str()), bytes) == ERROR_SUCCESS;
}

// The framework's entry point: the application object, built during static
// initialisation, does all its work in InitInstance; a dialog program
// returns FALSE from it and ends there, with the code of a WM_QUIT that ended
// its dialog (the dialog's loop posts it again as it ends), else 0.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    RestrictDllSearchToSystem32();
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return 0;
    if (!app->InitInstance()) {
        MSG quit;
        return PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) ? static_cast<int>(quit.wParam) : 0;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
