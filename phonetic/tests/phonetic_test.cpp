#include "../phonetic.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct SpellCase {
    const char* arg;
    const char* expected;
};

const SpellCase SPELL_CASES[] = {
    {"abc", "abc = ALPHA BRAVO CHARLIE"},
    {"ABC", "ABC = ALPHA BRAVO CHARLIE"},
    {"Hello World", "Hello World = HOTEL ECHO LIMA LIMA OSCAR   WHISKY OSCAR ROMEO LIMA DELTA"},
    {"A-1", "A-1 = ALPHA - ONE"},
    {"", " = "},
    {"-x", "-x = - X-RAY"},
    {"/x", "/x = / X-RAY"},
    {"%s%n", "%s%n = % SIERRA % NOVEMBER"},  // echoed as data, never as a format
    {"\xE9t\xC9", "\xE9t\xC9 = \xE9 TANGO \xC9"},
    {"\xFF", "\xFF = \xFF"},
    // The bytes just outside each range are echoed, not spelled.
    {"@[`{/:", "@[`{/: = @ [ ` { / :"},
    {"azAZ09", "azAZ09 = ALPHA ZULU ALPHA ZULU ZERO NINER"},
    {"abcdefghijklmnopqrstuvwxyz",
     "abcdefghijklmnopqrstuvwxyz = ALPHA BRAVO CHARLIE DELTA ECHO FOXTROT GOLF HOTEL INDIA "
     "JULIET KILO LIMA MIKE NOVEMBER OSCAR PAPA QUEBEC ROMEO SIERRA TANGO UNIFORM VICTOR "
     "WHISKY X-RAY YANKEE ZULU"},
    {"0123456789", "0123456789 = ZERO ONE TWO THREE FOUR FIVE SIX SEVEN EIGHT NINER"},
    {"  ", "   =    "},
    {"\t\x7F", "\t\x7F = \t \x7F"},
};

TEST(SpellArgument, WritesTheEchoAndOneItemPerByte)
{
    for (const SpellCase& c : SPELL_CASES) {
        EXPECT_EQ(CaptureOutput("phonetic", [&](std::FILE* f) { SpellArgument(f, c.arg); }), c.expected)
            << "argument \"" << c.arg << "\"";
    }
}

struct ProgramCase {
    std::vector<std::string> args;  // after the program name
    const char* expected;
};

TEST(SpellArguments, OneLinePerArgumentAndAlwaysZero)
{
    const ProgramCase cases[] = {
        {{}, "Need some input dude!\n"},
        {{"ab", "9"}, "ab = ALPHA BRAVO\n9 = NINER\n"},
        {{""}, " = \n"},
        {{"", ""}, " = \n = \n"},
        {{"Hello", "42"}, "Hello = HOTEL ECHO LIMA LIMA OSCAR\n42 = FOUR TWO\n"},
    };
    for (const ProgramCase& c : cases) {
        std::vector<std::string> storage = c.args;
        storage.insert(storage.begin(), "phonetic");
        std::vector<char*> argv;
        for (std::string& s : storage)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
        int rc = -1;
        std::string out = CaptureOutput("phonetic", [&](std::FILE* f) {
            rc = SpellArguments(f, static_cast<int>(storage.size()), argv.data());
        });
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(rc, 0);
    }
}

}  // namespace
