// The report of one file, line by line: the header, the Type, Size and
// time lines, and for an executable image with a file version the version
// section with every string table. One layout, written either as wide text
// from the record or as UTF-8 straight from the version block. The layout's
// own literals go out as they are; every text from outside goes through the
// stream's form (the terminal rule, terminal.h).
#include "report.h"

#include "decimal.h"
#include "utf8.h"

#include <cstring>

namespace {

// Report text as wide characters.
struct WideOut {
    std::wstring& text;
    TextForm form;

    template <std::size_t N>
    void Ascii(const char (&literal)[N])
    {
        text.append(literal, literal + N - 1);
    }
    void Spaces(std::size_t count) { text.append(count, L' '); }
    void Text(const std::wstring& units)
    {
        if (form == TextForm::AsStored) {
            text.append(units);
            return;
        }
        for (wchar_t unit : units) {
            if (IsShownAsHex(unit)) {
                wchar_t hex[HEX_FORM_SIZE];
                text.append(hex, PutHexForm(hex, unit));
            } else {
                text.push_back(unit);
            }
        }
    }
};

// ASCII text, which is its own UTF-8 in either form.
struct AsciiText {
    const char* data;
    std::size_t size;
};

// FileVersionText's "a.b.c.d" written at buffer, without a wide text between:
// four 16-bit parts, at most 5 digits each, and 3 dots.
constexpr std::size_t FILE_VERSION_ROOM = 4 * 5 + 3;
AsciiText FileVersionAscii(const FixedFileInfo& info, char (&buffer)[FILE_VERSION_ROOM])
{
    const std::uint32_t ms = info.dwFileVersionMS, ls = info.dwFileVersionLS;
    const std::uint32_t parts[] = {ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF};
    char* at = buffer;
    for (std::uint32_t part : parts) {
        if (at != buffer)
            *at++ = '.';
        at = PutUnsigned(at, part);
    }
    return AsciiText{buffer, static_cast<std::size_t>(at - buffer)};
}

// A name's own bytes, taken for UTF-8.
struct NameBytes {
    const char* data;
    std::size_t size;
};

// Report text as UTF-8 bytes.
struct Utf8Out {
    Utf8Buffer& bytes;
    TextForm form;

    template <std::size_t N>
    void Ascii(const char (&literal)[N])
    {
        bytes.Append(literal);
    }
    // A key is padded to 16 columns, so at most 15 spaces are ever asked for.
    void Spaces(std::size_t count)
    {
        static const char SPACES[] = "                ";
        bytes.Append(SPACES, count < sizeof SPACES - 1 ? count : sizeof SPACES - 1);
    }
    void Text(const std::wstring& units) { bytes.AppendUnits(units.data(), units.size(), form); }
    void Text(const AsciiText& ascii) { bytes.Append(ascii.data, ascii.size); }
    void Text(const BlockText& units) { bytes.AppendLe16(units.bytes, units.count, form); }
    void Text(const NameBytes& name) { bytes.AppendBytes(name.data, name.size, form); }
};

// A label is a literal: its length is known.
template <typename Out, std::size_t N, typename Text>
void PutLine(Out& out, const char (&label)[N], const Text& value)
{
    out.Ascii("  ");
    out.Ascii(label);
    out.Ascii(": ");
    out.Text(value);
    out.Ascii("\n");
}

// The header line, its name in quotes.
template <typename Out, typename Name>
void PutHead(Out& out, bool hasVersion, const Name& name)
{
    if (hasVersion)
        out.Ascii("\nVersion Information for \"");
    else
        out.Ascii("\nFile Information for \"");
    out.Text(name);
    out.Ascii("\":\n\n");
}

// The Type, Size and time lines, through the blank line after them.
template <typename Out>
void PutFacts(Out& out, const ReportFacts& facts)
{
    PutLine(out, "Type               ", facts.executableType.empty() ? facts.shellType : facts.executableType);
    PutLine(out, "Size               ", facts.size);
    out.Ascii("\n");
    PutLine(out, "Created            ", facts.created);
    PutLine(out, "Modified           ", facts.modified);
    PutLine(out, "Accessed           ", facts.accessed);
    out.Ascii("\n");
}

template <typename Out, typename Text>
void PutTable(Out& out, const Text& name)
{
    PutLine(out, "String Table       ", name);
    out.Ascii("\n");
}

// "    %-16ws : %ws": the key padded by UTF-16 units to 16, a longer one whole.
template <typename Out, typename Text>
void PutString(Out& out, const Text& key, const Text& value)
{
    out.Ascii("    ");
    out.Text(key);
    if (key.size() < 16)
        out.Spaces(16 - key.size());
    out.Ascii(" : ");
    out.Text(value);
    out.Ascii("\n");
}

// The same line from a version block as UTF-8, written in one stretch of
// room taken at once (a unit makes at most UTF8_PER_UNIT bytes): a block
// holds many strings, each of them short.
void PutString(Utf8Out& out, const BlockText& key, const BlockText& value)
{
    const std::size_t pad = key.size() < 16 ? 16 - key.size() : 0;
    char* at = out.bytes.Extend(4 + UTF8_PER_UNIT * key.size() + pad + 3 + UTF8_PER_UNIT * value.size() + 1);
    std::memcpy(at, "    ", 4);
    at = PutUtf8Le16(key.bytes, key.count, at + 4, out.form);
    std::memset(at, ' ', pad);
    std::memcpy(at + pad, " : ", 3);
    at = PutUtf8Le16(value.bytes, value.count, at + pad + 3, out.form);
    *at++ = '\n';
    out.bytes.Keep(at);
}

template <typename Out, typename Name>
void PutNotFound(Out& out, const Name& name)
{
    out.Ascii("\nFile not found: ");
    out.Text(name);
    out.Ascii("\n");
}

// The string tables of a walked block as UTF-8, and its fixed value.
class Utf8VersionSection final : public VersionInfoVisitor {
public:
    Utf8VersionSection(Utf8Buffer& tables, TextForm form) : out_{tables, form} {}

    void FixedInfo(const FixedFileInfo& info) override
    {
        hasVersion_ = true;
        info_ = info;
    }
    void Table(const BlockText& name) override { PutTable(out_, name); }
    void String(const BlockText& key, const BlockText& value) override { PutString(out_, key, value); }

    bool HasVersion() const { return hasVersion_; }
    const FixedFileInfo& Info() const { return info_; }

private:
    Utf8Out out_;
    bool hasVersion_ = false;
    FixedFileInfo info_ = {};
};

}  // namespace

void AppendReport(const COstrel& record, const ReportFacts& facts, TextForm form, std::wstring& out)
{
    WideOut text{out, form};
    PutHead(text, !record.fileVersion.empty(), record.fileName);
    PutFacts(text, facts);
    if (facts.executableType.empty() || record.fileVersion.empty())
        return;
    PutLine(text, "File Version       ", record.fileVersion);
    for (const auto& table : record.stringTables) {
        PutTable(text, table.first);
        for (const auto& pair : table.second.strings)
            PutString(text, pair.first, pair.second);
    }
}

void AppendNotFound(const std::wstring& name, TextForm form, std::wstring& out)
{
    WideOut text{out, form};
    PutNotFound(text, name);
}

void AppendReportUtf8(const unsigned char* block, std::size_t blockSize, const ReportFacts& facts, const char* name,
                      std::size_t nameSize, TextForm form, Utf8Buffer& out, Utf8Buffer& scratch)
{
    scratch.Clear();
    Utf8VersionSection section(scratch, form);
    WalkVersionInfo(block, blockSize, section);
    Utf8Out text{out, form};
    PutHead(text, section.HasVersion(), NameBytes{name, nameSize});
    PutFacts(text, facts);
    if (facts.executableType.empty() || !section.HasVersion())
        return;
    char version[FILE_VERSION_ROOM];
    PutLine(text, "File Version       ", FileVersionAscii(section.Info(), version));
    out.Append(scratch.Data(), scratch.Size());
}

void AppendNotFoundUtf8(const char* name, std::size_t nameSize, TextForm form, Utf8Buffer& out)
{
    Utf8Out text{out, form};
    PutNotFound(text, NameBytes{name, nameSize});
}
