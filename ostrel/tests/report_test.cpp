#include "../report.h"
#include "../utf8.h"
#include "version_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

std::string Report(const COstrel& record, const ReportFacts& facts)
{
    std::wstring report;
    AppendReport(record, facts, TextForm::AsStored, report);
    return Narrow(report);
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

// The UTF-8 form, written from the block's walk, against the wide form of
// the record that ParseVersionInfo makes of the same bytes, block by block,
// for each kind of file and in both forms; the buffers serve one report
// after another.
TEST(Report, TheUtf8FormFromTheBlockIsTheWideFormOfItsRecord)
{
    const Bytes typical = Serialize(Root(
        FixedValue(0x00020001, 0x00000F5D),
        {StringFileInfo({Table(u"040904B0", {Str(u"CompanyName", u"Brevant"), Str(u"AVeryLongKeyOf17c", u""),
                                             Str(u"SixteenCharsKey!", u"x")}),
                         Table(u"041104B0", {Str(u"Caf\u00e9 \u65e5\u672c", u"\U0001F600 \xd800 lone \xdc00")})}),
         VarFileInfo()}));
    const Bytes unversioned =
        Serialize(Root(Bytes(), {StringFileInfo({Table(u"040904B0", {Str(u"CompanyName", u"Brevant")})})}));
    Bytes damaged = typical;
    damaged[RecordOffset(damaged, u"041104B0")] = 0xFF;   // a table that runs out of its parent
    const Bytes shortFixed = Serialize(Root(FixedValue(0x00050006, 0x00070008, 10), {}));
    // A value of many units that take three bytes each in UTF-8.
    const Bytes wide = Serialize(Root(FixedValue(0x00010000, 0),
                                      {StringFileInfo({Table(u"040904B0", {Str(u"Comments", std::u16string(3000, u'\u65e5'))})})}));
    // Control characters, which a terminal shows in hex, and the units at
    // the runtime's end-of-file value and around it.
    const Bytes controls = Serialize(Root(
        FixedValue(0x00010000, 0),
        {StringFileInfo({Table(u"0409\x1B" u"4B0", {Str(u"Key\x1B[2K", u"\x1B[1AEvil\x1B[8m\t\x7F\x85\x9F\xA0"),
                                                     Str(u"Edges", u"\xFFFE\xFFFF\xFFFD\xD800|\xDC00")})})}));
    const std::vector<const Bytes*> blocks = {&typical, &unversioned, &damaged, &shortFixed, &wide, &controls, nullptr};
    Utf8Buffer out, scratch;
    for (TextForm form : {TextForm::AsStored, TextForm::Shown}) {
        for (const wchar_t* type : {L"64-bit Windows GUI Program Extension", L""}) {
            for (std::size_t b = 0; b < blocks.size(); ++b) {
                const Bytes* const block = blocks[b];
                const std::size_t size = block ? block->size() : 0;
                std::unique_ptr<unsigned char[]> copy(new unsigned char[size ? size : 1]);
                if (size)
                    std::memcpy(copy.get(), block->data(), size);
                COstrel record;
                if (block)
                    record.ParseVersionInfo(copy.get(), size);
                record.fileName = L"dir/\u00e9\x1B.dll";
                const ReportFacts facts = Facts(type);
                std::wstring report;
                AppendReport(record, facts, form, report);
                out.Clear();
                AppendReportUtf8(block ? copy.get() : nullptr, size, facts, "dir/\xC3\xA9\x1B.dll", 11, form, out,
                                 scratch);
                EXPECT_EQ(std::string(out.Data(), out.Size()), Utf16ToUtf8(report))
                    << "block " << b << (form == TextForm::Shown ? " shown" : " as stored");
            }
        }
    }
}

// Into a file or a pipe the text goes out as stored; on a terminal each
// control character of outside text is shown in hex, and the layout's own
// line ends stay.
TEST(Report, OnATerminalControlCharactersOfOutsideTextAreShownInHex)
{
    COstrel record = Versioned();
    record.fileName = L"a\x1B[2K.dll";
    record.stringTables.resize(1);
    record.stringTables[0].second.strings = {{L"Key\x9B", L"\x1B[1AEvil\x1B[8m\t\x7F\x85\xA0\xFFFF"}};
    const ReportFacts facts = Facts(L"64-bit Console Application");
    const std::string tail = std::string("  Type               : 64-bit Console Application\n") + FACTS_LINES +
                             "  File Version       : 2.1.0.3933\n"
                             "  String Table       : 040904B0\n\n";
    std::wstring stored, shown;
    AppendReport(record, facts, TextForm::AsStored, stored);
    AppendReport(record, facts, TextForm::Shown, shown);
    EXPECT_EQ(Utf16ToUtf8(stored), "\nVersion Information for \"a\x1B[2K.dll\":\n\n" + tail +
                                       "    Key\xC2\x9B             : \x1B[1AEvil\x1B[8m\t\x7F\xC2\x85\xC2\xA0\xEF\xBF\xBF\n");
    EXPECT_EQ(Utf16ToUtf8(shown), "\nVersion Information for \"a\\x1B[2K.dll\":\n\n" + tail +
                                      "    Key\\x9B             : \\x1B[1AEvil\\x1B[8m\t\\x7F\\x85\xC2\xA0\xEF\xBF\xBF\n");

    std::wstring line;
    AppendNotFound(L"gone\x1B[8m", TextForm::Shown, line);
    EXPECT_EQ(Narrow(line), "\nFile not found: gone\\x1B[8m\n");
    line.clear();
    AppendNotFound(L"gone\x1B[8m", TextForm::AsStored, line);
    EXPECT_EQ(Narrow(line), "\nFile not found: gone\x1B[8m\n");
    for (TextForm form : {TextForm::AsStored, TextForm::Shown}) {
        std::wstring wideLine;
        AppendNotFound(L"gone\x1B[8m", form, wideLine);
        Utf8Buffer utf8;
        AppendNotFoundUtf8("gone\x1B[8m", 8, form, utf8);
        EXPECT_EQ(std::string(utf8.Data(), utf8.Size()), Utf16ToUtf8(wideLine));
    }
}

}  // namespace
