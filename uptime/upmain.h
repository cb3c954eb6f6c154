// uptime's command line and report: the switches, the help text and the
// report lines, on calendar records that main has filled.
#pragma once

#include "timeutil.h"
#include "wintypes.h"

#include <cstdio>

// Display flags; each switch sets bits, /v all eight.
constexpr unsigned char SHOW_NOW = 0x80;
constexpr unsigned char SHOW_BEG = 0x40;
constexpr unsigned char SHOW_DUR = 0x20;
constexpr unsigned char SHOW_SPOKEN = 0x10;
constexpr unsigned char SHOW_ALL = 0xFF;

// The computer name buffer, its terminator included.
constexpr DWORD COMPUTER_NAME_LENGTH = 16;

// The bits one argument sets: exactly two characters, "-" or "/" and one of
// n, b, d, u, v in either case. 0 when it is no switch.
unsigned char SwitchFlags(const char* arg);

// The flags of argv[1..argc-1]: SHOW_SPOKEN alone without arguments, else the
// union of the switches'. false at the first argument that is no switch.
bool ParseCommandLine(int argc, const char* const* argv, unsigned char* flags);

void PrintHelp(std::FILE* err);

// "Now: ", "Beg: " or "Dur: " and the seven fields, zero-padded to fixed widths.
void PrintTimeLine(std::FILE* out, const char* label, const SYSTEMTIME& time);
void PrintDurationLine(std::FILE* out, const ELAPSEDTIME& uptime);

// "\\NAME has been up for: ", each unit that is not zero, "and N milliseconds.",
// written in one call.
void PrintSpokenLine(std::FILE* out, const char* computerName, const ELAPSEDTIME& uptime);

// "(error N)" with the last-error value; the exit status of a failed run, 1.
int ReportFailure(std::FILE* err, DWORD lastError);

// The four calendar records of one run.
struct ReportTimes {
    SYSTEMTIME nowLocal;
    SYSTEMTIME bootLocal;
    SYSTEMTIME nowUtc;
    SYSTEMTIME bootUtc;
};

// The report of one run: the lines that flags select, in the order Now, Beg,
// Dur, spoken, the uptime taken from the two UTC records after the Beg line.
// When the uptime cannot be had (a boot time after now) the Now and Beg lines
// already printed stay, the error line follows on err and the status is 1.
// The lines are flushed before it returns; after the first write to out that
// fails nothing more is written to out or err, and the status is 1.
// Returns the exit status, 0 or 1.
int PrintReport(std::FILE* out, std::FILE* err, unsigned char flags, const ReportTimes& times,
                const char* computerName);
