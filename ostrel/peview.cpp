// The loader's view of a PE image: headers, section table, the mapped-view
// model and the lookup of the version resource in it. Pure logic over a
// byte source.
#include "peview.h"

#include "pe.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint64_t PAGE_MASK = 0xFFF;
constexpr std::uint64_t SECTOR_MASK = 0x1FF;
constexpr std::size_t MAX_SECTIONS = 96;
// Bound of the guard's walk, far above any real version resource (one name,
// a few languages), so that a crafted directory cannot make it read for long.
constexpr std::size_t MAX_LANGUAGE_ENTRIES = 1024;

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t mask)
{
    return (value + mask) & ~mask;
}

// One stretch of the view with a single owner: a section (later sections
// map over earlier ones) or, with owner null, the headers and the zeros
// between sections.
struct Piece {
    std::uint64_t start;
    std::uint64_t end;
    const PeSection* owner;
};

bool SectionHolds(const PeSection& section, std::uint64_t rva)
{
    return rva >= section.virtualAddress && rva - section.virtualAddress < section.mappedSize;
}

// The piece that starts at at, in a view whose sections may lie in any order
// and over each other.
Piece AnyPieceAt(const PeImage& image, std::uint64_t at, std::uint64_t end)
{
    const PeSection* owner = nullptr;
    std::size_t ownerIndex = 0;
    for (std::size_t i = image.sections.size(); i-- > 0;) {
        if (SectionHolds(image.sections[i], at)) {
            owner = &image.sections[i];
            ownerIndex = i;
            break;
        }
    }
    std::uint64_t pieceEnd = end;
    if (owner != nullptr)
        pieceEnd = std::min(pieceEnd, owner->virtualAddress + owner->mappedSize);
    // A section that starts inside the piece takes over there, unless an
    // owner mapped after it covers it.
    for (std::size_t i = owner != nullptr ? ownerIndex + 1 : 0; i < image.sections.size(); ++i) {
        const PeSection& later = image.sections[i];
        if (later.mappedSize != 0 && later.virtualAddress > at && later.virtualAddress < pieceEnd)
            pieceEnd = later.virtualAddress;
    }
    return Piece{at, pieceEnd, owner};
}

// The same piece where the sections lie in order, none over another (as in
// every real image): the first section that ends past at either holds it,
// and so owns the piece alone, or starts after it, and then the first mapped
// one from there on ends the piece of zeros before it.
Piece OrderedPieceAt(const PeImage& image, std::uint64_t at, std::uint64_t end)
{
    const std::vector<PeSection>& sections = image.sections;
    std::size_t low = 0, high = sections.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (sections[middle].virtualAddress + sections[middle].mappedSize <= at)
            low = middle + 1;
        else
            high = middle;
    }
    for (std::size_t i = low; i < sections.size(); ++i) {
        const PeSection& section = sections[i];
        if (SectionHolds(section, at))
            return Piece{at, std::min(end, section.virtualAddress + section.mappedSize), &section};
        if (section.mappedSize != 0)
            return Piece{at, std::min<std::uint64_t>(end, section.virtualAddress), nullptr};
    }
    return Piece{at, end, nullptr};
}

// Calls visit(piece) for the pieces of [rva, end), in order; end <= viewSize.
template <typename Visit>
bool ForEachPiece(const PeImage& image, std::uint64_t rva, std::uint64_t end, Visit visit)
{
    std::uint64_t at = rva;
    while (at < end) {
        const Piece piece = image.mappedFlat        ? Piece{at, end, nullptr}
                            : image.sectionsInOrder ? OrderedPieceAt(image, at, end)
                                                    : AnyPieceAt(image, at, end);
        if (!visit(piece))
            return false;
        at = piece.end;
    }
    return true;
}

// Reads [start, end) of the file into buffer, zeros where the file has no bytes.
bool ReadOrZero(const PeByteSource& source, std::uint64_t offset, std::uint64_t size, unsigned char* buffer)
{
    const std::size_t got = ReadFully(source, offset, buffer, static_cast<std::size_t>(size));
    std::memset(buffer + got, 0, static_cast<std::size_t>(size) - got);
    return true;
}

bool InsideView(const PeImage& image, std::uint64_t rva, std::uint64_t size)
{
    return rva <= image.viewSize && size <= image.viewSize - rva;
}

// How many bytes from rva on can be read, up to size.
std::uint64_t ReadablePrefix(const PeImage& image, std::uint64_t rva, std::uint64_t size)
{
    if (rva >= image.viewSize)
        return 0;
    std::uint64_t readable = 0;
    ForEachPiece(image, rva, rva + std::min(size, image.viewSize - rva), [&](const Piece& piece) {
        if (piece.owner != nullptr && !piece.owner->readable)
            return false;
        readable = piece.end - rva;
        return true;
    });
    return readable;
}

enum class Lookup { Found, NotFound, Fault };

// The id entry of id among the directory's id entries, by the binary search
// the platform's lookup makes (it compares the low 16 bits of each name),
// each entry it reaches read from the view; an entry it would read outside
// the readable view is a fault.
Lookup FindById(const PeByteSource& source, const PeImage& image, const ResourceDirectory& directory,
                std::uint16_t id, bool wantDirectory, std::uint32_t& offset)
{
    const std::uint64_t first = directory.rva + pe::DIRECTORY_HEADER_SIZE;
    long low = directory.namedCount;
    long high = low + static_cast<long>(directory.idCount) - 1;
    while (low <= high) {
        const long middle = (low + high) / 2;
        const std::uint64_t at = first + static_cast<std::uint64_t>(middle) * pe::DIRECTORY_ENTRY_SIZE;
        unsigned char entryBytes[pe::DIRECTORY_ENTRY_SIZE];
        if (!RangeIsReadable(image, at, sizeof entryBytes) || !ReadMapped(source, image, at, sizeof entryBytes, entryBytes))
            return Lookup::Fault;
        const ByteSpan entry(entryBytes, sizeof entryBytes);
        const std::uint16_t entryId = entry.U16(0);
        if (entryId == id) {
            const std::uint32_t entryOffset = entry.U32(4);
            if (((entryOffset & pe::ENTRY_IS_DIRECTORY) != 0) != wantDirectory)
                return Lookup::NotFound;
            offset = entryOffset & ~pe::ENTRY_IS_DIRECTORY;
            return Lookup::Found;
        }
        if (entryId > id)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return Lookup::NotFound;
}

}  // namespace

namespace {

// The header fields that the mapping of the sections needs.
struct HeaderFields {
    std::uint64_t nt = 0;   // file offset of the NT headers
    std::uint16_t sectionCount = 0;
    std::uint16_t optionalSize = 0;
    std::uint32_t sectionAlignment = 0;
    std::uint32_t fileAlignment = 0;
    std::uint32_t sizeOfHeaders = 0;
};

// The DOS, NT and optional headers: the resource directory and the view's size.
PeRefusal ReadHeaders(const PeByteSource& source, PeImage& image, HeaderFields& fields)
{
    if (image.fileSize == 0)
        return PeRefusal::NoDosHeader;
    unsigned char dosBytes[pe::DOS_HEADER_SIZE];
    const ByteSpan dos(dosBytes, ReadFully(source, 0, dosBytes, sizeof dosBytes));
    if (dos.Size() != sizeof dosBytes || dos.U16(0) != pe::DOS_SIGNATURE)
        return PeRefusal::NoDosHeader;
    const std::int32_t ntOffset = static_cast<std::int32_t>(dos.U32(pe::NT_OFFSET_FIELD));
    if (ntOffset < 0)
        return PeRefusal::NtOffsetNegative;
    fields.nt = static_cast<std::uint64_t>(ntOffset);
    unsigned char headerBytes[pe::NT_HEADERS_SIZE];
    const ByteSpan headers(headerBytes, ReadFully(source, fields.nt, headerBytes, sizeof headerBytes));
    if (headers.Size() < pe::OPTIONAL_HEADER || headers.U32(0) != pe::PE_SIGNATURE)
        return PeRefusal::NoPeSignature;
    const std::uint16_t machine = headers.U16(pe::MACHINE_FIELD);
    fields.sectionCount = headers.U16(pe::SECTION_COUNT_FIELD);
    fields.optionalSize = headers.U16(pe::OPTIONAL_SIZE_FIELD);
    // Fields past the bytes read count as zeros.
    auto optional16 = [&](std::size_t field) { return headers.U16(pe::OPTIONAL_HEADER + field); };
    auto optional32 = [&](std::size_t field) { return headers.U32(pe::OPTIONAL_HEADER + field); };
    const std::uint16_t magic = optional16(0);
    std::size_t directoryCountField, directoriesField;
    if (magic == pe::MAGIC_32 && machine == pe::MACHINE_I386) {
        directoryCountField = pe::DIRECTORY_COUNT_FIELD_32;
        directoriesField = pe::DIRECTORIES_FIELD_32;
    } else if (magic == pe::MAGIC_64 && machine == pe::MACHINE_AMD64) {
        directoryCountField = pe::DIRECTORY_COUNT_FIELD_64;
        directoriesField = pe::DIRECTORIES_FIELD_64;
    } else {
        return PeRefusal::UnknownLayout;
    }
    fields.sectionAlignment = optional32(pe::SECTION_ALIGNMENT_FIELD);
    fields.fileAlignment = optional32(pe::FILE_ALIGNMENT_FIELD);
    fields.sizeOfHeaders = optional32(pe::SIZE_OF_HEADERS_FIELD);
    if (optional32(directoryCountField) > pe::RESOURCE_DIRECTORY_INDEX) {
        const std::size_t resource = directoriesField + pe::DIRECTORY_SIZE * pe::RESOURCE_DIRECTORY_INDEX;
        image.resourceRva = optional32(resource);
        image.resourceSize = optional32(resource + 4);
    }
    // The view: SizeOfImage rounded to the section alignment, at least a page
    // (an alignment of 0 wraps to the largest mask, as the loader's does).
    const std::uint64_t alignmentMask =
        std::max<std::uint64_t>(static_cast<std::uint32_t>(fields.sectionAlignment - 1), PAGE_MASK);
    image.viewSize = RoundUp(optional32(pe::SIZE_OF_IMAGE_FIELD), alignmentMask);
    image.mappedFlat = (fields.sectionAlignment & PAGE_MASK) != 0;
    return image.viewSize == 0 ? PeRefusal::EmptyView : PeRefusal::None;
}

// One section header of the table as the loader maps it into the view.
PeRefusal MapSection(const ByteSpan& header, const PeImage& image, PeSection& section)
{
    const std::uint32_t virtualSize = header.U32(pe::SECTION_VIRTUAL_SIZE_FIELD);
    const std::uint32_t virtualAddress = header.U32(pe::SECTION_RVA_FIELD);
    const std::uint32_t rawDataSize = header.U32(pe::SECTION_RAW_SIZE_FIELD);
    const std::uint32_t rawData = header.U32(pe::SECTION_RAW_DATA_FIELD);
    const std::uint32_t characteristics = header.U32(pe::SECTION_CHARACTERISTICS_FIELD);
    section.virtualAddress = virtualAddress;
    section.mappedSize = RoundUp(virtualSize != 0 ? virtualSize : rawDataSize, PAGE_MASK);
    section.readable = (characteristics & pe::SECTION_READ) != 0;
    if (image.mappedFlat) {
        if (virtualAddress != rawData)
            return PeRefusal::SectionMoved;
        section.rawOffset = rawData;
        section.rawSize = std::min<std::uint64_t>(rawDataSize, section.mappedSize);
        return PeRefusal::None;
    }
    const std::uint64_t end = virtualAddress + RoundUp(section.mappedSize + (virtualAddress & PAGE_MASK), PAGE_MASK);
    if (virtualAddress > image.viewSize || end > image.viewSize)
        return PeRefusal::SectionPastView;
    // Raw data is taken from whole 512-byte sectors.
    const std::uint64_t fileStart = rawData & ~SECTOR_MASK;
    const std::uint64_t fileBytes = std::min<std::uint64_t>(
        RoundUp(static_cast<std::uint64_t>(rawDataSize) + (rawData & SECTOR_MASK), SECTOR_MASK), section.mappedSize);
    const bool shared = (characteristics & pe::SECTION_SHARED) != 0 && (characteristics & pe::SECTION_WRITE) != 0;
    if (rawData != 0 && fileBytes != 0) {
        if (!shared && (rawData >= image.fileSize || fileStart + fileBytes > RoundUp(image.fileSize, SECTOR_MASK)))
            return PeRefusal::RawDataPastFile;
        section.rawOffset = fileStart;
        section.rawSize = fileBytes;
    }
    return PeRefusal::None;
}

// The section table after the optional header, each section mapped.
PeRefusal MapSections(const PeByteSource& source, const HeaderFields& fields, PeImage& image)
{
    const std::uint64_t table = fields.nt + pe::OPTIONAL_HEADER + fields.optionalSize;
    const std::uint64_t tableSize = static_cast<std::uint64_t>(fields.sectionCount) * pe::SECTION_HEADER_SIZE;
    if (table + tableSize > image.viewSize || fields.sectionCount > MAX_SECTIONS)
        return PeRefusal::SectionTableTooLong;
    unsigned char tableBytes[MAX_SECTIONS * pe::SECTION_HEADER_SIZE];
    if (tableSize != 0 && ReadFully(source, table, tableBytes, static_cast<std::size_t>(tableSize)) != tableSize)
        return PeRefusal::SectionTableCut;
    image.headerSize =
        std::min<std::uint64_t>(std::max<std::uint64_t>(fields.sizeOfHeaders, table + tableSize), image.fileSize);
    const std::uint64_t headerEnd = RoundUp(image.headerSize, PAGE_MASK);
    if (fields.nt + pe::NT_HEADERS_SIZE > headerEnd || table + tableSize > headerEnd)
        return PeRefusal::HeadersPastTheirPages;
    image.sections.resize(fields.sectionCount);
    for (std::size_t i = 0; i < fields.sectionCount; ++i) {
        const ByteSpan header(tableBytes + i * pe::SECTION_HEADER_SIZE, pe::SECTION_HEADER_SIZE);
        const PeRefusal refusal = MapSection(header, image, image.sections[i]);
        if (refusal != PeRefusal::None)
            return refusal;
    }
    if (image.mappedFlat && fields.fileAlignment != fields.sectionAlignment)
        return PeRefusal::AlignmentsDiffer;
    return PeRefusal::None;
}

// Whether each section ends at or before the next one starts.
bool SectionsInOrder(const std::vector<PeSection>& sections)
{
    for (std::size_t i = 1; i < sections.size(); ++i) {
        if (sections[i - 1].virtualAddress + sections[i - 1].mappedSize > sections[i].virtualAddress)
            return false;
    }
    return true;
}

}  // namespace

bool ReadPeImage(const PeByteSource& source, std::uint64_t fileSize, PeImage& image)
{
    image = PeImage();
    image.fileSize = fileSize;
    HeaderFields fields;
    image.refusal = ReadHeaders(source, image, fields);
    if (image.refusal == PeRefusal::None)
        image.refusal = MapSections(source, fields, image);
    if (image.refusal != PeRefusal::None)
        return false;
    image.sectionsInOrder = SectionsInOrder(image.sections);
    return true;
}

bool ReadMapped(const PeByteSource& source, const PeImage& image, std::uint64_t rva, std::uint64_t size,
                unsigned char* buffer)
{
    if (!InsideView(image, rva, size))
        return false;
    return ForEachPiece(image, rva, rva + size, [&](const Piece& piece) {
        unsigned char* out = buffer + (piece.start - rva);
        const std::uint64_t length = piece.end - piece.start;
        std::uint64_t fileOffset = piece.start;   // flat view and headers: the file as it lies
        std::uint64_t fileBytes = image.mappedFlat ? image.fileSize : image.headerSize;
        if (piece.owner != nullptr) {
            const std::uint64_t into = piece.start - piece.owner->virtualAddress;
            fileBytes = into < piece.owner->rawSize ? piece.owner->rawSize - into : 0;
            fileOffset = piece.owner->rawOffset + into;
        } else if (fileOffset >= fileBytes) {
            fileBytes = 0;
        } else {
            fileBytes -= fileOffset;
        }
        const std::uint64_t fromFile = std::min(length, fileBytes);
        ReadOrZero(source, fileOffset, fromFile, out);
        std::memset(out + fromFile, 0, static_cast<std::size_t>(length - fromFile));
        return true;
    });
}

bool RangeIsReadable(const PeImage& image, std::uint64_t rva, std::uint64_t size)
{
    const std::uint64_t length = std::max<std::uint64_t>(size, 1);
    if (!InsideView(image, rva, length))
        return false;
    return ForEachPiece(image, rva, rva + length,
                        [](const Piece& piece) { return piece.owner == nullptr || piece.owner->readable; });
}

namespace {

ByteSpan EntriesOf(const ResourceDirectory& directory)
{
    return ByteSpan(directory.available <= ResourceDirectory::INLINE_ENTRIES ? directory.inlineEntries
                                                                             : directory.moreEntries.data(),
                    directory.available * pe::DIRECTORY_ENTRY_SIZE);
}

}  // namespace

std::uint32_t ResourceDirectory::Name(std::size_t i) const
{
    return EntriesOf(*this).U32(i * pe::DIRECTORY_ENTRY_SIZE);
}

std::uint32_t ResourceDirectory::Offset(std::size_t i) const
{
    return EntriesOf(*this).U32(i * pe::DIRECTORY_ENTRY_SIZE + 4);
}

bool ReadResourceDirectory(const PeByteSource& source, const PeImage& image, std::uint64_t rva,
                           ResourceDirectory& directory, std::size_t maxEntries)
{
    directory.rva = rva;
    unsigned char headerBytes[pe::DIRECTORY_HEADER_SIZE];
    if (!RangeIsReadable(image, rva, sizeof headerBytes) ||
        !ReadMapped(source, image, rva, sizeof headerBytes, headerBytes))
        return false;
    const ByteSpan header(headerBytes, sizeof headerBytes);
    directory.namedCount = header.U16(pe::NAMED_COUNT_FIELD);
    directory.idCount = header.U16(pe::ID_COUNT_FIELD);
    const std::uint64_t first = rva + pe::DIRECTORY_HEADER_SIZE;
    const std::size_t wanted = std::min(directory.Count(), maxEntries);
    const std::uint64_t room = ReadablePrefix(image, first, wanted * pe::DIRECTORY_ENTRY_SIZE) / pe::DIRECTORY_ENTRY_SIZE;
    directory.available = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, room));
    unsigned char* entries = directory.inlineEntries;
    if (directory.available > ResourceDirectory::INLINE_ENTRIES) {
        directory.moreEntries.resize(directory.available * pe::DIRECTORY_ENTRY_SIZE);
        entries = directory.moreEntries.data();
    }
    return directory.available == 0 ||
           ReadMapped(source, image, first, directory.available * pe::DIRECTORY_ENTRY_SIZE, entries);
}

bool ReadDataEntry(const PeByteSource& source, const PeImage& image, std::uint64_t rva, PeResourceEntry& entry)
{
    unsigned char dataBytes[pe::DATA_ENTRY_SIZE];
    if (!ReadMapped(source, image, rva, sizeof dataBytes, dataBytes))
        return false;
    const ByteSpan data(dataBytes, sizeof dataBytes);
    entry.rva = data.U32(0);
    entry.size = data.U32(4);
    entry.codePage = data.U32(8);
    return true;
}

bool FindVersionLanguages(const PeByteSource& source, const PeImage& image, ResourceDirectory& languages)
{
    if (image.resourceRva == 0 || image.resourceSize < pe::DIRECTORY_HEADER_SIZE)
        return false;
    const std::uint64_t root = image.resourceRva;
    ResourceDirectory types, names;
    std::uint32_t offset = 0;
    // Past MAX_LANGUAGE_ENTRIES languages the guard refuses: no more are read.
    return ReadResourceDirectory(source, image, root, types, 0) &&
           FindById(source, image, types, pe::RT_VERSION_TYPE, true, offset) == Lookup::Found &&
           ReadResourceDirectory(source, image, root + offset, names, 0) &&
           FindById(source, image, names, pe::VERSION_RESOURCE_ID, true, offset) == Lookup::Found &&
           ReadResourceDirectory(source, image, root + offset, languages, MAX_LANGUAGE_ENTRIES);
}

bool VersionResourceIsInsideImage(const PeByteSource& source, const PeImage& image)
{
    ResourceDirectory languages;
    bool found = false;
    return VersionResourceIsInsideImage(source, image, languages, found);
}

bool VersionResourceIsInsideImage(const PeByteSource& source, const PeImage& image, ResourceDirectory& languages,
                                  bool& found)
{
    // Where the lookup cannot read a directory the platform finds nothing
    // either, and reads no data: such a file passes.
    const std::uint64_t root = image.resourceRva;
    found = FindVersionLanguages(source, image, languages);
    if (!found)
        return true;
    // Which language the platform takes depends on the locale; every one is
    // checked, so an entry past the view is refused rather than guessed at.
    if (languages.Available() < languages.Count() || languages.Count() > MAX_LANGUAGE_ENTRIES)
        return false;
    for (std::size_t l = 0; l < languages.Count(); ++l) {
        if ((languages.Offset(l) & pe::ENTRY_IS_DIRECTORY) != 0)
            continue;   // never taken as data
        PeResourceEntry entry;
        const std::uint64_t dataEntry = root + languages.Offset(l);
        if (!RangeIsReadable(image, dataEntry, pe::DATA_ENTRY_SIZE) ||
            !ReadDataEntry(source, image, dataEntry, entry) || !RangeIsReadable(image, entry.rva, entry.size))
            return false;
    }
    return true;
}

bool FindMappedVersionResource(const PeByteSource& source, const PeImage& image, PeResourceEntry& entry)
{
    ResourceDirectory languages;
    return FindVersionLanguages(source, image, languages) &&
           FindMappedVersionResource(source, image, languages, entry);
}

bool FindMappedVersionResource(const PeByteSource& source, const PeImage& image, const ResourceDirectory& languages,
                               PeResourceEntry& entry)
{
    const std::uint64_t root = image.resourceRva;
    std::uint32_t offset = 0;
    bool found = false;
    for (std::uint16_t language : PREFERRED_LANGUAGES) {
        if ((found = FindById(source, image, languages, language, false, offset) == Lookup::Found))
            break;
    }
    for (std::size_t l = 0; !found && l < languages.Available(); ++l) {
        if ((languages.Offset(l) & pe::ENTRY_IS_DIRECTORY) == 0) {
            offset = languages.Offset(l);
            found = true;
        }
    }
    entry = PeResourceEntry();
    entry.name = pe::VERSION_RESOURCE_ID;
    return found && RangeIsReadable(image, root + offset, pe::DATA_ENTRY_SIZE) &&
           ReadDataEntry(source, image, root + offset, entry);
}
