// Halvek's copy engine: preparation of a job on the dialog's thread, the
// block-by-block copy on a worker thread, and the join.
#pragma once

#include "afx/afxwin.h"
#include "copymath.h"

#include <atomic>
#include <cstdint>
#include <string>

// Worker to dialog.
constexpr UINT WM_COPY_PROGRESS = WM_APP;        // wParam per-mille, lParam &CopyJob::progressBlocks
constexpr UINT WM_COPY_DONE = WM_APP + 1;

// The one job, shared by the dialog's thread and the worker.
struct CopyJob {
    BYTE stopRequested = 0;       // under lock
    BYTE progressArmed = 0;       // under lock: one progress message may be posted
    BOOL lastOk = 0;              // result of the worker's last file operation
    CRITICAL_SECTION lock;        // guards the two flags only
    std::uint32_t scaleBytes = 1;
    std::uint32_t blockSize = 0;
    HANDLE hIn = nullptr;
    std::uint64_t skip = 0;
    std::uint64_t seek = 0;
    std::uint64_t count = 0;
    HANDLE hOut = nullptr;
    unsigned char* buffer = nullptr;
    HWND dialog = nullptr;
    DWORD lastError = 0;
    std::uint64_t progressDivisor = 0;
    std::uint64_t expectedTotal = 0;
    // Published whole (64-bit even in a 32-bit build) while the dialog reads it.
    std::atomic<std::uint64_t> progressBlocks{0};
    // The latest per-mille, beside the block count: a message's handler reads
    // both after re-arming, so the last update is shown even when it was not
    // posted because a message was still waiting (a finished job shows 1000).
    std::atomic<std::uint32_t> progressPermille{0};
    // Set by the worker just before it posts WM_COPY_DONE, so that the dialog
    // can tell the worker's end from a message posted by anyone else.
    std::atomic<bool> workerEnded{false};
};

extern CopyJob g_copyJob;

// The values of one Go!, as the dialog holds them; the paths are the user's
// own UTF-16 text.
struct CopySettings {
    std::wstring infile;
    std::wstring outfile;
    int scale = 0;
    std::uint64_t bs = 0;
    std::uint64_t skip = 0;
    std::uint64_t seek = 0;
    std::uint64_t count = 0;
};

// The control that takes the focus when preparation is refused.
enum class CopyControl { None, BsBox, InputButton, SkipBox, OutputButton, CountBox };

// Once, before any job: the lock lives until the process ends.
void InitializeCopyJob();

// True when value <= limitBytes / scaleBytes; otherwise shows
// "Value too large (max = N)" and returns false.
bool CheckLimit(std::uint64_t value, std::uint64_t limitBytes);

// The path as CreateFileW is given it: a path whose whole form
// (GetFullPathNameW: the current folder, ".", ".." and "/" resolved) has
// LONG_PATH_CHARS or more is opened in the extended-length form of that
// whole form, so that it names the file its short spelling would (trailing
// dots and spaces dropped first); any other, and one the user wrote in the
// extended-length form, is opened as it is, as the user wrote it.
std::wstring OpenablePath(const std::wstring& path);

// Checks the values, opens both files and allocates the buffer into
// g_copyJob. On a refusal it has shown one message, set focus, and left the
// job with no buffer and no handles.
bool PrepareCopy(const CopySettings& settings, CopyControl& focus);

// Starts CopyThreadProc after a successful PrepareCopy: created suspended,
// kept after it ends, flags reset, then resumed. Null (and the job released)
// when no thread can be created.
CWinThread* StartCopyWorker();

UINT CopyThreadProc(LPVOID);
// Publishes the latest block count and per-mille, and posts WM_COPY_PROGRESS
// when no other waits; true when it posted.
bool PostProgress(std::uint64_t bytesWritten, std::uint64_t blocksCopied);
void RequestStop();
bool IsStopRequested();

// Stops the worker if it still runs, waits for it, and frees the job.
void JoinWorker(CWinThread* thread);

// The block count a WM_COPY_PROGRESS points at, read whole.
std::uint64_t ReadProgressBlocks(LPARAM lParam);
// Whether lParam is the job's own block count, as a WM_COPY_PROGRESS from the
// worker carries (a message posted by anyone else is not read through).
bool IsProgressBlocksAddress(LPARAM lParam);

// What a progress message shows: the latest block count and per-mille.
struct ProgressShown {
    std::uint64_t blocks = 0;
    std::uint32_t permille = 0;
};

// The receiving end of WM_COPY_PROGRESS: false for a message that is not the
// worker's; otherwise re-arms the worker's next post (under the lock) and only
// then reads the latest values, so that an update made while this message
// waited, and so not posted, is the one shown.
bool TakeProgress(LPARAM lParam, ProgressShown& shown);
