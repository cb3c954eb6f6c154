// Halvek's persisted settings: section "Settings" of the application's
// registry profile, read and written in the order infile, outfile, scale,
// bs, skip, seek, count.
#pragma once

#include "afx/afxwin.h"
#include "copyengine.h"

// The stored values, each missing one taken from defaults. Numbers are
// stored as 32 bits: a value comes back as its low 32 bits, unsigned.
CopySettings ReadSettings(CWinApp& app, const CopySettings& defaults);
void WriteSettings(CWinApp& app, const CopySettings& values);
