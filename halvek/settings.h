// Halvek's persisted settings: section "Settings" of the application's
// registry profile, read and written in the order infile, outfile, scale,
// bs, skip, seek, count. The two paths are REG_SZ values, read and written
// whole as UTF-16.
#pragma once

#include "afx/afxwin.h"
#include "copyengine.h"

// The stored values, each missing one taken from defaults. A number comes
// back whole: a REG_QWORD as it is, a REG_DWORD as unsigned 32 bits; a
// value of any other type counts as missing.
CopySettings ReadSettings(CWinApp& app, const CopySettings& defaults);
// A number that fits 32 bits is stored as REG_DWORD, which earlier versions
// read too; a larger one as REG_QWORD.
void WriteSettings(CWinApp& app, const CopySettings& values);
