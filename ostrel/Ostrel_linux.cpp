// Ostrel on Linux: the same command line, report and exit statuses as the
// Windows build, in UTF-8 with LF line ends. The version block is read from
// the file itself, as the platform's version functions find it there.
#include "COstrel.h"
#include "banner.h"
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

constexpr int STATUS_HELP = 1;
constexpr int STATUS_NOT_FOUND = 2;
constexpr int STATUS_WRITE_FAILED = 3;
constexpr std::size_t FLUSH_AT = 64 * 1024;
const char CREATED_UNKNOWN[] = "Not recorded by the file system";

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

// Standard output, buffered across reports; the first failed write ends the
// program (status 3), so nothing more is written to either stream.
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
    void AppendReport(const unsigned char* block, std::size_t blockSize, const ReportFactsUtf8& facts, const char* name)
    {
        AppendReportUtf8(block, blockSize, facts, name, std::strlen(name), pending_, scratch_);
        if (pending_.Size() >= FLUSH_AT)
            Flush();
    }
    void Flush()
    {
        if (pending_.Size() != 0 && !WriteAll(STDOUT_FILENO, pending_.Data(), pending_.Size()))
            _exit(STATUS_WRITE_FAILED);
        pending_.Clear();
    }
    // Standard error, after what standard output holds so far.
    void Error(const std::string& text)
    {
        Flush();
        WriteAll(STDERR_FILENO, text.data(), text.size());
    }

private:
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

// The time texts of recent stamps, as UTF-8: the files of one folder often
// share them (a system folder's were mostly written together), and the
// zone's conversion and the text cost more than a look here.
class FileTimeTexts {
public:
    const std::string& Get(std::time_t seconds)
    {
        for (std::size_t i = 0; i < count_; ++i) {
            if (seconds_[i] == seconds)
                return texts_[i];
        }
        const std::size_t slot = count_ < SLOTS ? count_++ : next_++ % SLOTS;
        seconds_[slot] = seconds;
        texts_[slot] = Utf16ToUtf8(FormatFileTime(seconds));
        return texts_[slot];
    }

private:
    static constexpr std::size_t SLOTS = 8;
    std::time_t seconds_[SLOTS] = {};
    std::string texts_[SLOTS];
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
    ReportFactsUtf8 facts;
};

void FillFacts(const struct statx& status, ReportBuffers& buffers)
{
    ReportFactsUtf8& facts = buffers.facts;
    FormatFileSize(status.stx_size, facts.size);
    if ((status.stx_mask & STATX_BTIME) != 0)
        facts.created = buffers.times.Get(status.stx_btime.tv_sec);
    else
        facts.created = CREATED_UNKNOWN;
    facts.modified = buffers.times.Get(status.stx_mtime.tv_sec);
    facts.accessed = buffers.times.Get(status.stx_atime.tv_sec);
}

// Reports one file; 0 when it was found and reported, 2 when it could not be
// opened. What is not a regular file is reported without being opened.
int ReportFile(const char* path, Output& output, ReportBuffers& buffers)
{
    struct statx status;
    if (statx(AT_FDCWD, path, 0, STATX_WANTED, &status) != 0 || S_ISDIR(status.stx_mode)) {
        output.Error(std::string("\nFile not found: ") + path + "\n");
        return STATUS_NOT_FOUND;
    }
    ReportFactsUtf8& facts = buffers.facts;
    bool hasBlock = false;
    facts.executableType.clear();
    facts.shellType.clear();
    if (S_ISREG(status.stx_mode)) {
        // Non-blocking, in case the name has become a FIFO since the look.
        const FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (file.Get() < 0 || statx(file.Get(), "", AT_EMPTY_PATH, STATX_WANTED, &status) != 0 ||
            S_ISDIR(status.stx_mode)) {
            output.Error(std::string("\nFile not found: ") + path + "\n");
            return STATUS_NOT_FOUND;
        }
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
        facts.shellType = Utf16ToUtf8(GetShellFileType(path));
    output.AppendReport(hasBlock ? buffers.block.data() : nullptr, hasBlock ? buffers.block.size() : 0, facts, path);
    return 0;
}

std::string BannerText()
{
    return Utf16ToUtf8(BANNER);
}

}  // namespace

int main(int argc, char** argv)
{
    // A closed pipe is a failed write (status 3), not a signal.
    signal(SIGPIPE, SIG_IGN);
    Output output;
    ReportBuffers buffers;
    if (argc < 2) {
        output.Error(BannerText());
        return STATUS_HELP;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (IsHelpSwitch(argv[i])) {
            output.Error(BannerText());
            status = STATUS_HELP;
        } else {
            const int result = ReportFile(argv[i], output, buffers);
            if (result != 0)
                status = result;
        }
    }
    output.Flush();
    return status;
}
