// Fuzz harness: the PE reader (headers, section table, the mapped view and
// the resource directory walks) on arbitrary file bytes.
//
// Input: the whole file. It is read through a byte source over a heap copy
// of exactly its length, so that AddressSanitizer flags any look past it.
// Properties: every walk ends (libFuzzer's per-input timeout, and a bound on
// the reads made); every range the guard accepts lies in readable bytes of
// the view the image describes; every file range the RVA helper gives lies
// inside the section's raw data and inside the file; a view whose sections
// lie in order reads as the walk of its whole table reads it. The version
// block that the version functions' own reading locates is handed over as
// the file's bytes at that offset, as far as the file goes, zeros after them
// but for the signature after the root, in a buffer of at most 64 KiB and 4
// bytes; the reads for it are bounded like the others.
#include "../verfile.h"
#include "../peview.h"
#include "../tests/peprobe.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

struct CountedFile {
    PeBuffer buffer;
    std::size_t reads = 0;
};

std::size_t CountedRead(void* context, std::uint64_t offset, unsigned char* out, std::size_t size)
{
    CountedFile& file = *static_cast<CountedFile*>(context);
    ++file.reads;
    const PeByteSource inner = BufferSource(file.buffer);
    return inner.readAt(inner.context, offset, out, size);
}

// Reads per directory level: a header, its entries, and the pieces a read
// is split into (at most two a section, and the headers).
constexpr std::size_t MAX_READS = 64 * 1024;
constexpr std::uint64_t MAX_MAPPED_READ = 1 << 20;

void CheckFileRange(const PeImage& image, std::uint64_t rva, std::uint64_t size)
{
    std::uint64_t offset = 0;
    if (!RvaRangeToFileRange(image, rva, size, offset))
        return;
    FUZZ_CHECK(offset <= image.fileSize && size <= image.fileSize - offset,
               "file range %llu+%llu outside a file of %llu bytes", static_cast<unsigned long long>(offset),
               static_cast<unsigned long long>(size), static_cast<unsigned long long>(image.fileSize));
    bool inRawData = false;
    for (const PeSection& section : image.sections)
        inRawData |= offset >= section.rawOffset && offset - section.rawOffset + size <= section.rawSize &&
                     rva >= section.virtualAddress && rva - section.virtualAddress < section.mappedSize;
    FUZZ_CHECK(inRawData, "file range %llu+%llu in no section's raw data", static_cast<unsigned long long>(offset),
               static_cast<unsigned long long>(size));
}

// guarded: the guard's verdict on the file, true when it is no image.
void CheckVersionBlock(const std::uint8_t* data, std::size_t size, const PeByteSource& source, CountedFile& file,
                       bool guarded)
{
    file.reads = 0;
    std::vector<unsigned char> block;
    const bool found = ReadVersionBlock(source, size, block);
    FUZZ_CHECK(file.reads <= MAX_READS, "%zu reads for the version block", file.reads);
    FUZZ_CHECK(block.size() <= 0x10004, "a block of %zu bytes", block.size());
    FUZZ_CHECK(found || block.empty(), "no block found, %zu bytes handed over", block.size());
    VersionResourceLocation location;
    if (!found || !guarded || !LocateVersionResource(source, size, location))
        return;
    // The file's bytes as far as the resource and the file go, zeros after them.
    const std::uint64_t count =
        location.fileOffset < size ? std::min<std::uint64_t>(location.size, size - location.fileOffset) : 0;
    auto fileByte = [&](std::uint64_t i) -> unsigned { return i < count ? data[location.fileOffset + i] : 0; };
    // Whether the block's bytes [from, to) are those, compared whole.
    static const unsigned char ZEROS[MAX_VERSION_BLOCK] = {};
    auto same = [&](std::uint64_t from, std::uint64_t to) {
        const std::uint64_t split = std::min(std::max(count, from), to);
        return (split == from || std::memcmp(block.data() + from, data + location.fileOffset + from, split - from) == 0) &&
               (to == split || std::memcmp(block.data() + split, ZEROS, to - split) == 0);
    };
    // The root's wLength as the file holds it: the signature may overwrite it.
    const std::uint64_t rootLength = fileByte(0) | (fileByte(1) << 8);
    const std::uint64_t signature = location.isNe ? block.size() : std::min<std::uint64_t>(rootLength, block.size());
    const std::uint64_t afterSignature = location.isNe ? block.size() : std::min<std::uint64_t>(rootLength + 4, block.size());
    if (same(0, signature) && same(afterSignature, block.size()))
        return;
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (i >= signature && i < afterSignature)
            continue;
        FUZZ_CHECK(block[i] == fileByte(i), "block byte %zu is %u, the file's at %llu %u", i, block[i],
                   static_cast<unsigned long long>(location.fileOffset + i), fileByte(i));
    }
}

// Where the sections lie in order, the view finds a piece's section by a
// binary search; it must be the view that the walk of the whole table gives:
// the same readable ranges and the same bytes, around every section's ends.
void CheckOrderedView(const PeByteSource& source, const PeImage& image)
{
    if (!image.sectionsInOrder)
        return;
    PeImage walked = image;
    walked.sectionsInOrder = false;
    constexpr std::uint64_t SPAN = 0x1800;   // reaches over a page boundary either way
    std::vector<unsigned char> ordered(SPAN), whole(SPAN);
    auto compare = [&](std::uint64_t rva) {
        const bool readable = RangeIsReadable(image, rva, SPAN);
        FUZZ_CHECK(readable == RangeIsReadable(walked, rva, SPAN), "%llu+%llu readable %d, walked %d",
                   static_cast<unsigned long long>(rva), static_cast<unsigned long long>(SPAN), readable, !readable);
        const bool read = ReadMapped(source, image, rva, SPAN, ordered.data());
        FUZZ_CHECK(read == ReadMapped(source, walked, rva, SPAN, whole.data()), "%llu+%llu read %d, walked %d",
                   static_cast<unsigned long long>(rva), static_cast<unsigned long long>(SPAN), read, !read);
        FUZZ_CHECK(!read || ordered == whole, "%llu+%llu: other bytes than the walked view's",
                   static_cast<unsigned long long>(rva), static_cast<unsigned long long>(SPAN));
    };
    compare(0);
    for (const PeSection& section : image.sections) {
        const std::uint64_t start = section.virtualAddress, end = start + section.mappedSize;
        for (std::uint64_t rva : {start, end}) {
            compare(rva);
            compare(rva >= SPAN / 2 ? rva - SPAN / 2 : 0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size == 0 ? 1 : size]);
    if (size != 0)
        std::memcpy(copy.get(), data, size);
    CountedFile file{PeBuffer{copy.get(), size}};
    const PeByteSource source{&file, CountedRead};

    // The guard's verdict, made once: on an image of another machine too.
    PeImage image;
    file.reads = 0;
    const bool isImage = ReadPeImage(source, size, image);
    bool guarded = !isImage || VersionResourceIsInsideImage(source, image);
    FUZZ_CHECK(file.reads <= MAX_READS, "%zu reads for the guard", file.reads);

    CheckVersionBlock(data, size, source, file, guarded);

    if (!isImage) {
        file.reads = 0;
        if (!ReadPeImageOfAnyMachine(source, size, image))
            return 0;
        guarded = VersionResourceIsInsideImage(source, image);
        FUZZ_CHECK(file.reads <= MAX_READS, "%zu reads for the guard", file.reads);
    }
    FUZZ_CHECK(image.viewSize != 0 && image.headerSize <= size, "view %llu, headers %llu",
               static_cast<unsigned long long>(image.viewSize), static_cast<unsigned long long>(image.headerSize));
    for (const PeSection& section : image.sections)
        FUZZ_CHECK(image.mappedFlat || section.virtualAddress + section.mappedSize <= image.viewSize,
                   "section at %u of %llu bytes past a view of %llu", section.virtualAddress,
                   static_cast<unsigned long long>(section.mappedSize),
                   static_cast<unsigned long long>(image.viewSize));

    std::vector<PeResourceEntry> accepted;
    file.reads = 0;
    if (guarded) {
        GuardedVersionEntries(source, image, accepted);
        // Each range once, into one buffer: a directory of a thousand
        // entries that all name one data entry of a megabyte would otherwise
        // cost a gigabyte of fresh pages, and no other check.
        std::set<std::pair<std::uint32_t, std::uint32_t>> read;
        // Kept from input to input: fresh pages for every input cost more
        // than the reads.
        static std::vector<unsigned char> block(MAX_MAPPED_READ);
        for (const PeResourceEntry& entry : accepted) {
            if (!read.insert({entry.rva, entry.size}).second)
                continue;
            const std::uint64_t length = entry.size == 0 ? 1 : entry.size;
            FUZZ_CHECK(entry.rva <= image.viewSize && length <= image.viewSize - entry.rva,
                       "accepted %u+%u outside a view of %llu", entry.rva, entry.size,
                       static_cast<unsigned long long>(image.viewSize));
            FUZZ_CHECK(RangeIsReadable(image, entry.rva, entry.size), "accepted %u+%u is not readable", entry.rva,
                       entry.size);
            if (length <= MAX_MAPPED_READ) {
                FUZZ_CHECK(ReadMapped(source, image, entry.rva, length, block.data()), "accepted %u+%u unread",
                           entry.rva, entry.size);
            }
        }
    }
    FUZZ_CHECK(file.reads <= MAX_READS, "%zu reads for the accepted entries", file.reads);

    CheckOrderedView(source, image);

    file.reads = 0;
    std::vector<PeResourceEntry> entries;
    ListVersionResources(source, image, entries);
    FUZZ_CHECK(file.reads <= MAX_READS, "%zu reads for the list", file.reads);
    for (const PeResourceEntry& entry : entries)
        CheckFileRange(image, entry.rva, entry.size);
    // Ranges around the section boundaries too.
    for (const PeSection& section : image.sections) {
        CheckFileRange(image, section.virtualAddress, section.rawSize);
        CheckFileRange(image, section.virtualAddress + section.rawSize, 1);
        if (section.rawSize != 0)
            CheckFileRange(image, section.virtualAddress + section.rawSize - 1, 1);
    }
    return 0;
}
