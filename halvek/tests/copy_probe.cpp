// Test-only driver of the copy engine: prepares one job from its command
// line, runs the worker with a message-only window pumping the worker's two
// messages, joins it and prints what happened, one key=value per line
// (elapsedUs: from starting the worker to the end of its join, in microseconds
// of the performance counter).
// permilleMismatches counts per-mille values that are not PerMille of a
// block count they can have been computed at; it holds for a job that did
// not fail (a failed write leaves part of a block counted in the bytes).
//
//   copy_probe INFILE OUTFILE SCALE BS SKIP SEEK COUNT [--stop-after N] [--exhaust-memory] [--no-thread]
//   copy_probe --openable PATH
//
// --stop-after N   Stop (JoinWorker) while handling the Nth progress message
// --exhaust-memory reserve the address space first, so that no block buffer
//                  fits (32-bit builds only)
// --no-thread      after the preparation, reserve all address space left, so
//                  that no thread (no stack) can be made, then start the
//                  worker; prints "no worker released=0|1 reopened=0|1"
//                  (reopened: both files open again without sharing, so the
//                  job has closed its handles) when none was made (32-bit
//                  builds only)
// --openable prints OpenablePath(PATH), the path as the job opens it, in UTF-8.
// An INFILE of PIPE is the client end of a named pipe made here: it opens,
// and a size and a position are not for it (Windows' documentation). The two
// paths are taken from the wide command line, as the user wrote them.
#include "copyengine.h"

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_messages;   // what AfxMessageBox was asked to show
CWinThread* g_worker = nullptr;
unsigned g_stopAfter = 0;
unsigned g_progressMessages = 0;
unsigned g_queuedTwice = 0;             // a progress message found waiting behind another
std::uint32_t g_lastPermille = 0, g_maxPermille = 0;
bool g_done = false;
// Posted per-mille values that are not the per-mille of a block count the
// message can have been posted at, and the final published pair if it is off.
unsigned g_permilleMismatches = 0;
std::uint64_t g_blocksWhenArmed = 0;   // the next message is posted at this count or later

const char* ControlName(CopyControl control)
{
    switch (control) {
    case CopyControl::BsBox: return "bs";
    case CopyControl::InputButton: return "input";
    case CopyControl::SkipBox: return "skip";
    case CopyControl::OutputButton: return "output";
    case CopyControl::CountBox: return "count";
    default: return "none";
    }
}

// The per-mille after blocks whole blocks of a job that did not fail: every
// block but a short last one holds blockSize bytes.
std::uint32_t PerMilleAfterBlocks(std::uint64_t blocks)
{
    std::uint64_t bytes;
    if (!MultiplyChecked(blocks, g_copyJob.blockSize, bytes) || bytes > g_copyJob.expectedTotal)
        bytes = g_copyJob.expectedTotal;
    return PerMille(bytes, ProgressDivisor(g_copyJob.expectedTotal), g_copyJob.expectedTotal);
}

// A message is posted after the re-arm that allowed it and before its
// handler runs, so at a block count from `from` to `to`.
bool IsPerMilleOfBlocks(std::uint32_t permille, std::uint64_t from, std::uint64_t to)
{
    for (std::uint64_t blocks = from; blocks <= to; ++blocks)
        if (PerMilleAfterBlocks(blocks) == permille)
            return true;
    return false;
}

LRESULT CALLBACK ProbeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPY_PROGRESS) {
        MSG waiting;
        if (PeekMessageA(&waiting, window, WM_COPY_PROGRESS, WM_COPY_PROGRESS, PM_NOREMOVE))
            ++g_queuedTwice;
        // Read before re-arming: no later count than this one's, no earlier than the next one's.
        const std::uint64_t blocksNow = ReadProgressBlocks(lParam);
        if (!IsPerMilleOfBlocks(static_cast<std::uint32_t>(wParam), g_blocksWhenArmed, blocksNow))
            ++g_permilleMismatches;
        g_blocksWhenArmed = blocksNow;
        // Then what the dialog does: re-arm, and read the latest values. A
        // final update that found this message still waiting posted none of
        // its own, so the message's own value may be older.
        ProgressShown shown;
        if (!TakeProgress(lParam, shown))
            return 0;
        ++g_progressMessages;
        g_lastPermille = shown.permille;
        if (g_lastPermille > g_maxPermille)
            g_maxPermille = g_lastPermille;
        if (g_stopAfter != 0 && g_progressMessages == g_stopAfter) {
            JoinWorker(g_worker);
            g_worker = nullptr;
        }
        return 0;
    }
    if (message == WM_COPY_DONE) {
        JoinWorker(g_worker);
        g_worker = nullptr;
        g_done = true;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Reserves address space in pieces of the given size until none is left.
// The list is allocated first, for the most pieces 4 GiB holds, so that it
// never grows while nothing is left.
std::vector<void*> ExhaustAddressSpace(SIZE_T piece)
{
    std::vector<void*> reserved;
    if (sizeof(void*) != 4)
        return reserved;
    const SIZE_T most = static_cast<SIZE_T>((1ull << 32) / piece);
    reserved.reserve(most);
    while (reserved.size() < most) {
        void* p = VirtualAlloc(nullptr, piece, MEM_RESERVE, PAGE_NOACCESS);
        if (p == nullptr)
            break;
        reserved.push_back(p);
    }
    return reserved;
}

void FreeAll(const std::vector<void*>& reserved)
{
    for (void* p : reserved)
        VirtualFree(p, 0, MEM_RELEASE);
}

// Whether nobody else holds the file open: an open that shares nothing succeeds.
bool OpensUnshared(const std::wstring& path)
{
    HANDLE file = CreateFileW(OpenablePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

bool JobReleased()
{
    return g_copyJob.buffer == nullptr && g_copyJob.hIn == nullptr && g_copyJob.hOut == nullptr;
}

// PATH from the wide command line, as OpenablePath gives it.
int PrintOpenable()
{
    int wideCount = 0;
    LPWSTR* wideArgs = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    if (wideArgs == nullptr || wideCount != 3) {
        std::fprintf(stderr, "copy_probe: cannot read the wide command line\n");
        return 2;
    }
    const std::wstring openable = OpenablePath(wideArgs[2]);
    LocalFree(wideArgs);
    const int length = WideCharToMultiByte(CP_UTF8, 0, openable.data(), static_cast<int>(openable.size()), nullptr,
                                           0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, openable.data(), static_cast<int>(openable.size()), &text[0], length, nullptr,
                        nullptr);
    std::printf("openable=%s\n", text.c_str());
    return 0;
}

}  // namespace

int AfxMessageBox(LPCSTR text, UINT)
{
    g_messages.emplace_back(text);
    return IDOK;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--openable") == 0)
        return PrintOpenable();
    if (argc < 8) {
        std::fprintf(stderr, "usage: copy_probe INFILE OUTFILE SCALE BS SKIP SEEK COUNT [--stop-after N] [--exhaust-memory] [--no-thread]\n");
        return 2;
    }
    CopySettings settings;
    int wideCount = 0;
    LPWSTR* wideArgs = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    if (wideArgs == nullptr || wideCount < 3) {
        std::fprintf(stderr, "copy_probe: cannot read the wide command line\n");
        return 2;
    }
    settings.infile = wideArgs[1];
    settings.outfile = wideArgs[2];
    LocalFree(wideArgs);
    settings.scale = std::atoi(argv[3]);
    settings.bs = std::strtoull(argv[4], nullptr, 10);
    settings.skip = std::strtoull(argv[5], nullptr, 10);
    settings.seek = std::strtoull(argv[6], nullptr, 10);
    settings.count = std::strtoull(argv[7], nullptr, 10);
    HANDLE pipeServer = nullptr;
    if (settings.infile == L"PIPE") {
        settings.infile = L"\\\\.\\pipe\\copy-probe-" + std::to_wstring(GetCurrentProcessId());
        pipeServer = CreateNamedPipeW(settings.infile.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096,
                                      0, nullptr);
    }
    bool exhaust = false, noThread = false;
    for (int i = 8; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stop-after") == 0 && i + 1 < argc)
            g_stopAfter = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--exhaust-memory") == 0)
            exhaust = true;
        else if (std::strcmp(argv[i], "--no-thread") == 0)
            noThread = true;
    }

    InitializeCopyJob();
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ProbeWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "CopyProbe";
    RegisterClassA(&windowClass);
    g_copyJob.dialog = CreateWindowExA(0, "CopyProbe", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       windowClass.hInstance, nullptr);

    std::vector<void*> reserved;
    if (exhaust) {
        reserved = ExhaustAddressSpace(DEFAULT_BLOCK_SIZE);
        std::printf("reserved=%u\n", static_cast<unsigned>(reserved.size()));
    }
    CopyControl focus;
    const bool prepared = PrepareCopy(settings, focus);
    FreeAll(reserved);
    if (pipeServer != nullptr && pipeServer != INVALID_HANDLE_VALUE)
        CloseHandle(pipeServer);
    for (const std::string& text : g_messages)
        std::printf("message=%s\n", text.c_str());
    const bool released = JobReleased();
    if (!prepared) {
        std::printf("refused focus=%s released=%d\n", ControlName(focus), released ? 1 : 0);
        return 0;
    }

    // 64 KiB, the granularity of reservations: not even the smallest stack is left.
    std::vector<void*> everything;
    if (noThread)
        everything = ExhaustAddressSpace(64 * 1024);
    LARGE_INTEGER frequency, started, ended;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&started);
    g_worker = StartCopyWorker();
    FreeAll(everything);
    if (g_worker == nullptr) {
        const bool closed = OpensUnshared(settings.infile) && OpensUnshared(settings.outfile);
        std::printf("no worker released=%d reopened=%d\n", JobReleased() ? 1 : 0, closed ? 1 : 0);
        return 0;
    }
    MSG message;
    while (!g_done && GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);

    const bool joined = JobReleased();
    QueryPerformanceCounter(&ended);
    const unsigned long long elapsedUs =
        static_cast<unsigned long long>(ended.QuadPart - started.QuadPart) * 1000000 / frequency.QuadPart;
    // The worker has ended: the last published pair stands still.
    if (g_copyJob.progressPermille.load() != PerMilleAfterBlocks(g_copyJob.progressBlocks.load()))
        ++g_permilleMismatches;
    std::printf("done lastOk=%d lastError=%lu blocks=%llu progress=%u permille=%u maxPermille=%u queuedTwice=%u "
                "permilleMismatches=%u released=%d elapsedUs=%llu\n",
                g_copyJob.lastOk ? 1 : 0, static_cast<unsigned long>(g_copyJob.lastError),
                static_cast<unsigned long long>(g_copyJob.progressBlocks.load()), g_progressMessages,
                g_lastPermille, g_maxPermille, g_queuedTwice, g_permilleMismatches, joined ? 1 : 0, elapsedUs);
    return 0;
}
