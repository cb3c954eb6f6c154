// What a copy costs the platform itself, for bench/halvek_copy.sh: the files
// opened as Halvek's engine opens them, one buffer, and a bare read/write loop
// on the main thread. No window, no worker, no progress.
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
    unsigned long long blocks = 0;
    for (; blocks < count; ++blocks) {
        DWORD got = 0, put = 0;
        if (!ReadFile(in, buffer.get(), block, &got, nullptr))
            return Fail("read");
        if (got == 0)
            break;
        if (!WriteFile(out, buffer.get(), got, &put, nullptr) || put != got)
            return Fail("write");
    }
    CloseHandle(in);
    CloseHandle(out);
    std::printf("done blocks=%llu\n", blocks);
    return 0;
}
