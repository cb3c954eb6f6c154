#include "settings.h"

#include <cstring>

namespace {

const char SECTION[] = "Settings";

// The profile's integers are 32 bits wide; the four numbers are 64. These two
// go to the same key directly, so that a number past 32 bits keeps its high half.
std::uint64_t ReadNumber(CWinApp& app, const char* entry, std::uint64_t defaultValue)
{
    const std::wstring path = app.GetProfileSectionPath(SECTION);
    if (path.empty())
        return defaultValue;
    unsigned char data[8] = {};
    DWORD type = REG_NONE, size = sizeof data;
    // Any type up to 8 bytes; the type and size are checked here.
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), WidenAscii(entry).c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                     data, &size) != ERROR_SUCCESS)
        return defaultValue;
    if (type == REG_QWORD && size == sizeof(std::uint64_t)) {
        std::uint64_t value;
        std::memcpy(&value, data, sizeof value);
        return value;
    }
    if (type == REG_DWORD && size == sizeof(std::uint32_t)) {
        std::uint32_t value;   // unsigned: 3000000000 is not sign-extended
        std::memcpy(&value, data, sizeof value);
        return value;
    }
    return defaultValue;
}

void WriteNumber(CWinApp& app, const char* entry, std::uint64_t value)
{
    if (value <= UINT32_MAX) {
        app.WriteProfileInt(SECTION, entry, static_cast<int>(static_cast<std::uint32_t>(value)));
        return;
    }
    const std::wstring path = app.GetProfileSectionPath(SECTION);
    if (path.empty())
        return;
    // A failed write is ignored, as the profile's own writes are.
    RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), WidenAscii(entry).c_str(), REG_QWORD, &value, sizeof value);
}

}  // namespace

CopySettings ReadSettings(CWinApp& app, const CopySettings& defaults)
{
    CopySettings values;
    values.infile = app.GetProfileString(SECTION, "infile", defaults.infile);
    values.outfile = app.GetProfileString(SECTION, "outfile", defaults.outfile);
    values.scale = static_cast<int>(app.GetProfileInt(SECTION, "scale", defaults.scale));
    if (values.scale < 0 || values.scale > 3)
        values.scale = 0;   // no button of its own: shown, used and stored again as Bytes
    values.bs = ReadNumber(app, "bs", defaults.bs);
    values.skip = ReadNumber(app, "skip", defaults.skip);
    values.seek = ReadNumber(app, "seek", defaults.seek);
    values.count = ReadNumber(app, "count", defaults.count);
    return values;
}

void WriteSettings(CWinApp& app, const CopySettings& values)
{
    app.WriteProfileString(SECTION, "infile", values.infile);
    app.WriteProfileString(SECTION, "outfile", values.outfile);
    app.WriteProfileInt(SECTION, "scale", values.scale);
    WriteNumber(app, "bs", values.bs);
    WriteNumber(app, "skip", values.skip);
    WriteNumber(app, "seek", values.seek);
    WriteNumber(app, "count", values.count);
}
