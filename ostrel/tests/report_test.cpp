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

// The UTF-8 form of the same facts, as the Linux entry makes it.
ReportFactsUtf8 Utf8Facts(const ReportFacts& facts)
{
    return ReportFactsUtf8{Utf16ToUtf8(facts.executableType), Utf16ToUtf8(facts.shellType), Utf16ToUtf8(facts.size),
                           Utf16ToUtf8(facts.created),        Utf16ToUtf8(facts.modified),  Utf16ToUtf8(facts.accessed)};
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
// the record that ParseVersionInfo makes of the same bytes, block by block
// and for each kind of file; the buffers serve one report after another.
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
    const std::vector<const Bytes*> blocks = {&typical, &unversioned, &damaged, &shortFixed, nullptr};
    Utf8Buffer out, scratch;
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
            const ReportFacts facts = Facts(type);
            std::wstring head, body;
            AppendReportHead(record, head);
            AppendReportBody(record, facts, body);
            const std::string expected = Utf16ToUtf8(head) + "dir/\xC3\xA9.dll" + Utf16ToUtf8(body);
            out.Clear();
            AppendReportUtf8(block ? copy.get() : nullptr, size, Utf8Facts(facts), "dir/\xC3\xA9.dll", 10, out, scratch);
            EXPECT_EQ(std::string(out.Data(), out.Size()), expected) << "block " << b;
        }
    }
}

}  // namespace
