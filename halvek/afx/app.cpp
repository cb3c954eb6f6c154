// The application object, its registry profile, and the program's entry point.
#include "afxwin.h"

namespace {

CWinApp* g_app = nullptr;   // the one application object of the program

// Only System32's libraries load from here on, the system's own loads by
// name included: none that lies beside the program or in the current folder.
// Looked up, not imported, so that a Windows 7 without the update that added
// it still starts; there the current folder at least leaves the search.
// With GCC also the first constructor of all: MinGW-w64's stack protector
// draws its canary in one of the runtime's, before the entry point, from the
// system's random source, which loads libraries.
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

// The executable's file name without folder or extension.
std::string ExecutableName()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name(path);
    const std::string::size_type slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const std::string::size_type dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// RAII for a registry key.
class RegistryKey {
public:
    RegistryKey(const std::string& path, bool create)
    {
        if (create)
            ok_ = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key_,
                                  nullptr) == ERROR_SUCCESS;
        else
            ok_ = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key_) == ERROR_SUCCESS;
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

CWinApp::CWinApp(LPCSTR appName) : m_appName(appName != nullptr ? appName : ExecutableName())
{
    g_app = this;
}

CWinApp* AfxGetApp()
{
    return g_app;
}

std::string CWinApp::GetProfileSectionPath(LPCSTR section) const
{
    if (m_registryKey.empty())
        return "";
    return "Software\\" + m_registryKey + "\\" + m_appName + "\\" + section;
}

// Without SetRegistryKey there is no profile: reads give the defaults.
UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue)
{
    if (m_registryKey.empty())
        return static_cast<UINT>(defaultValue);
    RegistryKey key(GetProfileSectionPath(section), false);
    DWORD type = 0, value = 0, size = sizeof value;
    if (!key.ok() || RegQueryValueExA(key.get(), entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                         ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return static_cast<UINT>(defaultValue);
    return value;
}

std::string CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue)
{
    const std::string fallback = defaultValue != nullptr ? defaultValue : "";
    if (m_registryKey.empty())
        return fallback;
    RegistryKey key(GetProfileSectionPath(section), false);
    DWORD type = 0, size = 0;
    if (!key.ok() || RegQueryValueExA(key.get(), entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return fallback;
    std::string text(size + 1, '\0');
    if (RegQueryValueExA(key.get(), entry, nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &size) != ERROR_SUCCESS)
        return fallback;
    text.resize(text.find('\0') == std::string::npos ? size : text.find('\0'));
    return text;
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int value)
{
    if (m_registryKey.empty())
        return FALSE;
    RegistryKey key(GetProfileSectionPath(section), true);
    const DWORD stored = static_cast<DWORD>(value);
    return key.ok() && RegSetValueExA(key.get(), entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stored),
                                      sizeof stored) == ERROR_SUCCESS;
}

BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value)
{
    if (m_registryKey.empty())
        return FALSE;
    RegistryKey key(GetProfileSectionPath(section), true);
    const std::string text = value != nullptr ? value : "";
    return key.ok() && RegSetValueExA(key.get(), entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                      static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// The framework's entry point: the application object, built during static
// initialisation, does all its work in InitInstance; a dialog program
// returns FALSE from it and ends there.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    RestrictDllSearchToSystem32();
    CWinApp* app = AfxGetApp();
    if (app == nullptr || !app->InitInstance())
        return 0;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
