// phonetic's entry point, alone in its file so that the speller
// (phonetic.cpp) links into the unit test and the fuzz harness as it is.
#include "phonetic.h"

#include <windows.h>

namespace {

// Only System32's libraries load from here on, the system's own loads by
// name included: none that lies beside the program or in the current folder.
// Looked up, not imported, so that a Windows 7 without the update that added
// it still starts; there the current folder at least leaves the search.
// With GCC also the first constructor of all, before anything of the
// program's can load a library.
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

}  // namespace

int main(int argc, char** argv)
{
    RestrictDllSearchToSystem32();
    return SpellArguments(stdout, argc, argv);
}
