// Cross-built code must print through the platform runtime's printf family
// (the toolchain file arranges it): there "%s" and "%ws" take wide strings in
// wide output and an exact half rounds away from zero. MinGW's own C99 printf,
// which libstdc++'s headers would otherwise select, does neither.
#include "capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>

TEST(RuntimeStdio, RoundsAnExactHalfAwayFromZero)
{
#ifdef _MSC_VER
    GTEST_SKIP() << "the static UCRT of a Visual Studio build rounds an exact half to even; "
                    "the programs do their rounding in integers";
#else
    EXPECT_EQ(CaptureOutput("stdio", [](std::FILE* f) { std::fprintf(f, "%3.1f %3.1f", 0.25, 1.25); }), "0.3 1.3");
#endif
}

TEST(RuntimeStdio, FormatsAsThePlatformRuntime)
{
    // In a binary stream fwprintf writes UTF-16LE units.
    const std::string wide = CaptureOutput("stdio", [](std::FILE* f) {
        std::fwprintf(f, L"[%s][%ws][%I64d]", L"ab", L"cd", static_cast<long long>(1) << 40);
    });
    std::string narrowed;
    for (std::size_t i = 0; i + 1 < wide.size(); i += 2)
        narrowed.push_back(wide[i + 1] == 0 ? wide[i] : '?');
    EXPECT_EQ(narrowed, "[ab][cd][1099511627776]");
}
