// The version functions' own reading of a file: the version resource found
// through the file's headers, section table and resource directory (or an
// NE module's resource table), and the block handed over as they hand it
// over. Pure logic over a byte source.
#include "verfile.h"

#include "pe.h"
#include "peview.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t NE_FIXED_INFO_SIZE = 52;
const unsigned char BLOCK_SIGNATURE[4] = {'F', 'E', '2', 'X'};

// The functions write a signature right after a 32-bit block's root, when
// the buffer holds it: over the block's own bytes when its wLength is
// shorter than the resource.
void SignBlock(std::vector<unsigned char>& block, std::uint64_t asked)
{
    if (block.size() < 2)
        return;
    const std::uint64_t rootLength = ByteSpan(block.data(), block.size()).U16(0);
    if (asked >= rootLength + sizeof BLOCK_SIGNATURE && block.size() >= rootLength + sizeof BLOCK_SIGNATURE)
        std::memcpy(&block[static_cast<std::size_t>(rootLength)], BLOCK_SIGNATURE, sizeof BLOCK_SIGNATURE);
}

// Exactly size bytes at offset, all inside the file.
bool ReadExactly(const PeByteSource& source, std::uint64_t fileSize, std::uint64_t offset, std::size_t size,
                 unsigned char* buffer)
{
    return offset <= fileSize && size <= fileSize - offset && ReadFully(source, offset, buffer, size) == size;
}

struct RawSection {
    std::uint32_t virtualAddress;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
};

// The first section of the table whose raw extent holds rva, in the 32-bit
// arithmetic of the platform's search (an extent that wraps holds nothing
// past the wrap).
bool SectionOfRva(const ByteSpan& table, std::uint32_t rva, RawSection& section)
{
    for (std::size_t at = 0; table.Holds(at, pe::SECTION_HEADER_SIZE); at += pe::SECTION_HEADER_SIZE) {
        section = RawSection{table.U32(at + pe::SECTION_RVA_FIELD), table.U32(at + pe::SECTION_RAW_SIZE_FIELD),
                             table.U32(at + pe::SECTION_RAW_DATA_FIELD)};
        if (rva >= section.virtualAddress &&
            rva < static_cast<std::uint32_t>(section.virtualAddress + section.rawSize))
            return true;
    }
    return false;
}

// Room for a usual section table on the stack; a longer one is allocated.
constexpr std::size_t INLINE_SECTIONS = 96;

// The resource section's raw data, read on demand: offsets count from its
// start and every read must lie inside it.
struct ResourceSection {
    const PeByteSource* source;
    std::uint64_t fileOffset;
    std::uint64_t size;

    bool Read(std::uint64_t offset, std::size_t length, unsigned char* buffer) const
    {
        return offset <= size && length <= size - offset &&
               ReadFully(*source, fileOffset + offset, buffer, length) == length;
    }

    // The entry of id among the id entries of the directory at offset, by
    // binary search; its target offset, the directory bit dropped.
    bool FindId(std::uint64_t directory, std::uint16_t id, std::uint64_t root, std::uint64_t& target) const
    {
        unsigned char headerBytes[pe::DIRECTORY_HEADER_SIZE];
        if (!Read(directory, sizeof headerBytes, headerBytes))
            return false;
        const ByteSpan header(headerBytes, sizeof headerBytes);
        long low = header.U16(pe::NAMED_COUNT_FIELD);
        long high = low + static_cast<long>(header.U16(pe::ID_COUNT_FIELD)) - 1;
        while (low <= high) {
            const long middle = (low + high) / 2;
            unsigned char entryBytes[pe::DIRECTORY_ENTRY_SIZE];
            if (!Read(directory + pe::DIRECTORY_HEADER_SIZE + static_cast<std::uint64_t>(middle) * pe::DIRECTORY_ENTRY_SIZE,
                      sizeof entryBytes, entryBytes))
                return false;
            const ByteSpan entry(entryBytes, sizeof entryBytes);
            const std::uint16_t entryId = entry.U16(0);
            if (entryId == id) {
                target = root + (entry.U32(4) & pe::OFFSET_MASK);
                return true;
            }
            if (entryId > id)
                high = middle - 1;
            else
                low = middle + 1;
        }
        return false;
    }

    // The directory's first entry, whatever its counts say.
    bool FirstEntry(std::uint64_t directory, std::uint64_t root, std::uint64_t& target) const
    {
        unsigned char entryBytes[pe::DIRECTORY_ENTRY_SIZE];
        if (!Read(directory + pe::DIRECTORY_HEADER_SIZE, sizeof entryBytes, entryBytes))
            return false;
        target = root + (ByteSpan(entryBytes, sizeof entryBytes).U32(4) & pe::OFFSET_MASK);
        return true;
    }
};

bool LocatePeVersion(const PeByteSource& source, std::uint64_t fileSize, std::uint64_t nt,
                     VersionResourceLocation& location)
{
    unsigned char headerBytes[pe::NT_HEADERS_SIZE];
    if (nt >= fileSize)
        return false;
    const ByteSpan headers(headerBytes, ReadFully(source, nt, headerBytes, sizeof headerBytes));
    if (headers.Size() < pe::OPTIONAL_HEADER - 4)
        return false;
    // Fields past the bytes read count as zeros.
    const std::uint16_t magic = headers.U16(pe::OPTIONAL_HEADER);
    std::size_t directoriesField;
    if (magic == pe::MAGIC_32)
        directoriesField = pe::DIRECTORIES_FIELD_32;
    else if (magic == pe::MAGIC_64)
        directoriesField = pe::DIRECTORIES_FIELD_64;
    else
        return false;
    const std::size_t resourceField =
        pe::OPTIONAL_HEADER + directoriesField + pe::DIRECTORY_SIZE * pe::RESOURCE_DIRECTORY_INDEX;
    const std::uint32_t resourceRva = headers.U32(resourceField);
    if (headers.U32(resourceField + 4) == 0)
        return false;

    const std::size_t sectionCount = headers.U16(pe::SECTION_COUNT_FIELD);
    const std::size_t tableSize = sectionCount * pe::SECTION_HEADER_SIZE;
    unsigned char inlineTable[INLINE_SECTIONS * pe::SECTION_HEADER_SIZE];
    std::vector<unsigned char> longTable;
    unsigned char* tableBytes = inlineTable;
    if (sectionCount > INLINE_SECTIONS) {
        longTable.resize(tableSize);
        tableBytes = longTable.data();
    }
    if (!ReadExactly(source, fileSize, nt + pe::OPTIONAL_HEADER + headers.U16(pe::OPTIONAL_SIZE_FIELD), tableSize,
                     tableBytes))
        return false;
    const ByteSpan table(tableBytes, tableSize);
    RawSection resources;
    // The whole raw data is read first: it must all be in the file.
    if (!SectionOfRva(table, resourceRva, resources) || resources.rawOffset > fileSize ||
        resources.rawSize > fileSize - resources.rawOffset)
        return false;
    const ResourceSection section{&source, resources.rawOffset, resources.rawSize};
    const std::uint64_t root = resourceRva - resources.virtualAddress;
    std::uint64_t names, languages, dataEntry = 0;
    if (!section.FindId(root, pe::RT_VERSION_TYPE, root, names) ||
        !section.FindId(names, pe::VERSION_RESOURCE_ID, root, languages))
        return false;
    bool found = false;
    for (std::uint16_t language : PREFERRED_LANGUAGES) {
        if ((found = section.FindId(languages, language, root, dataEntry)))
            break;
    }
    if (!found && !section.FirstEntry(languages, root, dataEntry))
        return false;
    unsigned char dataBytes[pe::DATA_ENTRY_SIZE];
    if (!section.Read(dataEntry, sizeof dataBytes, dataBytes))
        return false;
    const ByteSpan data(dataBytes, sizeof dataBytes);
    RawSection holder;
    if (!SectionOfRva(table, data.U32(0), holder))
        return false;
    location.fileOffset = static_cast<std::uint32_t>(data.U32(0) - holder.virtualAddress + holder.rawOffset);
    location.size = data.U32(4);
    return true;
}

// The version resource in the resource table of an NE module whose header
// is at ne: type 0x8010, id 0x8001, offset and length in units of the
// table's alignment shift.
bool LocateNeVersion(const PeByteSource& source, std::uint64_t fileSize, std::uint64_t ne,
                     VersionResourceLocation& location)
{
    unsigned char headerBytes[pe::NE_HEADER_SIZE];
    if (!ReadExactly(source, fileSize, ne, sizeof headerBytes, headerBytes))
        return false;
    const ByteSpan header(headerBytes, sizeof headerBytes);
    const std::uint16_t tableStart = header.U16(pe::NE_RESOURCE_TABLE_FIELD);
    const std::uint16_t tableEnd = header.U16(pe::NE_RESIDENT_NAMES_FIELD);
    if (tableEnd <= tableStart)
        return false;
    std::vector<unsigned char> tableBytes(tableEnd - tableStart);
    if (!ReadExactly(source, fileSize, ne + tableStart, tableBytes.size(), tableBytes.data()) || tableBytes.size() < 2)
        return false;
    const ByteSpan table(tableBytes.data(), tableBytes.size());
    const unsigned shift = table.U16(0) & 31;
    std::uint64_t at = 2;
    while (at + pe::NE_TYPE_INFO_SIZE <= table.Size()) {
        const std::uint16_t type = table.U16(at);
        const std::uint16_t count = table.U16(at + 2);
        if (type == 0)
            return false;
        const std::uint64_t names = at + pe::NE_TYPE_INFO_SIZE;
        if (type == pe::NE_VERSION_TYPE) {
            for (std::uint64_t n = 0; n < count; ++n) {
                const std::uint64_t name = names + n * pe::NE_NAME_INFO_SIZE;
                if (name + pe::NE_NAME_INFO_SIZE > table.Size())
                    return false;
                if (table.U16(name + 6) == pe::NE_VERSION_ID) {
                    location.isNe = true;
                    location.fileOffset = static_cast<std::uint32_t>(table.U16(name)) << shift;
                    location.size = static_cast<std::uint32_t>(table.U16(name + 2)) << shift;
                    return true;
                }
            }
            return false;
        }
        at = names + static_cast<std::uint64_t>(count) * pe::NE_NAME_INFO_SIZE;
    }
    return false;
}

}  // namespace

bool LocateVersionResource(const PeByteSource& source, std::uint64_t fileSize, VersionResourceLocation& location)
{
    location = VersionResourceLocation();
    unsigned char dosBytes[pe::DOS_HEADER_SIZE];
    if (!ReadExactly(source, fileSize, 0, sizeof dosBytes, dosBytes))
        return false;
    const ByteSpan dos(dosBytes, sizeof dosBytes);
    if (dos.U16(0) != pe::DOS_SIGNATURE)
        return false;
    const std::int32_t ntOffset = static_cast<std::int32_t>(dos.U32(pe::NT_OFFSET_FIELD));
    unsigned char signatureBytes[2];
    if (ntOffset < 0 ||
        !ReadExactly(source, fileSize, static_cast<std::uint64_t>(ntOffset), sizeof signatureBytes, signatureBytes))
        return false;
    const std::uint64_t nt = static_cast<std::uint64_t>(ntOffset);
    const std::uint16_t signature = ByteSpan(signatureBytes, sizeof signatureBytes).U16(0);
    if (signature == pe::PE_SIGNATURE_WORD)
        return LocatePeVersion(source, fileSize, nt, location);
    return signature == pe::NE_SIGNATURE && LocateNeVersion(source, fileSize, nt, location);
}

bool ReadVersionBlock(const PeByteSource& source, std::uint64_t fileSize, std::vector<unsigned char>& block)
{
    block.clear();
    PeImage image;
    const bool isImage = ReadPeImage(source, fileSize, image);
    ResourceDirectory languages;
    bool hasLanguages = false;
    if (isImage && !VersionResourceIsInsideImage(source, image, languages, hasLanguages))
        return false;
    VersionResourceLocation location;
    if (!LocateVersionResource(source, fileSize, location)) {
        // Where their own reading finds nothing, they load the file as the
        // loader maps it and read the resource from that view.
        PeResourceEntry entry;
        if (!isImage || !hasLanguages || !FindMappedVersionResource(source, image, languages, entry))
            return false;
        const std::uint32_t asked = entry.size * 2 + 4;
        const std::uint64_t bufferSize = std::min<std::uint64_t>(asked, MAX_VERSION_BLOCK);
        block.assign(static_cast<std::size_t>(bufferSize), 0);
        const std::uint64_t copied = std::min<std::uint64_t>(entry.size, bufferSize);
        if (!RangeIsReadable(image, entry.rva, copied) || !ReadMapped(source, image, entry.rva, copied, block.data())) {
            block.clear();
            return false;
        }
        SignBlock(block, asked);
        return true;
    }
    // The buffer size the platform asks for, in its 32-bit arithmetic.
    const std::uint32_t asked = location.isNe ? (location.size - NE_FIXED_INFO_SIZE) * 4 : location.size * 2 + 4;
    const std::uint64_t bufferSize = std::min<std::uint64_t>(asked, MAX_VERSION_BLOCK);
    const std::uint64_t copied = std::min<std::uint64_t>(location.size, bufferSize);
    block.assign(static_cast<std::size_t>(bufferSize), 0);
    // Read from the file as far as it goes; the rest of the buffer stays zero.
    if (location.fileOffset < fileSize)
        ReadFully(source, location.fileOffset, block.data(),
                  static_cast<std::size_t>(std::min(copied, fileSize - location.fileOffset)));
    if (!location.isNe)
        SignBlock(block, asked);
    return true;
}
