#include "../report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// The whole report with the name in its place.
std::string Report(const COstrel& record, const ReportFacts& facts)
{
    std::wstring head, body;
    AppendReportHead(record, head);
    AppendReportBody(record, facts, body);
    return Narrow(head + record.fileName + body);
}

COstrel Versioned()
{
    COstrel record;
    record.fileName = L"a.dll";
    record.fileVersion = L"2.1.0.3933";
    CStringTableInfo table;
    table.name = L"040904B0";
    table.strings = {{L"CompanyName", L"Brevant"}, {L"AVeryLongKeyOf17c", L""}, {L"SixteenCharsKey!", L"x"}};
    record.stringTables.emplace_back(table.name, table);
    table.name = L"041104B0";
    table.strings.clear();
    record.stringTables.emplace_back(table.name, table);
    return record;
}

ReportFacts Facts(const wchar_t* executableType)
{
    ReportFacts facts;
    facts.executableType = executableType;
    facts.shellType = L"DLL File";
    facts.size = L"1.5 KB (1536 bytes)";
    facts.created = L"C";
    facts.modified = L"M";
    facts.accessed = L"A";
    return facts;
}

const char FACTS_LINES[] =
    "  Size               : 1.5 KB (1536 bytes)\n\n"
    "  Created            : C\n"
    "  Modified           : M\n"
    "  Accessed           : A\n\n";

TEST(Report, AnExecutableWithAVersionListsEveryTableAndString)
{
    EXPECT_EQ(Report(Versioned(), Facts(L"64-bit Windows GUI Program Extension")),
              std::string("\nVersion Information for \"a.dll\":\n\n"
                          "  Type               : 64-bit Windows GUI Program Extension\n") +
                  FACTS_LINES +
                  "  File Version       : 2.1.0.3933\n"
                  "  String Table       : 040904B0\n\n"
                  "    CompanyName      : Brevant\n"
                  "    AVeryLongKeyOf17c : \n"
                  "    SixteenCharsKey! : x\n"
                  "  String Table       : 041104B0\n\n");
}

// The version section needs both an executable type and a file version; the
// Type line takes the shell's name only without an executable type.
TEST(Report, TheVersionSectionNeedsAnExecutableTypeAndAVersion)
{
    const std::string shellTyped = std::string("\nVersion Information for \"a.dll\":\n\n"
                                               "  Type               : DLL File\n") +
                                   FACTS_LINES;
    EXPECT_EQ(Report(Versioned(), Facts(L"")), shellTyped);

    COstrel unversioned = Versioned();
    unversioned.fileVersion.clear();
    EXPECT_EQ(Report(unversioned, Facts(L"32-bit Console Application")),
              std::string("\nFile Information for \"a.dll\":\n\n"
                          "  Type               : 32-bit Console Application\n") +
                  FACTS_LINES);

    COstrel empty;
    EXPECT_EQ(Report(empty, ReportFacts()), "\nFile Information for \"\":\n\n"
                                            "  Type               : \n"
                                            "  Size               : \n\n"
                                            "  Created            : \n"
                                            "  Modified           : \n"
                                            "  Accessed           : \n\n");
}

}  // namespace
