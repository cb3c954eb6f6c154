// file: decides whether one file is binary or text and tells a batch script
// through the exit code: 0 binary, 1 text, -1 error or help. It prints only
// its help.
#include "classify.h"

#include <ctype.h>
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

bool IsTextCharacter(wchar_t ch)
{
    return iswctype(ch, _BLANK | _PUNCT | _ALPHA | _DIGIT) != 0 || iswctype(ch, _SPACE) != 0;
}

#ifndef FILE_NO_MAIN
namespace {

const int EXIT_BINARY = 0;
const int EXIT_TEXT = 1;
const int EXIT_ERROR = -1;

// Closes the stream on every way out of wmain.
class CStream {
public:
    CStream() = default;
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;
    ~CStream()
    {
        if (stream != nullptr)
            fclose(stream);
    }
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
    if (argc != 2 || IsHelpSwitch(argv[1])) {
        PrintHelp();
        return EXIT_ERROR;
    }
    const wchar_t* fileName = argv[1];

    // A program the system would run is binary without a look inside.
    DWORD binaryType = 0;
    if (GetBinaryTypeW(fileName, &binaryType))
        return EXIT_BINARY;

    // Text mode: CR LF reads as LF, Ctrl-Z ends the input, and each byte
    // becomes one wide character of its own value in the default locale.
    CStream file;
    if (_wfopen_s(&file.stream, fileName, L"r") != 0 || file.stream == nullptr)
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
#endif
