// uptime's switches, help text and report lines.
#include "upmain.h"

#include <cstddef>

namespace {

const char HELP_TEXT[] =
    "\n"
    "Vorn's System Uptime Reporting Utility -- version 1.0.0\n"
    "Copyright (C) 2026 Brevant. Tells when the system started and how long it has been up.\n"
    "\n"
    "Format:\n"
    "\n"
    "   uptime    [/n] [/b] [/d] [/u] [/v] [/?]\n"
    "\n"
    "Where:\n"
    "\n"
    "     /n     Now: displays only the current time in detailed format.\n"
    "     /b     Beg: displays only the system boot time in detailed format.\n"
    "     /d     Dur: displays only the uptime duration in detailed format.\n"
    "     /u     Def: displays only the duration in spoken English format (default).\n"
    "     /v     Verbose: displays everything (i.e. all of the above).\n"
    "     /?     Help: displays the help information you are reading now.\n"
    "\n";

// "%04d" and so on print what "%04.4d" would for every count a WORD holds,
// without the compilers' warning that the 0 flag is moot beside a precision.
void PrintDetailedLine(std::FILE* out, const char* label, WORD year, WORD month, WORD day, WORD hour,
                       WORD minute, WORD second, WORD milliseconds)
{
    std::fprintf(out, "%s: %04d/%02d/%02d@%02d:%02d:%02d.%03d (YYYY/MM/DD@HH:MM:SS.mmm)\n", label, year, month,
                 day, hour, minute, second, milliseconds);
}

const char* PluralEnding(WORD count)
{
    return count > 1 ? "s" : "";
}

}  // namespace

unsigned char SwitchFlags(const char* arg)
{
    if ((arg[0] != '-' && arg[0] != '/') || arg[1] == '\0' || arg[2] != '\0')
        return 0;
    switch (arg[1]) {
    case 'n':
    case 'N':
        return SHOW_NOW;
    case 'b':
    case 'B':
        return SHOW_BEG;
    case 'd':
    case 'D':
        return SHOW_DUR;
    case 'u':
    case 'U':
        return SHOW_SPOKEN;
    case 'v':
    case 'V':
        return SHOW_ALL;
    default:
        return 0;
    }
}

bool ParseCommandLine(int argc, const char* const* argv, unsigned char* flags)
{
    if (argc < 2) {
        *flags = SHOW_SPOKEN;
        return true;
    }
    unsigned char shown = 0;
    for (int i = 1; i < argc; ++i) {
        const unsigned char bits = SwitchFlags(argv[i]);
        if (bits == 0)
            return false;
        shown = static_cast<unsigned char>(shown | bits);
    }
    *flags = shown;
    return true;
}

void PrintHelp(std::FILE* err)
{
    std::fputs(HELP_TEXT, err);
}

void PrintTimeLine(std::FILE* out, const char* label, const SYSTEMTIME& time)
{
    PrintDetailedLine(out, label, time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond,
                      time.wMilliseconds);
}

void PrintDurationLine(std::FILE* out, const ELAPSEDTIME& uptime)
{
    PrintDetailedLine(out, "Dur", uptime.wYears, uptime.wMonths, uptime.wDays, uptime.wHours, uptime.wMinutes,
                      uptime.wSeconds, uptime.wMilliseconds);
}

void PrintSpokenLine(std::FILE* out, const char* computerName, const ELAPSEDTIME& uptime)
{
    // The counts are made whole first, then the line is written in one call:
    // one write that fails, not eight. Six counts of at most five digits with
    // their words and the milliseconds always fit.
    char counts[192];
    std::size_t used = 0;
    const struct {
        WORD count;
        const char* unit;
    } units[] = {{uptime.wYears, "year"},   {uptime.wMonths, "month"},   {uptime.wDays, "day"},
                 {uptime.wHours, "hour"},   {uptime.wMinutes, "minute"}, {uptime.wSeconds, "second"}};
    for (const auto& unit : units) {
        if (unit.count != 0)
            used += static_cast<std::size_t>(std::snprintf(counts + used, sizeof counts - used, "%d %s%s, ",
                                                           unit.count, unit.unit, PluralEnding(unit.count)));
    }
    // Only exactly one is singular: "and 0 milliseconds."
    std::snprintf(counts + used, sizeof counts - used, "and %d millisecond%s.\n", uptime.wMilliseconds,
                  uptime.wMilliseconds == 1 ? "" : "s");
    std::fprintf(out, "\\\\%s has been up for: %s", computerName, counts);
}

int ReportFailure(std::FILE* err, DWORD lastError)
{
    std::fprintf(err, "(error %d)\n", static_cast<int>(lastError));
    return 1;
}

int PrintReport(std::FILE* out, std::FILE* err, unsigned char flags, const ReportTimes& times,
                const char* computerName)
{
    // A report that cannot be written is no success: the first write that
    // fails ends the run with status 1 and nothing more on either stream. The
    // lines are flushed here, where a failure can still be told.
    const auto lost = [out] { return std::ferror(out) != 0; };
    if ((flags & SHOW_NOW) && !lost())
        PrintTimeLine(out, "Now", times.nowLocal);
    if ((flags & SHOW_BEG) && !lost())
        PrintTimeLine(out, "Beg", times.bootLocal);
    // The two time stamps need no uptime: when it cannot be had they stay,
    // written out before the error line that follows them.
    ELAPSEDTIME uptime = {};
    if (!SystemTimeDifference(&times.nowUtc, &times.bootUtc, &uptime)) {
        const DWORD reason = GetLastError();
        if (lost() || std::fflush(out) != 0)
            return 1;
        return ReportFailure(err, reason);
    }
    if ((flags & SHOW_DUR) && !lost())
        PrintDurationLine(out, uptime);
    if ((flags & SHOW_SPOKEN) && !lost())
        PrintSpokenLine(out, computerName, uptime);
    return !lost() && std::fflush(out) == 0 ? 0 : 1;
}
