// Ostrel: for each file named, a report of its type, size and time stamps
// and, for an executable image with a version block, its file version and
// every string of every string table, in block order. Exit statuses as
// command.h has them.
#include "COstrel.h"
#include "command.h"
#include "report.h"
#include "stdafx.h"

#include <stdlib.h>
#include <windows.h>

namespace {

// A standard stream, written by the system's own calls. The runtime's wide
// output takes the character U+FFFF for its end-of-file value: it reports
// a write of that character as failed, and its formatted output stops at
// it. Here every unit goes out as stored, in the runtime's UTF-16 text-mode
// form (LF as CR LF), and a write has failed only when the system took
// less than it was given.
class StdStream {
public:
    explicit StdStream(DWORD which) : handle_(GetStdHandle(which))
    {
        DWORD mode;
        console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode) != 0;
    }

    // A console is a terminal: outside text is shown there by the terminal
    // rule (terminal.h); a file or a pipe takes it as stored.
    TextForm Form() const { return console_ ? TextForm::Shown : TextForm::AsStored; }

    // Whether the system took all of text.
    bool Write(const std::wstring& text) const
    {
        std::wstring lines;
        lines.reserve(text.size() + text.size() / 8);
        for (wchar_t unit : text) {
            if (unit == L'\n')
                lines.push_back(L'\r');
            lines.push_back(unit);
        }
        return console_ ? WriteConsoleUnits(lines) : WriteBytes(lines);
    }

private:
    // A console takes units: its own code page would read the bytes.
    bool WriteConsoleUnits(const std::wstring& units) const
    {
        const std::size_t MOST = 8192;   // units a call: older consoles refuse large writes
        for (std::size_t at = 0; at < units.size();) {
            std::size_t count = units.size() - at < MOST ? units.size() - at : MOST;
            if (count == MOST && IS_HIGH_SURROGATE(units[at + count - 1]))
                --count;   // a pair in one call
            DWORD written = 0;
            if (!WriteConsoleW(handle_, units.data() + at, static_cast<DWORD>(count), &written, nullptr) ||
                written == 0)
                return false;
            at += written;
        }
        return true;
    }
    // A file or a pipe takes the UTF-16LE bytes.
    bool WriteBytes(const std::wstring& units) const
    {
        const char* data = reinterpret_cast<const char*>(units.data());
        std::size_t left = units.size() * sizeof(wchar_t);
        while (left != 0) {
            const DWORD chunk = left < (1u << 30) ? static_cast<DWORD>(left) : (1u << 30);
            DWORD written = 0;
            if (!WriteFile(handle_, data, chunk, &written, nullptr) || written == 0)
                return false;
            data += written;
            left -= written;
        }
        return true;
    }

    HANDLE handle_;
    bool console_;
};

// Reports one file; false when it could not be opened.
bool ReportFile(const wchar_t* path, TextForm form, std::wstring& report)
{
    HANDLE file = CreateFileW(path, FILE_GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == nullptr || file == INVALID_HANDLE_VALUE)
        return false;
    ReportFacts facts;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(file, &info)) {
        facts.size = FormatFileSize((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
        facts.created = FormatFileTime(info.ftCreationTime);
        facts.accessed = FormatFileTime(info.ftLastAccessTime);
        facts.modified = FormatFileTime(info.ftLastWriteTime);
    }
    // Only a disk file is read. A device or a pipe (NUL, COM1, CON, a named
    // pipe) can keep a read waiting for ever, the version functions' too: it
    // is reported from what the handle gave, with neither version block nor
    // executable type.
    COstrel record;
    if (GetFileType(file) == FILE_TYPE_DISK) {
        record = COstrel(path, file);
        facts.executableType = GetExecutableType(file);
    } else {
        record.fileName = path;
    }
    CloseHandle(file);
    if (facts.executableType.empty())
        facts.shellType = GetShellFileType(path);

    AppendReport(record, facts, form, report);
    return true;
}

// The entry's output for RunCommandLine: the reports on standard output,
// the banner and the not-found lines on standard error.
class Entry {
public:
    void Banner() { err_.Write(BANNER); }
    bool Report(const wchar_t* path)
    {
        std::wstring report;
        if (!ReportFile(path, out_.Form(), report))
            return false;
        // A report that cannot be written is lost whole, and a script must
        // not read success: nothing more is written to either stream.
        if (!out_.Write(report))
            _exit(STATUS_OUTPUT_LOST);
        return true;
    }
    void NotFound(const wchar_t* path)
    {
        std::wstring line;
        AppendNotFound(path, err_.Form(), line);
        err_.Write(line);
    }

private:
    StdStream out_{STD_OUTPUT_HANDLE};
    StdStream err_{STD_ERROR_HANDLE};
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    RestrictDllSearchToSystem32();
    Entry entry;
    return RunCommandLine(argc, argv, entry);
}
