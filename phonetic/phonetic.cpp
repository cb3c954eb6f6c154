// phonetic: spells each argument in the radiotelephony spelling alphabet, one
// line per argument. Narrow (ANSI) bytes throughout; always exits 0.
#include "phonetic.h"

namespace {

// Our own table, not the published one: ALPHA, JULIET, WHISKY, and only 9 in
// its radio form.
const char* const LETTER_WORDS[26] = {
    "ALPHA", "BRAVO",  "CHARLIE", "DELTA",  "ECHO",    "FOXTROT", "GOLF",
    "HOTEL", "INDIA",  "JULIET",  "KILO",   "LIMA",    "MIKE",    "NOVEMBER",
    "OSCAR", "PAPA",   "QUEBEC",  "ROMEO",  "SIERRA",  "TANGO",   "UNIFORM",
    "VICTOR", "WHISKY", "X-RAY",  "YANKEE", "ZULU",
};

const char* const DIGIT_WORDS[10] = {
    "ZERO", "ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINER",
};

// ASCII-only folding: the default locale's mapping; bytes above 0x7F stay.
unsigned char FoldToUpper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace

void SpellArgument(std::FILE* out, const char* arg)
{
    std::fprintf(out, "%s = ", arg);
    for (const char* p = arg; *p != '\0'; ++p) {
        unsigned char c = FoldToUpper(static_cast<unsigned char>(*p));
        if (c >= 'A' && c <= 'Z')
            std::fputs(LETTER_WORDS[c - 'A'], out);
        else if (c >= '0' && c <= '9')
            std::fputs(DIGIT_WORDS[c - '0'], out);
        else
            std::fputc(c, out);
        if (p[1] != '\0')
            std::fputc(' ', out);
    }
}

int SpellArguments(std::FILE* out, int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("Need some input dude!\n", out);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        SpellArgument(out, argv[i]);
        std::fputc('\n', out);
    }
    return 0;
}
