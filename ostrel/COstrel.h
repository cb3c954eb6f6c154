// COstrel: the version record of one file, and the walk of its version block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Mirrors the platform's VS_FIXEDFILEINFO: 13 unsigned 32-bit fields, 52 bytes.
struct FixedFileInfo {
    std::uint32_t dwSignature;
    std::uint32_t dwStrucVersion;
    std::uint32_t dwFileVersionMS;
    std::uint32_t dwFileVersionLS;
    std::uint32_t dwProductVersionMS;
    std::uint32_t dwProductVersionLS;
    std::uint32_t dwFileFlagsMask;
    std::uint32_t dwFileFlags;
    std::uint32_t dwFileOS;
    std::uint32_t dwFileType;
    std::uint32_t dwFileSubtype;
    std::uint32_t dwFileDateMS;
    std::uint32_t dwFileDateLS;
};

// One string table of a version block, its strings in block order (duplicates kept).
// The report prints no language or code page: they are the record's own
// fields, read only by the unit tests and the version-block fuzz harness.
struct CStringTableInfo {
    std::wstring name;            // the table's key as stored, e.g. 040904B0
    std::uint16_t language = 0;   // high 16 bits of name read as hexadecimal
    std::uint16_t codePage = 0;   // low 16 bits
    std::vector<std::pair<std::wstring, std::wstring>> strings;
};

class COstrel {
public:
    COstrel() = default;
    // Fetches the version block of fileName and walks it; a file without one
    // (or that cannot be read) leaves the record empty but for fileName.
    // file is an open handle on it (read access, positioned at the start,
    // where it is left) through which the version resource is checked before
    // the platform reads it.
    explicit COstrel(const wchar_t* fileName, void* file);

    // Walks one version block of size bytes (the buffer the platform filled)
    // into fixedInfo, fileVersion and stringTables. Reads nothing outside
    // min(size, root wLength) and always ends; a record that does not fit
    // inside its parent (the root inside that extent) ends the walk of its
    // level, keeping what was read before it, and a string's value ends at
    // its string's end at the latest.
    void ParseVersionInfo(const unsigned char* block, std::size_t size);

    std::wstring fileName;
    std::wstring fileVersion;     // "a.b.c.d", empty without a fixed value
    FixedFileInfo fixedInfo = {};
    std::vector<std::pair<std::wstring, CStringTableInfo>> stringTables;
};

// A table name read by wcstoul's base-16 rules with a 32-bit unsigned long
// (the platform's): white space, sign, 0x prefix, digits; 0xFFFFFFFF past 32
// bits, negated after that by a minus sign. ASCII blanks and digits only: the
// platform's also takes other Unicode blanks and digit forms, which no table
// name of a real block holds (and the report prints no number from it).
std::uint32_t ParseTableNumber(const std::wstring& name);

#ifdef _WIN32
// Whether the platform's version functions can read the version resource of
// the file open as file (a HANDLE) without reading outside the image they
// map: false for a data entry or data outside it. COstrel_win.cpp.
bool VersionResourceIsReadable(void* file);
#endif
