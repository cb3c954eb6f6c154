#include "../upmain.h"

#include "capture.h"
#include "systemtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {


struct SwitchCase {
    const char* arg;
    unsigned char flags;
};

TEST(SwitchFlags, TwoCharactersADashOrSlashAndOneOfTheLetters)
{
    const SwitchCase cases[] = {
        {"/n", SHOW_NOW}, {"/N", SHOW_NOW}, {"-n", SHOW_NOW}, {"-N", SHOW_NOW},
        {"/b", SHOW_BEG}, {"-B", SHOW_BEG}, {"/d", SHOW_DUR}, {"-D", SHOW_DUR},
        {"/u", SHOW_SPOKEN}, {"-U", SHOW_SPOKEN}, {"/v", 0xFF}, {"-V", 0xFF},
        {"/?", 0}, {"-?", 0}, {"/x", 0}, {"/nb", 0}, {"n", 0}, {"--", 0}, {"/", 0},
        {"-", 0}, {"", 0}, {"//", 0}, {"\\n", 0}, {"+n", 0}, {"/n ", 0}, {" /n", 0}, {"nn", 0},
    };
    for (const SwitchCase& c : cases)
        EXPECT_EQ(SwitchFlags(c.arg), c.flags) << '"' << c.arg << '"';
}

struct CommandLineCase {
    std::vector<const char*> args;  // after the program name
    bool valid;
    unsigned char flags;
};

TEST(ParseCommandLine, SpokenAloneByDefaultElseTheUnionOfTheSwitches)
{
    const CommandLineCase cases[] = {
        {{}, true, SHOW_SPOKEN},
        {{"/u"}, true, SHOW_SPOKEN},
        {{"/n"}, true, SHOW_NOW},
        {{"/n", "/n"}, true, SHOW_NOW},
        {{"/d", "/n"}, true, SHOW_NOW | SHOW_DUR},
        {{"/n", "-B", "/D", "-u"}, true, SHOW_NOW | SHOW_BEG | SHOW_DUR | SHOW_SPOKEN},
        {{"/v"}, true, 0xFF},
        {{"/n", "/v"}, true, 0xFF},
        {{"/?"}, false, 0},
        {{"/n", "/x"}, false, 0},
        {{"/x", "/n"}, false, 0},
        {{"/v", ""}, false, 0},
    };
    for (const CommandLineCase& c : cases) {
        std::vector<const char*> argv = c.args;
        argv.insert(argv.begin(), "uptime");
        argv.push_back(nullptr);
        unsigned char flags = 0x5A;
        const bool valid = ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data(), &flags);
        EXPECT_EQ(valid, c.valid) << c.args.size() << " arguments";
        if (c.valid) {
            EXPECT_EQ(flags, c.flags) << c.args.size() << " arguments";
        }
    }
}

struct DurationCase {
    ELAPSEDTIME uptime;
    const char* expected;
};

TEST(PrintDurationLine, PadsEveryFieldWithZeros)
{
    const DurationCase cases[] = {
        {{0, 0, 3, 4, 5, 6, 7}, "Dur: 0000/00/03@04:05:06.007 (YYYY/MM/DD@HH:MM:SS.mmm)\n"},
        {{1, 2, 0, 0, 0, 0, 0}, "Dur: 0001/02/00@00:00:00.000 (YYYY/MM/DD@HH:MM:SS.mmm)\n"},
        {{0, 0, 6, 11, 34, 42, 500}, "Dur: 0000/00/06@11:34:42.500 (YYYY/MM/DD@HH:MM:SS.mmm)\n"},
        {{0, 0, 0, 0, 0, 0, 0}, "Dur: 0000/00/00@00:00:00.000 (YYYY/MM/DD@HH:MM:SS.mmm)\n"},
        {{29226, 11, 30, 23, 59, 59, 999}, "Dur: 29226/11/30@23:59:59.999 (YYYY/MM/DD@HH:MM:SS.mmm)\n"},
    };
    for (const DurationCase& c : cases)
        EXPECT_EQ(CaptureOutput("uptime", [&](std::FILE* f) { PrintDurationLine(f, c.uptime); }), c.expected);
}

TEST(PrintTimeLine, ShowsTheCalendarFieldsAfterItsLabel)
{
    SYSTEMTIME now = At(2011, 5, 26, 19, 34, 42, 500);
    now.wDayOfWeek = 4;
    EXPECT_EQ(CaptureOutput("uptime", [&](std::FILE* f) { PrintTimeLine(f, "Now", now); }),
              "Now: 2011/05/26@19:34:42.500 (YYYY/MM/DD@HH:MM:SS.mmm)\n");
    EXPECT_EQ(CaptureOutput("uptime", [&](std::FILE* f) { PrintTimeLine(f, "Beg", At(1601, 1, 1, 0, 0, 0, 9)); }),
              "Beg: 1601/01/01@00:00:00.009 (YYYY/MM/DD@HH:MM:SS.mmm)\n");
}

struct SpokenCase {
    const char* name;
    ELAPSEDTIME uptime;
    const char* expected;
};

TEST(PrintSpokenLine, NamesEachUnitThatIsNotZeroAndAlwaysTheMilliseconds)
{
    const SpokenCase cases[] = {
        {"HOST", {0, 0, 0, 0, 0, 0, 250}, "\\\\HOST has been up for: and 250 milliseconds.\n"},
        {"HOST", {0, 0, 1, 0, 0, 0, 1}, "\\\\HOST has been up for: 1 day, and 1 millisecond.\n"},
        {"HOST", {0, 0, 0, 0, 0, 0, 0}, "\\\\HOST has been up for: and 0 milliseconds.\n"},
        {"HOST", {0, 0, 2, 0, 0, 5, 0}, "\\\\HOST has been up for: 2 days, 5 seconds, and 0 milliseconds.\n"},
        {"HOST", {0, 0, 6, 11, 34, 42, 500},
         "\\\\HOST has been up for: 6 days, 11 hours, 34 minutes, 42 seconds, and 500 milliseconds.\n"},
        {"PC", {1, 1, 1, 1, 1, 1, 1},
         "\\\\PC has been up for: 1 year, 1 month, 1 day, 1 hour, 1 minute, 1 second, and 1 millisecond.\n"},
        {"PC", {2, 2, 2, 2, 2, 2, 2},
         "\\\\PC has been up for: 2 years, 2 months, 2 days, 2 hours, 2 minutes, 2 seconds, and 2 milliseconds.\n"},
        {"PC", {3, 0, 0, 0, 59, 0, 999}, "\\\\PC has been up for: 3 years, 59 minutes, and 999 milliseconds.\n"},
        {"?", {0, 1, 0, 0, 0, 0, 10}, "\\\\? has been up for: 1 month, and 10 milliseconds.\n"},
        // The name is data, never a format.
        {"A%sB%d", {0, 0, 0, 1, 0, 0, 0}, "\\\\A%sB%d has been up for: 1 hour, and 0 milliseconds.\n"},
        {"", {0, 0, 0, 0, 0, 0, 2}, "\\\\ has been up for: and 2 milliseconds.\n"},
    };
    for (const SpokenCase& c : cases)
        EXPECT_EQ(CaptureOutput("uptime", [&](std::FILE* f) { PrintSpokenLine(f, c.name, c.uptime); }),
                  c.expected);
}

TEST(ReportFailure, PrintsTheLastErrorValueAsASignedNumber)
{
    int rc = 0;
    EXPECT_EQ(CaptureOutput("uptime", [&](std::FILE* f) { rc = ReportFailure(f, ERROR_NOT_FOUND); }),
              "(error 1168)\n");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(CaptureOutput("uptime", [&](std::FILE* f) { rc = ReportFailure(f, 0x80040154u); }),
              "(error -2147221164)\n");
    EXPECT_EQ(rc, 1);
}

struct ReportResult {
    std::string out;
    std::string err;
    int rc;
};

ReportResult Report(unsigned char flags, const ReportTimes& times, const char* name)
{
    ReportResult r = {};
    r.out = CaptureOutput("uptime-out", [&](std::FILE* out) {
        r.err = CaptureOutput("uptime-err", [&](std::FILE* err) { r.rc = PrintReport(out, err, flags, times, name); });
    });
    return r;
}

// Booted at 08:00:00.000 on 20 May 2011 and run at 19:34:42.500 on 26 May
// 2011, local time two hours ahead of UTC throughout.
ReportTimes MayWeek()
{
    ReportTimes t = {};
    t.nowLocal = At(2011, 5, 26, 19, 34, 42, 500);
    t.bootLocal = At(2011, 5, 20, 8, 0, 0, 0);
    t.nowUtc = At(2011, 5, 26, 17, 34, 42, 500);
    t.bootUtc = At(2011, 5, 20, 6, 0, 0, 0);
    return t;
}

const char NOW_LINE[] = "Now: 2011/05/26@19:34:42.500 (YYYY/MM/DD@HH:MM:SS.mmm)\n";
const char BEG_LINE[] = "Beg: 2011/05/20@08:00:00.000 (YYYY/MM/DD@HH:MM:SS.mmm)\n";
const char DUR_LINE[] = "Dur: 0000/00/06@11:34:42.500 (YYYY/MM/DD@HH:MM:SS.mmm)\n";
const char SPOKEN_LINE[] = "\\\\HOST has been up for: 6 days, 11 hours, 34 minutes, 42 seconds, and 500 milliseconds.\n";

struct ReportCase {
    unsigned char flags;
    std::string expected;
};

TEST(PrintReport, PrintsTheChosenLinesInTheirOrder)
{
    const ReportCase cases[] = {
        {0xFF, std::string(NOW_LINE) + BEG_LINE + DUR_LINE + SPOKEN_LINE},
        {SHOW_NOW | SHOW_BEG | SHOW_DUR | SHOW_SPOKEN, std::string(NOW_LINE) + BEG_LINE + DUR_LINE + SPOKEN_LINE},
        {SHOW_SPOKEN, SPOKEN_LINE},
        {SHOW_DUR | SHOW_NOW, std::string(NOW_LINE) + DUR_LINE},
        {SHOW_BEG, BEG_LINE},
        {SHOW_BEG | SHOW_SPOKEN, std::string(BEG_LINE) + SPOKEN_LINE},
        {0x0F, ""},  // the low bits show nothing
    };
    for (const ReportCase& c : cases) {
        const ReportResult r = Report(c.flags, MayWeek(), "HOST");
        EXPECT_EQ(r.out, c.expected) << std::hex << int(c.flags);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.rc, 0);
    }
}

TEST(PrintReport, MeasuresTheUptimeInUtc)
{
    // At two hours ahead the local records span 1 February to 1 March, one
    // month; in UTC the uptime runs from 31 January and borrows two months.
    ReportTimes t = {};
    t.bootUtc = At(2011, 1, 31, 23, 0, 0, 0);
    t.nowUtc = At(2011, 3, 1, 0, 30, 0, 0);
    t.bootLocal = At(2011, 2, 1, 1, 0, 0, 0);
    t.nowLocal = At(2011, 3, 1, 2, 30, 0, 0);
    const ReportResult r = Report(SHOW_BEG | SHOW_DUR | SHOW_SPOKEN, t, "HOST");
    EXPECT_EQ(r.out, "Beg: 2011/02/01@01:00:00.000 (YYYY/MM/DD@HH:MM:SS.mmm)\n"
                     "Dur: 0000/00/28@01:30:00.000 (YYYY/MM/DD@HH:MM:SS.mmm)\n"
                     "\\\\HOST has been up for: 28 days, 1 hour, 30 minutes, and 0 milliseconds.\n");
    EXPECT_EQ(r.rc, 0);
}

struct FailedReportCase {
    const char* what;
    ReportTimes times;
    const char* nowLine;
    const char* begLine;
    const char* err;
};

struct FailedReportFlags {
    unsigned char flags;
    bool now;
    bool beg;
};

TEST(PrintReport, AnUptimeThatCannotBeHadKeepsTheTimeStampsBeforeTheError)
{
    // Booted a millisecond, or a day, after now: the Now and Beg lines come
    // before the uptime is taken and stay; the Dur and spoken lines never come.
    ReportTimes bootAfterNow = MayWeek();
    bootAfterNow.bootUtc = At(2011, 5, 26, 17, 34, 42, 501);
    bootAfterNow.bootLocal = At(2011, 5, 26, 19, 34, 42, 501);
    ReportTimes bootTomorrow = MayWeek();
    bootTomorrow.bootUtc = At(2011, 5, 27, 6, 0, 0, 0);
    bootTomorrow.bootLocal = At(2011, 5, 27, 8, 0, 0, 0);
    ReportTimes invalidNow = MayWeek();
    invalidNow.nowUtc = At(2011, 5, 32, 17, 34, 42, 500);
    const char zeroLine[] = ": 0000/00/00@00:00:00.000 (YYYY/MM/DD@HH:MM:SS.mmm)\n";
    const std::string zeroNow = std::string("Now") + zeroLine;
    const std::string zeroBeg = std::string("Beg") + zeroLine;
    const FailedReportCase cases[] = {
        {"boot one millisecond after now", bootAfterNow, NOW_LINE,
         "Beg: 2011/05/26@19:34:42.501 (YYYY/MM/DD@HH:MM:SS.mmm)\n", "(error 160)\n"},
        {"boot a day after now", bootTomorrow, NOW_LINE, "Beg: 2011/05/27@08:00:00.000 (YYYY/MM/DD@HH:MM:SS.mmm)\n",
         "(error 160)\n"},
        {"invalid current time", invalidNow, NOW_LINE, BEG_LINE, "(error 87)\n"},
        {"records never filled", ReportTimes(), zeroNow.c_str(), zeroBeg.c_str(), "(error 87)\n"},
    };
    const FailedReportFlags flagCases[] = {
        {SHOW_ALL, true, true},
        {SHOW_NOW | SHOW_BEG | SHOW_DUR | SHOW_SPOKEN, true, true},
        {SHOW_NOW, true, false},
        {SHOW_BEG | SHOW_DUR, false, true},
        {SHOW_DUR | SHOW_SPOKEN, false, false},
    };
    for (const FailedReportCase& c : cases) {
        for (const FailedReportFlags& f : flagCases) {
            const ReportResult r = Report(f.flags, c.times, "HOST");
            const std::string expected = std::string(f.now ? c.nowLine : "") + (f.beg ? c.begLine : "");
            EXPECT_EQ(r.out, expected) << c.what << ", flags " << std::hex << int(f.flags);
            EXPECT_EQ(r.err, c.err) << c.what << ", flags " << std::hex << int(f.flags);
            EXPECT_EQ(r.rc, 1) << c.what << ", flags " << std::hex << int(f.flags);
        }
    }
}

}  // namespace
