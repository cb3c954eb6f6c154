// phonetic: spells each argument in the radiotelephony spelling alphabet.
#pragma once

#include <cstdio>

// Writes "<arg> = " and then one item per byte of arg, separated by single
// blanks: the code word of a letter (either case) or digit, else the byte itself.
// No line end.
void SpellArgument(std::FILE* out, const char* arg);

// The whole program over argv[1..argc-1]: one line per argument, or
// "Need some input dude!" when there is none. Returns the exit code, always 0.
int SpellArguments(std::FILE* out, int argc, char** argv);
