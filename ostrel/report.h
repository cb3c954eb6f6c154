// report: the layout of one file's report, the same for every build of
// Ostrel. Pure logic; each platform's entry (Ostrel.cpp, Ostrel_linux.cpp)
// fetches the record and the texts and writes the report out.
#pragma once

#include "COstrel.h"

#include <cstddef>
#include <string>

// The texts of a report that the entry gathers besides the record.
struct ReportFacts {
    std::wstring executableType;   // GetExecutableType's text, empty for no executable image
    std::wstring shellType;        // GetShellFileType's, asked only when executableType is empty
    std::wstring size, created, modified, accessed;
};

// The report in two pieces around the file's name, which each platform
// writes in its own form (on Linux the argument's own bytes): the header
// line up to its opening quote, and everything from its closing quote on.
// Both are appended to what the strings hold.
void AppendReportHead(const COstrel& record, std::wstring& head);
void AppendReportBody(const COstrel& record, const ReportFacts& facts, std::wstring& body);

// The same texts as UTF-8, for the report written as UTF-8: the entry that
// writes it makes them so once (a time text serves many files), not a
// conversion a line.
struct ReportFactsUtf8 {
    std::string executableType, shellType;
    std::string size, created, modified, accessed;
};

class Utf8Buffer;

// The whole report as UTF-8 (the Linux build's form), appended to out: the
// same text as the head, the name's bytes and the body above of the record
// that ParseVersionInfo makes of the version block (size bytes; null for a
// file without one), written from the block's walk without the record, with
// the UTF-8 form of the facts. scratch holds the string tables' lines
// meanwhile.
void AppendReportUtf8(const unsigned char* block, std::size_t blockSize, const ReportFactsUtf8& facts,
                      const char* name, std::size_t nameSize, Utf8Buffer& out, Utf8Buffer& scratch);
