// peread: a bounded reader of a PE image's headers, section table and
// resource directory, over a callback that reads bytes at a file offset.
// No platform calls: the same code serves the Windows guard (read through an
// open handle) and a reader of files on any system.
//
// The image is modelled as the loader maps it: a view of SizeOfImage bytes
// (rounded up to the section alignment, at least a 4 KiB page) that holds
// the headers at RVA 0 and each section at its virtual address over a
// page-rounded extent, filled from the file from the 512-byte sector at or
// below PointerToRawData and with zeros past the raw data. Between the
// sections the view reads as zeros. Every offset and size is checked in
// 64-bit arithmetic before it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads up to size bytes at a file offset into buffer; returns how many it
// read (fewer at the end of the file, 0 past it or on an error).
struct PeByteSource {
    void* context;
    std::size_t (*readAt)(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size);
};

// A file held in memory, read by BufferSource.
struct PeBuffer {
    const unsigned char* data;
    std::size_t size;
};
PeByteSource BufferSource(const PeBuffer& buffer);

// Reads of another source through one cached 4 KiB block: the headers and
// section table share one, and so, in the usual layout, do the resource
// directory's levels and data entries. A read that crosses a block's end
// goes straight to the source.
class PeBlockCache {
public:
    explicit PeBlockCache(PeByteSource inner) : inner_(inner) {}
    PeBlockCache(const PeBlockCache&) = delete;
    PeBlockCache& operator=(const PeBlockCache&) = delete;

    PeByteSource Source() { return PeByteSource{this, &PeBlockCache::Read}; }

private:
    static constexpr std::uint64_t BLOCK = 4096;
    static std::size_t Read(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size);

    PeByteSource inner_;
    unsigned char block_[BLOCK];
    std::uint64_t cachedStart_ = 0;
    std::size_t cachedSize_ = 0;
    bool cached_ = false;
};

struct PeSection {
    std::uint32_t virtualAddress = 0;
    std::uint64_t mappedSize = 0;   // the page-rounded extent the loader maps
    std::uint64_t rawOffset = 0;    // file offset mapped at virtualAddress
    std::uint64_t rawSize = 0;      // bytes taken from the file; the rest of the extent is zeros
    bool readable = false;          // the section's read flag: without it its pages cannot be read
};

struct PeImage {
    std::uint64_t fileSize = 0;
    std::uint64_t viewSize = 0;       // the mapped view: SizeOfImage rounded as the loader rounds it
    std::uint64_t headerSize = 0;     // header bytes mapped from the file at RVA 0
    bool mappedFlat = false;          // section alignment below a page: the file is mapped as it lies
    std::uint32_t resourceRva = 0;    // 0 without a resource directory
    std::uint32_t resourceSize = 0;
    std::vector<PeSection> sections;
};

// The headers and section table of a file of fileSize bytes. False when the
// loader would not map the file as an image: no "MZ", no PE signature (a
// 16-bit NE module, for instance), an optional header of neither layout or
// for a machine this system does not run, a section table or section that
// does not fit the view or the file. anyMachine takes an image of either
// layout for any machine (for a reader that maps RVAs to the file itself).
bool ReadPeImage(const PeByteSource& source, std::uint64_t fileSize, PeImage& image, bool anyMachine = false);

// size bytes at rva as the mapped view holds them. False when the range is
// not inside the view.
bool ReadMapped(const PeByteSource& source, const PeImage& image, std::uint64_t rva, std::uint64_t size,
                unsigned char* buffer);

// Whether every byte of [rva, rva + size) can be read in the mapped view (a
// size of 0 asks for the byte at rva): inside the view, in no section
// without the read flag.
bool RangeIsReadable(const PeImage& image, std::uint64_t rva, std::uint64_t size);

constexpr std::uint16_t RT_VERSION_TYPE = 16;
constexpr std::uint16_t VERSION_RESOURCE_ID = 1;

// One language entry of a resource.
struct PeResourceEntry {
    bool named = false;        // the name level's entry is a string...
    std::uint32_t name = 0;    // ...at this offset into the directory; else the id
    std::uint16_t language = 0;
    std::uint32_t rva = 0;     // the data entry's OffsetToData
    std::uint32_t size = 0;
    std::uint32_t codePage = 0;
};

// Every language entry under every name of the version resource type
// (RT_VERSION), in directory order. Each directory is followed once, however
// often entries point to it. False when a directory or data entry on the way
// does not lie in the view, or past 256 directories or 1024 entries (no real
// resource comes near); entries holds those found before it.
bool ListVersionResources(const PeByteSource& source, const PeImage& image, std::vector<PeResourceEntry>& entries);

// The guard's verdict: false when the version resource (RT_VERSION, id 1)
// that the platform's lookup can reach has a language entry whose data entry
// or data does not lie in readable bytes of the mapped view; true otherwise,
// also for an image without one. The type and name are found as the
// platform finds them (a binary search of the id entries; a directory that
// does not lie in the view finds nothing); every language entry is checked,
// and a language directory of more than 1024 entries is refused.
// accepted, when given, receives the entries checked.
bool VersionResourceIsInsideImage(const PeByteSource& source, const PeImage& image,
                                  std::vector<PeResourceEntry>* accepted = nullptr);

// The file range that holds [rva, rva + size): the section whose extent
// holds rva, the range inside that section's raw data. False when no section
// holds it so, or when the range does not lie inside the file.
bool RvaRangeToFileRange(const PeImage& image, std::uint64_t rva, std::uint64_t size, std::uint64_t& fileOffset);

// --- The version block as the platform's version functions read it from a file ---
//
// They read the file itself, not a mapped image: the PE headers (a "PE"
// word at the NT headers offset and an optional header of either layout),
// the section table, and then the whole raw data of the first section whose
// raw extent [VirtualAddress, VirtualAddress + SizeOfRawData) holds the
// resource directory. In it they find type RT_VERSION and name 1, each by
// the binary search of the id entries, and then the language 0x0000
// (neutral), 0x0409 (English, United States) or 0x0009 (English), in that
// order, else the directory's very first entry: the order they take under
// an English (United States) locale. The data's RVA is mapped to the file
// through the first section whose raw extent holds it. A 16-bit NE module's
// version resource comes from its resource table. Every range read is
// checked against the file's size; every directory and data entry must lie
// in the resource section's raw data.

// Where a version resource lies in the file, and its size.
struct VersionResourceLocation {
    bool isNe = false;        // a 16-bit block, from an NE module
    std::uint64_t fileOffset = 0;
    std::uint32_t size = 0;
};

// The version resource that the platform's version functions take from the
// file by their own reading, or false when they find none.
bool LocateVersionResource(const PeByteSource& source, std::uint64_t fileSize, VersionResourceLocation& location);

// The version resource that the loader's lookup takes from the image view
// when the functions' own reading finds none: type and name as
// VersionResourceIsInsideImage finds them, the language in the order above,
// else the first data entry.
bool FindMappedVersionResource(const PeByteSource& source, const PeImage& image, PeResourceEntry& entry);

// The block as those functions hand it over: the resource's bytes in a
// zero-filled buffer of the size they ask for (twice the resource and 4
// bytes; (size - 52) * 4 for an NE block), with their signature "FE2X"
// written right after a 32-bit block's root where the buffer holds it, cut
// past 64 KiB, beyond which no root's wLength reaches. False when neither
// their own reading nor the loader's view finds one, or when the guard
// (VersionResourceIsInsideImage) refuses the file.
bool ReadVersionBlock(const PeByteSource& source, std::uint64_t fileSize, std::vector<unsigned char>& block);
