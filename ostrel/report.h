// report: the layout of one file's report, the same for every build of
// Ostrel. Pure logic; each platform's entry (Ostrel.cpp, Ostrel_linux.cpp)
// fetches the record and the texts and writes the report out.
#pragma once

#include "COstrel.h"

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
