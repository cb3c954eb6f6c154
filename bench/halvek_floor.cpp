// What a copy costs the platform itself, for bench/halvek_copy.sh: the files
// opened as Halvek's engine opens them, one buffer, and a bare read/write loop
// on a second thread, as the engine's worker copies (under Wine 10 a 32-bit
// process's file calls cost several times more once it has a second thread).
// No window, no progress.
//
//   halvek_floor INFILE OUTFILE BLOCK COUNT   copies COUNT blocks of BLOCK bytes
//                                             from the start of INFILE over the
//                                             start of OUTFILE; prints "done blocks=N"
//   halvek_floor --hold                       makes a window, so that Wine's desktop
//                                             process runs, and waits until its
//                                             standard input ends
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

int Hold()
{
    CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr), nullptr);
    char byte;
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr) && read != 0) {
    }
    return 0;
}

int Fail(const char* what)
{
    std::printf("failed %s error=%lu\n", what, static_cast<unsigned long>(GetLastError()));
    return 1;
}

struct Copy {
    HANDLE in, out;
    unsigned char* buffer;
    DWORD block;
    unsigned long long count;
    unsigned long long blocks = 0;
    const char* failed = nullptr;   // what failed, with its error
    DWORD error = 0;
};

DWORD WINAPI CopyLoop(LPVOID parameter)
{
    Copy& copy = *static_cast<Copy*>(parameter);
    for (; copy.blocks < copy.count; ++copy.blocks) {
        DWORD got = 0, put = 0;
        if (!ReadFile(copy.in, copy.buffer, copy.block, &got, nullptr)) {
            copy.failed = "read";
            break;
        }
        if (got == 0)
            break;
        if (!WriteFile(copy.out, copy.buffer, got, &put, nullptr) || put != got) {
            copy.failed = "write";
            break;
        }
    }
    if (copy.failed != nullptr)
        copy.error = GetLastError();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--hold") == 0)
        return Hold();
    if (argc != 5) {
        std::fprintf(stderr, "usage: halvek_floor INFILE OUTFILE BLOCK COUNT | --hold\n");
        return 2;
    }
    const DWORD block = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
    const unsigned long long count = std::strtoull(argv[4], nullptr, 10);
    HANDLE in = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return Fail("open input");
    HANDLE out = CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return Fail("open output");
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[block]);
    Copy copy{in, out, buffer.get(), block, count};
    HANDLE worker = CreateThread(nullptr, 0, CopyLoop, &copy, 0, nullptr);
    if (worker == nullptr)
        return Fail("thread");
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    CloseHandle(in);
    CloseHandle(out);
    if (copy.failed != nullptr) {
        SetLastError(copy.error);
        return Fail(copy.failed);
    }
    std::printf("done blocks=%llu\n", copy.blocks);
    return 0;
}
