// What the tests and fuzz harnesses ask of a PE image beyond what Ostrel
// itself reads: every version resource listed, RVA ranges mapped to the
// file, the language entries the guard checks, and images of any machine.
#pragma once

#include "../peview.h"

#include <cstdint>
#include <vector>

// The refusal's name as the probes print it: "none", "no-dos-header", ...
const char* PeRefusalName(PeRefusal refusal);

// ReadPeImage for an image of either layout for any machine: the file as
// read with its Machine field set to the one the loader takes for the
// layout of its optional header.
bool ReadPeImageOfAnyMachine(const PeByteSource& source, std::uint64_t fileSize, PeImage& image);

// Every language entry under every name of the version resource type
// (RT_VERSION), in directory order. Each directory is followed once, however
// often entries point to it. False when a directory or data entry on the way
// does not lie in the view, or past 256 directories or 1024 entries (no real
// resource comes near); entries holds those found before it.
bool ListVersionResources(const PeByteSource& source, const PeImage& image, std::vector<PeResourceEntry>& entries);

// The data entries of the language directory that the guard
// (VersionResourceIsInsideImage) checks, those that lie in the view, in
// directory order; empty when the lookup finds no such directory.
void GuardedVersionEntries(const PeByteSource& source, const PeImage& image, std::vector<PeResourceEntry>& entries);

// The file range that holds [rva, rva + size): the section whose extent
// holds rva, the range inside that section's raw data. False when no section
// holds it so, or when the range does not lie inside the file.
bool RvaRangeToFileRange(const PeImage& image, std::uint64_t rva, std::uint64_t size, std::uint64_t& fileOffset);
