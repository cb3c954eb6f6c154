// file: the per-character rule of the platform's runtime, apart from the
// entry function (file.cpp) so that the unit test links it as it is.
#include "classify.h"

#include <ctype.h>
#include <wchar.h>

bool IsTextCharacter(wchar_t ch)
{
    return iswctype(ch, _BLANK | _PUNCT | _ALPHA | _DIGIT) != 0 || iswctype(ch, _SPACE) != 0;
}
