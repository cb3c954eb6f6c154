// Ostrel on Linux: the same command line, report and exit statuses as the
// Windows build, in UTF-8 with LF line ends. The version block is read from
// the file itself, as the platform's version functions find it there.
#include "COstrel.h"
#include "command.h"
#include "verfile.h"
#include "peview.h"
#include "report.h"
#include "stdafx.h"
#include "utf8.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr std::size_t FLUSH_AT = 64 * 1024;
const wchar_t CREATED_UNKNOWN[] = L"Not recorded by the file system";

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size != 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A terminal is shown outside text by the terminal rule (terminal.h); a
// file or a pipe takes it as stored.
TextForm FormOf(int fd)
{
    return isatty(fd) ? TextForm::Shown : TextForm::AsStored;
}

// Standard output, buffered across reports; the first failed write ends the
// program, so nothing more is written to either stream.
class Output {
public:
    // The room that the reports between two flushes and one report's tables
    // take, at once: grown by doubling, the buffers would copy what they hold
    // and touch twice the memory.
    Output()
    {
        pending_.Reserve(FLUSH_AT + 16 * 1024);
        scratch_.Reserve(16 * 1024);
    }
    // One report, from the version block (null for none) and the facts.
    void AppendReport(const unsigned char* block, std::size_t blockSize, const ReportFacts& facts, const char* name)
    {
        AppendReportUtf8(block, blockSize, facts, name, std::strlen(name), outForm_, pending_, scratch_);
        if (pending_.Size() >= FLUSH_AT)
            Flush();
    }
    void Flush()
    {
        if (pending_.Size() != 0 && !WriteAll(STDOUT_FILENO, pending_.Data(), pending_.Size()))
            _exit(STATUS_OUTPUT_LOST);
        pending_.Clear();
    }
    void Banner()
    {
        const std::string banner = Utf16ToUtf8(BANNER);
        Error(banner.data(), banner.size());
    }
    void NotFound(const char* name)
    {
        Utf8Buffer line;
        AppendNotFoundUtf8(name, std::strlen(name), errForm_, line);
        Error(line.Data(), line.Size());
    }

private:
    // Standard error, after what standard output holds so far.
    void Error(const char* text, std::size_t size)
    {
        Flush();
        WriteAll(STDERR_FILENO, text, size);
    }

    const TextForm outForm_ = FormOf(STDOUT_FILENO);
    const TextForm errForm_ = FormOf(STDERR_FILENO);
    Utf8Buffer pending_;
    Utf8Buffer scratch_;   // a report's string tables
};

// Reads of an open file at given offsets (the descriptor is the context).
std::size_t ReadFileAt(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(context));
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return 0;
    std::size_t total = 0;
    while (total < size) {
        const ssize_t got = pread(fd, buffer + total, size - total, static_cast<off_t>(offset + total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

constexpr unsigned STATX_WANTED = STATX_BASIC_STATS | STATX_BTIME;

// The time texts of recent stamps: the files of one folder often share
// them (a system folder's were mostly written together), and the zone's
// conversion and the text cost more than a look here.
class FileTimeTexts {
public:
    const std::wstring& Get(std::time_t seconds)
    {
        for (std::size_t i = 0; i < count_; ++i) {
            if (seconds_[i] == seconds)
                return texts_[i];
        }
        const std::size_t slot = count_ < SLOTS ? count_++ : next_++ % SLOTS;
        seconds_[slot] = seconds;
        texts_[slot] = FormatFileTime(seconds);
        return texts_[slot];
    }

private:
    static constexpr std::size_t SLOTS = 8;
    std::time_t seconds_[SLOTS] = {};
    std::wstring texts_[SLOTS];
    std::size_t count_ = 0, next_ = 0;
};

// What the reports of one run reuse from file to file: the reads, the
// version block's buffer, the time texts and the facts' texts.
struct ReportBuffers {
    // The largest block taken at once, so that no file pays for its growth.
    ReportBuffers() { block.reserve(MAX_VERSION_BLOCK); }
    PeReadOnce reader;
    std::vector<unsigned char> block;
    FileTimeTexts times;
    ReportFacts facts;
};

void FillFacts(const struct statx& status, ReportBuffers& buffers)
{
    ReportFacts& facts = buffers.facts;
    FormatFileSize(status.stx_size, facts.size);
    if ((status.stx_mask & STATX_BTIME) != 0)
        facts.created = buffers.times.Get(status.stx_btime.tv_sec);
    else
        facts.created = CREATED_UNKNOWN;
    facts.modified = buffers.times.Get(status.stx_mtime.tv_sec);
    facts.accessed = buffers.times.Get(status.stx_atime.tv_sec);
}

// Reports one file; false when it could not be opened (or is a folder).
// What is not a regular file is reported without being opened.
bool ReportFile(const char* path, Output& output, ReportBuffers& buffers)
{
    struct statx status;
    if (statx(AT_FDCWD, path, 0, STATX_WANTED, &status) != 0 || S_ISDIR(status.stx_mode))
        return false;
    ReportFacts& facts = buffers.facts;
    bool hasBlock = false;
    facts.executableType.clear();
    facts.shellType.clear();
    if (S_ISREG(status.stx_mode)) {
        // Non-blocking, in case the name has become a FIFO since the look.
        const FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (file.Get() < 0 || statx(file.Get(), "", AT_EMPTY_PATH, STATX_WANTED, &status) != 0 ||
            S_ISDIR(status.stx_mode))
            return false;
        if (S_ISREG(status.stx_mode)) {
            void* const descriptor = reinterpret_cast<void*>(static_cast<std::intptr_t>(file.Get()));
            buffers.reader.Start(PeByteSource{descriptor, &ReadFileAt}, status.stx_size);
            const PeByteSource source = buffers.reader.Source();
            hasBlock = ReadVersionBlock(source, status.stx_size, buffers.block);
            GetExecutableType(source, facts.executableType);
        }
    }
    FillFacts(status, buffers);
    if (facts.executableType.empty())
        facts.shellType = GetShellFileType(path);
    output.AppendReport(hasBlock ? buffers.block.data() : nullptr, hasBlock ? buffers.block.size() : 0, facts, path);
    return true;
}

// The entry's output for RunCommandLine.
class Entry {
public:
    void Banner() { output_.Banner(); }
    bool Report(const char* path) { return ReportFile(path, output_, buffers_); }
    void NotFound(const char* path) { output_.NotFound(path); }
    void Finish() { output_.Flush(); }

private:
    Output output_;
    ReportBuffers buffers_;
};

}  // namespace

int main(int argc, char** argv)
{
    // A closed pipe is a failed write (status 3), not a signal.
    signal(SIGPIPE, SIG_IGN);
    Entry entry;
    const int status = RunCommandLine(argc, argv, entry);
    entry.Finish();
    return status;
}
