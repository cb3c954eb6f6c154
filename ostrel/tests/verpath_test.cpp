#include "../verpath.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionPath, OnlyAQuestionMarkNameWithADottedOrSpacedComponentMayNameAnotherFile)
{
    const struct {
        const wchar_t* name;
        bool another;
    } CASES[] = {
        {L"prog.exe", false},
        {L"prog.exe.", false},    // without \\?\ both drop the dot alike
        {L"prog.exe ", false},
        {L"C:\\dir.\\prog.exe", false},
        {L"\\\\?\\C:\\dir\\prog.exe", false},
        {L"\\\\?\\C:\\dir\\prog.exe.", true},
        {L"\\\\?\\C:\\dir\\prog.exe ", true},
        {L"\\\\?\\C:\\dir\\prog.exe..", true},
        {L"\\\\?\\C:\\dir.\\prog.exe", true},     // any component
        {L"\\\\?\\C:\\dir \\prog.exe", true},
        {L"\\\\?\\C:\\dir/x.\\prog.exe", true},
        {L"\\\\?\\C:\\.\\prog.exe", true},
        {L"\\\\?\\C:\\dir\\", false},             // an empty last component
        {L"\\\\?\\UNC\\server\\share.\\prog.exe", true},
        {L"\\\\?\\C:\\di.r\\pr og.exe", false},   // inside a component
        {L"\\\\.\\C:\\dir\\prog.exe.", false},    // the device form is made full as a plain name is
        {L"\\\\?\\", false},
        {L"\\\\?", false},
        {L"", false},
        {nullptr, false},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(VersionFunctionsMayReadAnotherFile(c.name), c.another) << (c.name ? c.name : L"(null)");
}

}  // namespace
