// verfile: the version block as the platform's version functions read it
// from a file, for a system without them (Ostrel for Linux). No platform calls.
//
// They read the file itself, not a mapped image: the PE headers (a "PE"
// word at the NT headers offset and an optional header of either layout),
// the section table, and then the whole raw data of the first section whose
// raw extent [VirtualAddress, VirtualAddress + SizeOfRawData) holds the
// resource directory. In it they find type RT_VERSION and name 1, each by
// the binary search of the id entries, and then the language in the order
// of PREFERRED_LANGUAGES (peview.h), else the directory's very first entry.
// The data's RVA is mapped to the file through the first section whose raw
// extent holds it. A 16-bit NE module's version resource comes from its
// resource table. Every range read is checked against the file's size;
// every directory and data entry must lie in the resource section's raw data.
#pragma once

#include "bytes.h"

#include <cstdint>
#include <vector>

// The largest block ReadVersionBlock hands over: no root's wLength reaches
// past 64 KiB, nor the signature written after it.
constexpr std::uint64_t MAX_VERSION_BLOCK = 0x10000 + 4;

// Where a version resource lies in the file, and its size.
struct VersionResourceLocation {
    bool isNe = false;        // a 16-bit block, from an NE module
    std::uint64_t fileOffset = 0;
    std::uint32_t size = 0;
};

// The version resource that the platform's version functions take from the
// file by their own reading, or false when they find none.
bool LocateVersionResource(const PeByteSource& source, std::uint64_t fileSize, VersionResourceLocation& location);

// The block as those functions hand it over: the resource's bytes in a
// zero-filled buffer of the size they ask for (twice the resource and 4
// bytes; (size - 52) * 4 for an NE block), with their signature "FE2X"
// written right after a 32-bit block's root where the buffer holds it, cut
// past 64 KiB, beyond which no root's wLength reaches. Where their own
// reading finds none, the resource that the loader's lookup takes from the
// image view (FindMappedVersionResource). False when neither finds one, or
// when the guard (VersionResourceIsInsideImage) refuses the file.
bool ReadVersionBlock(const PeByteSource& source, std::uint64_t fileSize, std::vector<unsigned char>& block);
