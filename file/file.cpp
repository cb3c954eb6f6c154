// file: decides whether one file is binary or text and tells a batch script
// through the exit code: 0 binary, 1 text, -1 error or help. It prints only
// its help.
#include "classify.h"

#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

namespace {

const int EXIT_BINARY = 0;
const int EXIT_TEXT = 1;
const int EXIT_ERROR = -1;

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

// The file, first as a handle, then as a text-mode stream over that same
// handle; closed on every way out of wmain.
class COpenFile {
public:
    COpenFile() = default;
    COpenFile(const COpenFile&) = delete;
    COpenFile& operator=(const COpenFile&) = delete;
    ~COpenFile()
    {
        if (stream != nullptr)
            fclose(stream);
        else if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }

    // Shares reading and writing, as the runtime's "r" does, so that a file
    // another program is writing is still read.
    bool Open(const wchar_t* fileName)
    {
        handle = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle != INVALID_HANDLE_VALUE;
    }

    // Only a disk file is read: a device or a pipe (NUL, COM1, CON, a named
    // pipe) could keep a read waiting for ever.
    bool IsDiskFile() const { return GetFileType(handle) == FILE_TYPE_DISK; }

    // The stream of mode "r" in text mode: CR LF reads as LF, Ctrl-Z ends the
    // input, and each byte becomes one wide character of its own value in the
    // default locale. The stream then owns the handle.
    bool OpenTextStream()
    {
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_TEXT);
        if (descriptor == -1)
            return false;
        stream = _wfdopen(descriptor, L"r");
        if (stream == nullptr) {
            _close(descriptor);
            handle = INVALID_HANDLE_VALUE;
            return false;
        }
        return true;
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
    FILE* stream = nullptr;
};

// Through the runtime's wide output, so that a pipe or file gets ANSI bytes
// with CR LF line ends.
void PrintHelp()
{
    wprintf(L"Vorn QUICK & DIRTY file type classifier.\n");
    wprintf(L"(part of my 'Plimm' project)\n\n");
    wprintf(L"Format:\n\n");
    wprintf(L"  file.exe {filename}\n\n");
    wprintf(L"Returns: 0 if file is perceived to be binary,\n");
    wprintf(L"         1 if file is perceived to be (or presumed to be) text,\n");
    wprintf(L"        -1 if error.\n\n");
    wprintf(L"Used by \"_vivazer.oru\" in my \"zlib-vorn\" project.\n");
}

bool IsHelpSwitch(const wchar_t* arg)
{
    return _wcsicmp(arg, L"/?") == 0 || _wcsicmp(arg, L"-?") == 0 || _wcsicmp(arg, L"--help") == 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    RestrictDllSearchToSystem32();
    if (argc != 2 || IsHelpSwitch(argv[1])) {
        PrintHelp();
        return EXIT_ERROR;
    }
    const wchar_t* fileName = argv[1];

    COpenFile file;
    if (!file.Open(fileName) || !file.IsDiskFile())
        return EXIT_ERROR;

    // A program the system would run is binary without a look inside.
    DWORD binaryType = 0;
    if (GetBinaryTypeW(fileName, &binaryType))
        return EXIT_BINARY;

    if (!file.OpenTextStream())
        return EXIT_ERROR;
    wchar_t chunk[CHUNK_CAPACITY];
    std::size_t examinedTotal = 0;
    for (;;) {
        if (fgetws(chunk, static_cast<int>(CHUNK_CAPACITY), file.stream) == nullptr)
            return feof(file.stream) ? EXIT_TEXT : EXIT_ERROR;
        switch (ExamineChunk(chunk, CHUNK_CAPACITY, examinedTotal, IsTextCharacter)) {
        case CHUNK_BINARY:
            return EXIT_BINARY;
        case CHUNK_TEXT:
            return EXIT_TEXT;
        case CHUNK_READ_MORE:
            break;
        }
    }
}
