// Test helper: what a function writes to a stdio stream, read back byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <process.h>
#define CAPTURE_GETPID _getpid
#else
#include <unistd.h>
#define CAPTURE_GETPID getpid
#endif

// The stream is a scratch file in GoogleTest's temporary folder, opened in
// binary mode (a text-mode console's CR LF is the end-to-end tests' concern).
// Not tmpfile(): the Windows runtime makes that file in the root of the drive,
// which an ordinary user may not write. tag and the process id keep the names
// of test programs running side by side apart.
template <typename Write>
std::string CaptureOutput(const char* tag, Write write)
{
    const std::string path =
        testing::TempDir() + tag + "-capture-" + std::to_string(static_cast<long>(CAPTURE_GETPID())) + ".tmp";
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    if (f == nullptr) {
        ADD_FAILURE() << "cannot create " << path;
        return {};
    }
    write(f);
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(f);
    std::remove(path.c_str());
    return text;
}
