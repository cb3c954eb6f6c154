// peview: a PE image as the loader maps it, read through a byte source, and
// the lookup of its version resource in that view: the Windows build's
// guard before the platform's version functions, and the fallback of the
// reading from the file (verfile.h). No platform calls.
//
// The image is modelled as the loader maps it: a view of SizeOfImage bytes
// (rounded up to the section alignment, at least a 4 KiB page) that holds
// the headers at RVA 0 and each section at its virtual address over a
// page-rounded extent, filled from the file from the 512-byte sector at or
// below PointerToRawData and with zeros past the raw data. Between the
// sections the view reads as zeros. Every offset and size is checked in
// 64-bit arithmetic before it is read.
#pragma once

#include "bytes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct PeSection {
    std::uint32_t virtualAddress = 0;
    std::uint64_t mappedSize = 0;   // the page-rounded extent the loader maps
    std::uint64_t rawOffset = 0;    // file offset mapped at virtualAddress
    std::uint64_t rawSize = 0;      // bytes taken from the file; the rest of the extent is zeros
    bool readable = false;          // the section's read flag: without it its pages cannot be read
};

// Why ReadPeImage refused a file: the first of its checks that failed.
enum class PeRefusal {
    None,
    NoDosHeader,            // shorter than a DOS header, or no "MZ"
    NtOffsetNegative,
    NoPeSignature,          // NT headers cut short, or no "PE" (a 16-bit NE module, for one)
    UnknownLayout,          // an optional header of neither layout, or for a machine this system does not run
    EmptyView,              // SizeOfImage rounds to 0
    SectionTableTooLong,    // more than 96 sections, or a table past the view
    SectionTableCut,        // the file ends inside the section table
    HeadersPastTheirPages,  // NT headers or section table past the pages the headers map
    SectionMoved,           // a flat view's section not at its own file offset
    SectionPastView,
    RawDataPastFile,        // raw data that starts at or past the file's end, or ends past its last sector
    AlignmentsDiffer,       // a flat view whose file and section alignments differ
};

struct PeImage {
    PeRefusal refusal = PeRefusal::None;   // why ReadPeImage returned false
    std::uint64_t fileSize = 0;
    std::uint64_t viewSize = 0;       // the mapped view: SizeOfImage rounded as the loader rounds it
    std::uint64_t headerSize = 0;     // header bytes mapped from the file at RVA 0
    bool mappedFlat = false;          // section alignment below a page: the file is mapped as it lies
    bool sectionsInOrder = false;     // each section ends at or before the next one starts
    std::uint32_t resourceRva = 0;    // 0 without a resource directory
    std::uint32_t resourceSize = 0;
    std::vector<PeSection> sections;
};

// The headers and section table of a file of fileSize bytes. False when the
// loader would not map the file as an image, with the reason in
// image.refusal: no "MZ", no PE signature (a 16-bit NE module, for
// instance), an optional header of neither layout or for a machine this
// system does not run, a section table or section that does not fit the
// view or the file.
bool ReadPeImage(const PeByteSource& source, std::uint64_t fileSize, PeImage& image);

// size bytes at rva as the mapped view holds them. False when the range is
// not inside the view.
bool ReadMapped(const PeByteSource& source, const PeImage& image, std::uint64_t rva, std::uint64_t size,
                unsigned char* buffer);

// Whether every byte of [rva, rva + size) can be read in the mapped view (a
// size of 0 asks for the byte at rva): inside the view, in no section
// without the read flag.
bool RangeIsReadable(const PeImage& image, std::uint64_t rva, std::uint64_t size);

// --- The resource directory in the view ---

// The header and entries of one resource directory, as far as they lie in
// readable bytes of the view and were asked for.
struct ResourceDirectory {
    std::uint64_t rva = 0;
    std::uint16_t namedCount = 0;
    std::uint16_t idCount = 0;
    std::size_t available = 0;   // the entries inside the view, 8 bytes each:
    // in inlineEntries when they fit (a version resource's directories do),
    // else in moreEntries.
    static constexpr std::size_t INLINE_ENTRIES = 32;
    unsigned char inlineEntries[INLINE_ENTRIES * 8];
    std::vector<unsigned char> moreEntries;

    std::size_t Count() const { return static_cast<std::size_t>(namedCount) + idCount; }
    std::size_t Available() const { return available; }
    std::uint32_t Name(std::size_t i) const;
    std::uint32_t Offset(std::size_t i) const;   // from the resource root; the directory bit kept
};

// The directory at rva, with at most maxEntries of its entries: a lookup
// reads only the entries that its search reaches. False when its header
// does not lie in readable bytes.
bool ReadResourceDirectory(const PeByteSource& source, const PeImage& image, std::uint64_t rva,
                           ResourceDirectory& directory, std::size_t maxEntries = SIZE_MAX);

// One language entry of a resource.
struct PeResourceEntry {
    bool named = false;        // the name level's entry is a string...
    std::uint32_t name = 0;    // ...at this offset into the directory; else the id
    std::uint16_t language = 0;
    std::uint32_t rva = 0;     // the data entry's OffsetToData
    std::uint32_t size = 0;
    std::uint32_t codePage = 0;
};

// The data entry at rva into entry's rva, size and code page.
bool ReadDataEntry(const PeByteSource& source, const PeImage& image, std::uint64_t rva, PeResourceEntry& entry);

// The language directory of the version resource (RT_VERSION, id 1) as the
// platform's lookup finds it: a binary search of the id entries at each
// level. False without a resource directory, or when a directory on the way
// does not lie in the view or holds no such entry.
bool FindVersionLanguages(const PeByteSource& source, const PeImage& image, ResourceDirectory& languages);

// The guard's verdict: false when the version resource that the platform's
// lookup can reach has a language entry whose data entry or data does not
// lie in readable bytes of the mapped view; true otherwise, also for an
// image without one. Every language entry is checked, and a language
// directory of more than 1024 entries is refused.
bool VersionResourceIsInsideImage(const PeByteSource& source, const PeImage& image);
// The same verdict, keeping the language directory that FindVersionLanguages
// found (found false when it found none), so that FindMappedVersionResource
// after it need not look it up again.
bool VersionResourceIsInsideImage(const PeByteSource& source, const PeImage& image, ResourceDirectory& languages,
                                  bool& found);

// The version resource that the loader's lookup takes from the view: the
// languages found as above, then the language 0x0000 (neutral), 0x0409
// (English, United States) or 0x0009 (English), in that order, else the
// first data entry.
bool FindMappedVersionResource(const PeByteSource& source, const PeImage& image, PeResourceEntry& entry);
// The same choice among the languages that FindVersionLanguages found.
bool FindMappedVersionResource(const PeByteSource& source, const PeImage& image, const ResourceDirectory& languages,
                               PeResourceEntry& entry);

// The languages the lookups try, in order, before the first entry: the
// order the platform takes under an English (United States) locale.
constexpr std::uint16_t PREFERRED_LANGUAGES[] = {0x0000, 0x0409, 0x0009};
