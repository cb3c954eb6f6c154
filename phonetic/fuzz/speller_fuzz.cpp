// Fuzz harness: the phonetic speller. The input, cut at its NUL bytes, gives
// the arguments; each is a heap buffer of exactly its bytes and terminator.
// SpellArgument must write exactly "<arg> = " and then one item per byte,
// single blanks between: the code word of a letter (either case) or digit,
// else the byte itself; SpellArguments one such line per argument, or its
// notice when there is none.
#include "../phonetic.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const LETTERS[26] = {
    "ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT", "GOLF", "HOTEL", "INDIA",
    "JULIET", "KILO", "LIMA", "MIKE", "NOVEMBER", "OSCAR", "PAPA", "QUEBEC", "ROMEO",
    "SIERRA", "TANGO", "UNIFORM", "VICTOR", "WHISKY", "X-RAY", "YANKEE", "ZULU",
};
const char* const DIGITS[10] = {"ZERO", "ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINER"};

std::string Expected(const std::string& arg)
{
    std::string out = arg + " = ";
    for (std::size_t i = 0; i < arg.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(arg[i]);
        if (i != 0)
            out += ' ';
        if (c >= 'a' && c <= 'z')
            out += LETTERS[c - 'a'];
        else if (c >= 'A' && c <= 'Z')
            out += LETTERS[c - 'A'];
        else if (c >= '0' && c <= '9')
            out += DIGITS[c - '0'];
        else
            out += static_cast<char>(c);
    }
    return out;
}

// What write puts on a memory stream.
template <typename Write>
std::string Captured(Write write)
{
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);
    FUZZ_CHECK(out != nullptr, "open_memstream failed");
    write(out);
    std::fclose(out);
    std::string text(buffer, length);
    std::free(buffer);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (size != 0)
        args.push_back(current);

    std::vector<std::unique_ptr<char[]>> storage;
    std::vector<char*> argv;
    static char program[] = "phonetic";
    argv.push_back(program);
    for (const std::string& arg : args) {
        storage.emplace_back(new char[arg.size() + 1]);
        std::memcpy(storage.back().get(), arg.c_str(), arg.size() + 1);
        argv.push_back(storage.back().get());
    }
    argv.push_back(nullptr);

    if (!args.empty()) {
        const std::string spelled = Captured([&](std::FILE* out) { SpellArgument(out, argv[1]); });
        FUZZ_CHECK(spelled == Expected(args[0]), "spelled \"%s\" as \"%s\"", args[0].c_str(), spelled.c_str());
    }

    int status = -1;
    const std::string all = Captured([&](std::FILE* out) {
        status = SpellArguments(out, static_cast<int>(argv.size() - 1), argv.data());
    });
    std::string want = args.empty() ? "Need some input dude!\n" : "";
    for (const std::string& arg : args)
        want += Expected(arg) + "\n";
    FUZZ_CHECK(all == want, "%zu arguments spelled as \"%s\"", args.size(), all.c_str());
    FUZZ_CHECK(status == 0, "exit status %d", status);
    return 0;
}
