// Ostrel's help banner and help switches, shared by every build of it.
#pragma once

inline constexpr wchar_t BANNER[] =
    L"\nBrevant -- version 2.1.0\n"
    L"Copyright (C) 2026 Brevant. Reports the version resources of Windows files.\n"
    L"\nFormat:\n\n   Ostrel    [filename [...]]\n\n"
    L"Where filename is the name of an executable file (.EXE, .DLL, etc).\n\n";

// Exactly "/?", "-?" or "--help", folding only ASCII letters; Char is the
// argument's character type (wide on Windows, bytes elsewhere).
template <typename Char>
bool IsHelpSwitch(const Char* arg)
{
    static const char* const SWITCHES[] = {"/?", "-?", "--help"};
    for (const char* expected : SWITCHES) {
        const Char* a = arg;
        const char* e = expected;
        for (; *a != 0 && *e != 0; ++a, ++e) {
            const Char folded = (*a >= 'A' && *a <= 'Z') ? static_cast<Char>(*a - 'A' + 'a') : *a;
            if (folded != static_cast<Char>(*e))
                break;
        }
        if (*a == 0 && *e == 0)
            return true;
    }
    return false;
}
