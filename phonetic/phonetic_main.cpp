// phonetic's entry point, alone in its file so that the speller
// (phonetic.cpp) links into the unit test and the fuzz harness as it is.
#include "phonetic.h"

int main(int argc, char** argv)
{
    return SpellArguments(stdout, argc, argv);
}
