// The report of one file, line by line: the header, the Type, Size and
// time lines, and for an executable image with a file version the version
// section with every string table.
#include "report.h"

namespace {

// A label is a literal: its length is known.
template <std::size_t N>
void AppendLine(std::wstring& out, const wchar_t (&label)[N], const std::wstring& value)
{
    out.append(L"  ", 2).append(label, N - 1).append(L": ", 2).append(value).push_back(L'\n');
}

}  // namespace

void AppendReportHead(const COstrel& record, std::wstring& head)
{
    head.append(record.fileVersion.empty() ? L"\nFile" : L"\nVersion").append(L" Information for \"");
}

void AppendReportBody(const COstrel& record, const ReportFacts& facts, std::wstring& body)
{
    body.append(L"\":\n\n");
    AppendLine(body, L"Type               ", facts.executableType.empty() ? facts.shellType : facts.executableType);
    AppendLine(body, L"Size               ", facts.size);
    body.push_back(L'\n');
    AppendLine(body, L"Created            ", facts.created);
    AppendLine(body, L"Modified           ", facts.modified);
    AppendLine(body, L"Accessed           ", facts.accessed);
    body.push_back(L'\n');
    if (facts.executableType.empty() || record.fileVersion.empty())
        return;
    AppendLine(body, L"File Version       ", record.fileVersion);
    for (const auto& table : record.stringTables) {
        AppendLine(body, L"String Table       ", table.first);
        body.push_back(L'\n');
        for (const auto& pair : table.second.strings) {
            // "    %-16ws : %ws": the key padded by UTF-16 units to 16, a longer one whole.
            body.append(L"    ", 4).append(pair.first);
            if (pair.first.size() < 16)
                body.append(16 - pair.first.size(), L' ');
            body.append(L" : ", 3).append(pair.second).push_back(L'\n');
        }
    }
}
