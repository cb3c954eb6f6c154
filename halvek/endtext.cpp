#include "endtext.h"

#include <cstdio>

std::string CopyEndText(bool succeeded, std::uint32_t errorCode)
{
    if (succeeded)
        return "Success!";
    char text[48];
    // "%.8X" prints as "%08.8X" does (a precision overrides the 0 flag):
    // eight upper-case digits, zero-padded.
    std::snprintf(text, sizeof text, "Failed! rc=%u (0x%.8X)", static_cast<unsigned>(errorCode),
                  static_cast<unsigned>(errorCode));
    return text;
}
