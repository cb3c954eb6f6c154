// report: the layout of one file's report and of the line for a file that
// could not be opened, the same for every build of Ostrel. Pure logic; each
// platform's entry (Ostrel.cpp, Ostrel_linux.cpp) fetches the record and the
// texts and writes the text out.
#pragma once

#include "COstrel.h"
#include "terminal.h"

#include <cstddef>
#include <string>

// The texts of a report that the entry gathers besides the record.
struct ReportFacts {
    std::wstring executableType;   // GetExecutableType's text, empty for no executable image
    std::wstring shellType;        // GetShellFileType's, asked only when executableType is empty
    std::wstring size, created, modified, accessed;
};

// The whole report of the record's file (its fileName in the header line),
// appended to out. form is the stream's: outside text (the name, the facts,
// the table names, keys and values) is written in it.
void AppendReport(const COstrel& record, const ReportFacts& facts, TextForm form, std::wstring& out);
// The line for a name that could not be opened, appended to out.
void AppendNotFound(const std::wstring& name, TextForm form, std::wstring& out);

class Utf8Buffer;

// The whole report as UTF-8 (the Linux build's form), appended to out: the
// same text as AppendReport's of the record that ParseVersionInfo makes of
// the version block (blockSize bytes; null for a file without one), with
// the name's own bytes (nameSize of them) for its file name, written from
// the block's walk without the record. scratch holds the string tables'
// lines meanwhile.
void AppendReportUtf8(const unsigned char* block, std::size_t blockSize, const ReportFacts& facts, const char* name,
                      std::size_t nameSize, TextForm form, Utf8Buffer& out, Utf8Buffer& scratch);
// AppendNotFound's line as UTF-8, with the name's own bytes.
void AppendNotFoundUtf8(const char* name, std::size_t nameSize, TextForm form, Utf8Buffer& out);
