// The copy engine: PrepareCopy on the dialog's thread, CopyThreadProc on the
// worker, JoinWorker back on the dialog's thread.
#include "copyengine.h"

#include "pathtext.h"

#include <algorithm>
#include <new>

CopyJob g_copyJob;

namespace {

bool IsOpen(HANDLE h)
{
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// Back to idle: no buffer, no handles.
void ReleaseJob()
{
    delete[] g_copyJob.buffer;
    g_copyJob.buffer = nullptr;
    if (IsOpen(g_copyJob.hIn))
        CloseHandle(g_copyJob.hIn);
    if (IsOpen(g_copyJob.hOut))
        CloseHandle(g_copyJob.hOut);
    g_copyJob.hIn = nullptr;
    g_copyJob.hOut = nullptr;
}

bool Refuse(CopyControl control, const char* message, CopyControl& focus)
{
    if (message != nullptr)
        AfxMessageBox(message, MB_OK);
    focus = control;
    ReleaseJob();
    return false;
}

bool PlaceAt(HANDLE file, std::uint64_t offset)
{
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);   // from 2^63 up: negative, refused by the system
    return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != 0;
}

// The error of a write that failed or stored nothing; a full disk when the system gave none.
DWORD WriteError()
{
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_DISK_FULL;
}

// Writes all of length bytes: a short write goes on with the rest, so that
// no byte of the block is lost and no later block lands shifted.
BOOL WriteAll(HANDLE file, const unsigned char* data, DWORD length, std::uint64_t& bytesWritten)
{
    while (length > 0) {
        DWORD written = 0;
        SetLastError(0);
        if (!WriteFile(file, data, length, &written, nullptr) || written == 0) {
            g_copyJob.lastError = WriteError();
            return FALSE;
        }
        bytesWritten += written;
        data += written;
        length -= written;
    }
    return TRUE;
}

void AnnounceEnd()
{
    g_copyJob.workerEnded.store(true);
    PostMessageA(g_copyJob.dialog, WM_COPY_DONE, 0, 0);
}

void EndWorker(DWORD error)
{
    g_copyJob.lastError = error;
    AnnounceEnd();
}

// GetFullPathNameW's whole form of path (current folder, ".", "..", "/"
// resolved), or an empty text when it has none. The buffer grows to the size
// asked for: the current folder may change between two calls.
std::wstring FullPath(const std::wstring& path)
{
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
        if (length == 0)
            return std::wstring();
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(std::max<std::size_t>(length, full.size() + 1));   // too small: length counts the null
    }
}

}  // namespace

std::wstring OpenablePath(const std::wstring& path)
{
    if (IsExtendedLengthPath(path))
        return path;   // the exact name the user gave: its whole form could name another file
    const std::wstring full = FullPath(path);
    if (full.size() < LONG_PATH_CHARS)
        return path;   // also when it has no full form: the open fails, and says so
    return ExtendedLengthPath(full);
}

void InitializeCopyJob()
{
    InitializeCriticalSection(&g_copyJob.lock);
}

bool CheckLimit(std::uint64_t value, std::uint64_t limitBytes)
{
    const std::uint64_t max = ScaledLimit(limitBytes, g_copyJob.scaleBytes);
    if (value <= max)
        return true;
    AfxMessageBox(ValueTooLargeMessage(max).c_str(), MB_OK);
    return false;
}

bool PrepareCopy(const CopySettings& settings, CopyControl& focus)
{
    focus = CopyControl::None;
    g_copyJob.scaleBytes = ScaleBytes(settings.scale);

    if (!CheckLimit(settings.bs, DEFAULT_BLOCK_SIZE))
        return Refuse(CopyControl::BsBox, nullptr, focus);
    g_copyJob.blockSize = BlockSizeFor(settings.bs, g_copyJob.scaleBytes);
    g_copyJob.buffer = new (std::nothrow) unsigned char[g_copyJob.blockSize];
    if (g_copyJob.buffer == nullptr)
        return Refuse(CopyControl::BsBox, "Not enough memory for a block of this size", focus);

    g_copyJob.hIn = CreateFileW(OpenablePath(settings.infile).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!IsOpen(g_copyJob.hIn))
        return Refuse(CopyControl::InputButton, "Could not open input file", focus);

    LARGE_INTEGER size;
    if (!GetFileSizeEx(g_copyJob.hIn, &size))
        return Refuse(CopyControl::InputButton, "Could not read the size of the input file", focus);
    const std::uint64_t inputSize = static_cast<std::uint64_t>(size.QuadPart);
    if (!CheckLimit(settings.skip, inputSize))
        return Refuse(CopyControl::SkipBox, nullptr, focus);

    if (SamePathText(settings.infile, settings.outfile))
        return Refuse(CopyControl::OutputButton, "Output cannot be same as input", focus);
    g_copyJob.hOut = CreateFileW(OpenablePath(settings.outfile).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!IsOpen(g_copyJob.hOut))
        return Refuse(CopyControl::OutputButton, "Could not open output file", focus);

    if (settings.count == 0)
        return Refuse(CopyControl::CountBox, "Count required", focus);

    g_copyJob.skip = settings.skip;
    g_copyJob.seek = settings.seek;
    g_copyJob.count = settings.count;
    // skip fits the input (checked above), so its product cannot overflow.
    g_copyJob.expectedTotal =
        ExpectedTotal(settings.count, g_copyJob.blockSize, inputSize, settings.skip * g_copyJob.scaleBytes);
    g_copyJob.progressDivisor = ProgressDivisor(g_copyJob.expectedTotal);
    return true;
}

CWinThread* StartCopyWorker()
{
    CWinThread* thread = AfxBeginThread(CopyThreadProc, nullptr, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (thread == nullptr) {
        ReleaseJob();
        return nullptr;
    }
    thread->m_bAutoDelete = FALSE;
    g_copyJob.stopRequested = 0;
    g_copyJob.progressArmed = 1;
    g_copyJob.progressBlocks.store(0);
    g_copyJob.progressPermille.store(0);
    g_copyJob.workerEnded.store(false);
    thread->ResumeThread();
    return thread;
}

UINT CopyThreadProc(LPVOID)
{
    CopyJob& job = g_copyJob;
    job.lastOk = 0;
    job.lastOk = PlaceAt(job.hIn, job.skip * job.scaleBytes);
    if (!job.lastOk) {
        EndWorker(GetLastError());
        return 0;
    }
    std::uint64_t seekBytes;
    if (!MultiplyChecked(job.seek, job.scaleBytes, seekBytes)) {
        job.lastOk = 0;   // a wrapped product would write where the user did not ask
        EndWorker(ERROR_INVALID_PARAMETER);
        return 0;
    }
    job.lastOk = PlaceAt(job.hOut, seekBytes);
    if (!job.lastOk) {
        EndWorker(GetLastError());
        return 0;
    }

    std::uint64_t bytesWritten = 0;
    std::uint64_t blocksCopied = 0;
    // Progress goes out at a pace, not per block: a message posted at once
    // after every one the dialog handles would leave it waiting always, and
    // the dialog takes posted messages before keyboard and mouse input.
    std::uint64_t lastPost = GetTickCount64();
    while (!IsStopRequested() && blocksCopied < job.count) {
        DWORD bytesRead = 0;
        job.lastOk = ReadFile(job.hIn, job.buffer, job.blockSize, &bytesRead, nullptr);
        if (!job.lastOk) {
            job.lastError = GetLastError();
            break;
        }
        if (bytesRead == 0)
            break;
        job.lastOk = WriteAll(job.hOut, job.buffer, bytesRead, bytesWritten);
        if (!job.lastOk)
            break;
        ++blocksCopied;   // a short last block counts whole
        const std::uint64_t now = GetTickCount64();
        // Not yet armed: the next block tries again, its values the latest.
        if (ProgressPostDue(now, lastPost) && PostProgress(bytesWritten, blocksCopied))
            lastPost = now;
    }
    PostProgress(bytesWritten, blocksCopied);   // the final values, whatever the pace
    AnnounceEnd();
    return 0;
}

bool PostProgress(std::uint64_t bytesWritten, std::uint64_t blocksCopied)
{
    g_copyJob.progressBlocks.store(blocksCopied);
    const std::uint32_t permille = PerMille(bytesWritten, g_copyJob.progressDivisor, g_copyJob.expectedTotal);
    g_copyJob.progressPermille.store(permille);
    EnterCriticalSection(&g_copyJob.lock);
    const bool posted = g_copyJob.progressArmed != 0;
    if (posted) {
        g_copyJob.progressArmed = 0;
        PostMessageA(g_copyJob.dialog, WM_COPY_PROGRESS, permille,
                     reinterpret_cast<LPARAM>(&g_copyJob.progressBlocks));
    }
    LeaveCriticalSection(&g_copyJob.lock);
    return posted;
}

void RequestStop()
{
    EnterCriticalSection(&g_copyJob.lock);
    g_copyJob.stopRequested = 1;
    LeaveCriticalSection(&g_copyJob.lock);
}

bool IsStopRequested()
{
    EnterCriticalSection(&g_copyJob.lock);
    const bool requested = g_copyJob.stopRequested != 0;
    LeaveCriticalSection(&g_copyJob.lock);
    return requested;
}

void JoinWorker(CWinThread* thread)
{
    if (thread == nullptr)
        return;
    RequestStop();
    WaitForSingleObject(thread->m_hThread, INFINITE);
    delete thread;
    ReleaseJob();
}

bool IsProgressBlocksAddress(LPARAM lParam)
{
    return lParam == reinterpret_cast<LPARAM>(&g_copyJob.progressBlocks);
}

std::uint64_t ReadProgressBlocks(LPARAM lParam)
{
    return reinterpret_cast<const std::atomic<std::uint64_t>*>(lParam)->load();
}

bool TakeProgress(LPARAM lParam, ProgressShown& shown)
{
    if (!IsProgressBlocksAddress(lParam))
        return false;   // not from the worker: nothing to read through
    EnterCriticalSection(&g_copyJob.lock);
    g_copyJob.progressArmed = 1;
    LeaveCriticalSection(&g_copyJob.lock);
    shown.blocks = ReadProgressBlocks(lParam);
    shown.permille = g_copyJob.progressPermille.load();
    return true;
}
