#include "settings.h"

namespace {

const char SECTION[] = "Settings";

// The profile holds 32-bit integers: the low half is stored, and a read is
// unsigned, so 3000000000 comes back as itself and never sign-extended.
std::uint64_t ReadNumber(CWinApp& app, const char* entry, std::uint64_t defaultValue)
{
    return app.GetProfileIntA(SECTION, entry, static_cast<int>(static_cast<std::uint32_t>(defaultValue)));
}

void WriteNumber(CWinApp& app, const char* entry, std::uint64_t value)
{
    app.WriteProfileInt(SECTION, entry, static_cast<int>(static_cast<std::uint32_t>(value)));
}

}  // namespace

CopySettings ReadSettings(CWinApp& app, const CopySettings& defaults)
{
    CopySettings values;
    values.infile = app.GetProfileStringA(SECTION, "infile", defaults.infile.c_str());
    values.outfile = app.GetProfileStringA(SECTION, "outfile", defaults.outfile.c_str());
    values.scale = static_cast<int>(app.GetProfileIntA(SECTION, "scale", defaults.scale));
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
    app.WriteProfileStringA(SECTION, "infile", values.infile.c_str());
    app.WriteProfileStringA(SECTION, "outfile", values.outfile.c_str());
    app.WriteProfileInt(SECTION, "scale", values.scale);
    WriteNumber(app, "bs", values.bs);
    WriteNumber(app, "skip", values.skip);
    WriteNumber(app, "seek", values.seek);
    WriteNumber(app, "count", values.count);
}
