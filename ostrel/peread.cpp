// The PE resource-directory reader: headers, section table, mapped-view
// model and the resource directory walks. Pure logic over a byte source.
#include "peread.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

constexpr std::uint64_t PAGE_MASK = 0xFFF;
constexpr std::uint64_t SECTOR_MASK = 0x1FF;
constexpr std::size_t DOS_HEADER_SIZE = 64;
constexpr std::size_t NT_OFFSET_FIELD = 60;
// Signature, file header and the larger (64-bit) optional header: what the
// loader reads of the NT headers, and what must fit in the mapped headers.
constexpr std::size_t NT_HEADERS_SIZE = 4 + 20 + 240;
constexpr std::size_t FILE_HEADER_END = 24;
constexpr std::size_t OPTIONAL_HEADER = 24;
constexpr std::size_t SECTION_HEADER_SIZE = 40;
constexpr std::size_t MAX_SECTIONS = 96;
constexpr std::uint16_t MAGIC_32 = 0x10B;
constexpr std::uint16_t MAGIC_64 = 0x20B;
constexpr std::uint16_t MACHINE_I386 = 0x014C;
constexpr std::uint16_t MACHINE_AMD64 = 0x8664;
constexpr std::uint32_t SECTION_SHARED = 0x10000000;
constexpr std::uint32_t SECTION_READ = 0x40000000;
constexpr std::uint32_t SECTION_WRITE = 0x80000000;
constexpr std::uint32_t RESOURCE_DIRECTORY_INDEX = 2;
constexpr std::uint64_t DIRECTORY_HEADER_SIZE = 16;
constexpr std::uint64_t DIRECTORY_ENTRY_SIZE = 8;
constexpr std::uint64_t DATA_ENTRY_SIZE = 16;
constexpr std::uint32_t ENTRY_IS_DIRECTORY = 0x80000000;
constexpr std::uint32_t NAME_IS_STRING = 0x80000000;
// Bounds of the walks, far above any real version resource (one name, a
// few languages), so that a crafted directory cannot make them read for long.
constexpr std::size_t MAX_DIRECTORIES = 256;
constexpr std::size_t MAX_LANGUAGE_ENTRIES = 1024;

std::uint16_t U16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t U32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(U16(p)) | (static_cast<std::uint32_t>(U16(p + 2)) << 16);
}

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t mask)
{
    return (value + mask) & ~mask;
}

// Reads exactly size bytes at offset, or fewer when the file ends; the count read.
std::size_t ReadFile(const PeByteSource& source, std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    std::size_t total = 0;
    while (total < size) {
        const std::size_t got = source.readAt(source.context, offset + total, buffer + total, size - total);
        if (got == 0 || got > size - total)
            break;
        total += got;
    }
    return total;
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

// Calls visit(piece) for the pieces of [rva, end), in order; end <= viewSize.
template <typename Visit>
bool ForEachPiece(const PeImage& image, std::uint64_t rva, std::uint64_t end, Visit visit)
{
    std::uint64_t at = rva;
    while (at < end) {
        const PeSection* owner = nullptr;
        std::size_t ownerIndex = 0;
        if (!image.mappedFlat) {
            for (std::size_t i = image.sections.size(); i-- > 0;) {
                if (SectionHolds(image.sections[i], at)) {
                    owner = &image.sections[i];
                    ownerIndex = i;
                    break;
                }
            }
        }
        std::uint64_t pieceEnd = end;
        if (owner != nullptr)
            pieceEnd = std::min(pieceEnd, owner->virtualAddress + owner->mappedSize);
        // A section that starts inside the piece takes over there, unless an
        // owner mapped after it covers it.
        if (!image.mappedFlat) {
            for (std::size_t i = owner != nullptr ? ownerIndex + 1 : 0; i < image.sections.size(); ++i) {
                const PeSection& later = image.sections[i];
                if (later.mappedSize != 0 && later.virtualAddress > at && later.virtualAddress < pieceEnd)
                    pieceEnd = later.virtualAddress;
            }
        }
        if (!visit(Piece{at, pieceEnd, owner}))
            return false;
        at = pieceEnd;
    }
    return true;
}

// Reads [start, end) of the file into buffer, zeros where the file has no bytes.
bool ReadOrZero(const PeByteSource& source, std::uint64_t offset, std::uint64_t size, unsigned char* buffer)
{
    const std::size_t got = ReadFile(source, offset, buffer, static_cast<std::size_t>(size));
    std::memset(buffer + got, 0, static_cast<std::size_t>(size) - got);
    return true;
}

bool InsideView(const PeImage& image, std::uint64_t rva, std::uint64_t size)
{
    return rva <= image.viewSize && size <= image.viewSize - rva;
}

// The header and entries of one resource directory at rva, as far as they
// lie in the view. False when its header does not.
struct Directory {
    std::uint16_t namedCount = 0;
    std::uint16_t idCount = 0;
    std::vector<unsigned char> entries;   // 8 bytes an entry, those inside the view

    std::size_t Count() const { return static_cast<std::size_t>(namedCount) + idCount; }
    std::size_t Available() const { return entries.size() / DIRECTORY_ENTRY_SIZE; }
    std::uint32_t Name(std::size_t i) const { return U32(&entries[i * DIRECTORY_ENTRY_SIZE]); }
    std::uint32_t Offset(std::size_t i) const { return U32(&entries[i * DIRECTORY_ENTRY_SIZE + 4]); }
};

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

bool ReadDirectory(const PeByteSource& source, const PeImage& image, std::uint64_t rva, Directory& directory)
{
    unsigned char header[DIRECTORY_HEADER_SIZE];
    if (!RangeIsReadable(image, rva, sizeof header) || !ReadMapped(source, image, rva, sizeof header, header))
        return false;
    directory.namedCount = U16(header + 12);
    directory.idCount = U16(header + 14);
    const std::uint64_t first = rva + DIRECTORY_HEADER_SIZE;
    const std::uint64_t room =
        ReadablePrefix(image, first, directory.Count() * DIRECTORY_ENTRY_SIZE) / DIRECTORY_ENTRY_SIZE;
    const std::uint64_t available = std::min<std::uint64_t>(directory.Count(), room);
    directory.entries.resize(static_cast<std::size_t>(available * DIRECTORY_ENTRY_SIZE));
    return available == 0 || ReadMapped(source, image, first, available * DIRECTORY_ENTRY_SIZE, directory.entries.data());
}

enum class Lookup { Found, NotFound, Fault };

// The id entry of id among the directory's id entries, by the binary search
// the platform's lookup makes (it compares the low 16 bits of each name); an
// entry it would read outside the view is a fault.
Lookup FindById(const Directory& directory, std::uint16_t id, bool wantDirectory, std::uint32_t& offset)
{
    long low = directory.namedCount;
    long high = low + static_cast<long>(directory.idCount) - 1;
    while (low <= high) {
        const long middle = (low + high) / 2;
        if (static_cast<std::size_t>(middle) >= directory.Available())
            return Lookup::Fault;
        const std::uint16_t entryId = static_cast<std::uint16_t>(directory.Name(middle));
        if (entryId == id) {
            const std::uint32_t entryOffset = directory.Offset(middle);
            if (((entryOffset & ENTRY_IS_DIRECTORY) != 0) != wantDirectory)
                return Lookup::NotFound;
            offset = entryOffset & ~ENTRY_IS_DIRECTORY;
            return Lookup::Found;
        }
        if (entryId > id)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return Lookup::NotFound;
}

// The data entry of one language entry at root + offset.
bool ReadDataEntry(const PeByteSource& source, const PeImage& image, std::uint64_t rva, PeResourceEntry& entry)
{
    unsigned char data[DATA_ENTRY_SIZE];
    if (!ReadMapped(source, image, rva, sizeof data, data))
        return false;
    entry.rva = U32(data);
    entry.size = U32(data + 4);
    entry.codePage = U32(data + 8);
    return true;
}

// The language directory of the version resource (RT_VERSION, id 1) as the
// platform's lookup finds it in the view. False without a resource
// directory, or when a directory on the way cannot be read or holds no
// such entry.
bool FindVersionLanguages(const PeByteSource& source, const PeImage& image, Directory& languages)
{
    if (image.resourceRva == 0 || image.resourceSize < DIRECTORY_HEADER_SIZE)
        return false;
    const std::uint64_t root = image.resourceRva;
    Directory types, names;
    std::uint32_t offset = 0;
    return ReadDirectory(source, image, root, types) &&
           FindById(types, RT_VERSION_TYPE, true, offset) == Lookup::Found &&
           ReadDirectory(source, image, root + offset, names) &&
           FindById(names, VERSION_RESOURCE_ID, true, offset) == Lookup::Found &&
           ReadDirectory(source, image, root + offset, languages);
}

}  // namespace

PeByteSource BufferSource(const PeBuffer& buffer)
{
    auto read = [](void* context, std::uint64_t offset, unsigned char* out, std::size_t size) -> std::size_t {
        const PeBuffer& file = *static_cast<const PeBuffer*>(context);
        if (offset >= file.size)
            return 0;
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, file.size - offset));
        std::memcpy(out, file.data + offset, count);
        return count;
    };
    return PeByteSource{const_cast<PeBuffer*>(&buffer), read};
}

std::size_t PeBlockCache::Read(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    PeBlockCache& self = *static_cast<PeBlockCache*>(context);
    const std::uint64_t blockStart = offset & ~(BLOCK - 1);
    if (size > BLOCK || offset + size > blockStart + BLOCK)
        return self.inner_.readAt(self.inner_.context, offset, buffer, size);
    if (!self.cached_ || self.cachedStart_ != blockStart) {
        self.cachedSize_ = ReadFile(self.inner_, blockStart, self.block_, BLOCK);
        self.cachedStart_ = blockStart;
        self.cached_ = true;
    }
    const std::uint64_t into = offset - blockStart;
    if (into >= self.cachedSize_)
        return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, self.cachedSize_ - into));
    std::memcpy(buffer, self.block_ + into, count);
    return count;
}

bool ReadPeImage(const PeByteSource& source, std::uint64_t fileSize, PeImage& image, bool anyMachine)
{
    image = PeImage();
    image.fileSize = fileSize;
    if (fileSize == 0)
        return false;
    unsigned char dos[DOS_HEADER_SIZE];
    if (ReadFile(source, 0, dos, sizeof dos) != sizeof dos || U16(dos) != 0x5A4D)
        return false;
    const std::int32_t ntOffset = static_cast<std::int32_t>(U32(dos + NT_OFFSET_FIELD));
    if (ntOffset < 0)
        return false;
    const std::uint64_t nt = static_cast<std::uint64_t>(ntOffset);
    unsigned char headers[NT_HEADERS_SIZE] = {};
    if (ReadFile(source, nt, headers, sizeof headers) < FILE_HEADER_END || U32(headers) != 0x00004550)
        return false;
    const std::uint16_t machine = U16(headers + 4);
    const std::uint16_t sectionCount = U16(headers + 6);
    const std::uint16_t optionalSize = U16(headers + 20);
    const unsigned char* optional = headers + OPTIONAL_HEADER;
    const std::uint16_t magic = U16(optional);
    std::size_t directoryCountField, directoriesField;
    if (magic == MAGIC_32 && (anyMachine || machine == MACHINE_I386)) {
        directoryCountField = 92;
        directoriesField = 96;
    } else if (magic == MAGIC_64 && (anyMachine || machine == MACHINE_AMD64)) {
        directoryCountField = 108;
        directoriesField = 112;
    } else {
        return false;
    }
    const std::uint32_t sectionAlignment = U32(optional + 32);
    const std::uint32_t fileAlignment = U32(optional + 36);
    const std::uint32_t sizeOfImage = U32(optional + 56);
    const std::uint32_t sizeOfHeaders = U32(optional + 60);
    if (U32(optional + directoryCountField) > RESOURCE_DIRECTORY_INDEX) {
        image.resourceRva = U32(optional + directoriesField + 8 * RESOURCE_DIRECTORY_INDEX);
        image.resourceSize = U32(optional + directoriesField + 8 * RESOURCE_DIRECTORY_INDEX + 4);
    }

    // The view: SizeOfImage rounded to the section alignment, at least a page
    // (an alignment of 0 wraps to the largest mask, as the loader's does).
    const std::uint64_t alignmentMask = std::max<std::uint64_t>(static_cast<std::uint32_t>(sectionAlignment - 1), PAGE_MASK);
    image.viewSize = RoundUp(sizeOfImage, alignmentMask);
    image.mappedFlat = (sectionAlignment & PAGE_MASK) != 0;
    if (image.viewSize == 0)
        return false;

    const std::uint64_t table = nt + FILE_HEADER_END + optionalSize;
    const std::uint64_t tableSize = static_cast<std::uint64_t>(sectionCount) * SECTION_HEADER_SIZE;
    if (table + tableSize > image.viewSize || sectionCount > MAX_SECTIONS)
        return false;
    std::vector<unsigned char> sections(static_cast<std::size_t>(tableSize));
    if (tableSize != 0 && ReadFile(source, table, sections.data(), sections.size()) != sections.size())
        return false;
    image.headerSize = std::min<std::uint64_t>(std::max<std::uint64_t>(sizeOfHeaders, table + tableSize), fileSize);
    const std::uint64_t headerEnd = RoundUp(image.headerSize, PAGE_MASK);
    if (nt + NT_HEADERS_SIZE > headerEnd || table + tableSize > headerEnd)
        return false;

    for (std::size_t i = 0; i < sectionCount; ++i) {
        const unsigned char* header = &sections[i * SECTION_HEADER_SIZE];
        const std::uint32_t virtualSize = U32(header + 8);
        const std::uint32_t virtualAddress = U32(header + 12);
        const std::uint32_t rawDataSize = U32(header + 16);
        const std::uint32_t rawData = U32(header + 20);
        const std::uint32_t characteristics = U32(header + 36);
        PeSection section;
        section.virtualAddress = virtualAddress;
        section.mappedSize = RoundUp(virtualSize != 0 ? virtualSize : rawDataSize, PAGE_MASK);
        section.readable = (characteristics & SECTION_READ) != 0;
        if (image.mappedFlat) {
            if (virtualAddress != rawData)
                return false;
            section.rawOffset = rawData;
            section.rawSize = std::min<std::uint64_t>(rawDataSize, section.mappedSize);
        } else {
            const std::uint64_t end =
                virtualAddress + RoundUp(section.mappedSize + (virtualAddress & PAGE_MASK), PAGE_MASK);
            if (virtualAddress > image.viewSize || end > image.viewSize)
                return false;
            // Raw data is taken from whole 512-byte sectors.
            const std::uint64_t fileStart = rawData & ~SECTOR_MASK;
            const std::uint64_t fileBytes = std::min<std::uint64_t>(
                RoundUp(static_cast<std::uint64_t>(rawDataSize) + (rawData & SECTOR_MASK), SECTOR_MASK),
                section.mappedSize);
            const bool shared = (characteristics & SECTION_SHARED) != 0 && (characteristics & SECTION_WRITE) != 0;
            if (rawData != 0 && fileBytes != 0) {
                if (!shared && (rawData >= fileSize || fileStart + fileBytes > RoundUp(fileSize, SECTOR_MASK)))
                    return false;
                section.rawOffset = fileStart;
                section.rawSize = fileBytes;
            }
        }
        image.sections.push_back(section);
    }
    if (image.mappedFlat && fileAlignment != sectionAlignment)
        return false;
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

bool ListVersionResources(const PeByteSource& source, const PeImage& image, std::vector<PeResourceEntry>& entries)
{
    entries.clear();
    if (image.resourceRva == 0 || image.resourceSize < DIRECTORY_HEADER_SIZE)
        return true;
    const std::uint64_t root = image.resourceRva;
    std::set<std::uint64_t> followed = {root};
    // A directory that an entry points to, unless it was followed before.
    auto follow = [&](std::uint32_t offset, Directory& directory, bool& fresh) {
        const std::uint64_t rva = root + (offset & ~ENTRY_IS_DIRECTORY);
        fresh = followed.insert(rva).second;
        return !fresh || (followed.size() <= MAX_DIRECTORIES && ReadDirectory(source, image, rva, directory));
    };
    Directory types;
    if (!ReadDirectory(source, image, root, types))
        return false;
    for (std::size_t t = 0; t < types.Available(); ++t) {
        if (types.Name(t) != RT_VERSION_TYPE || (types.Offset(t) & ENTRY_IS_DIRECTORY) == 0)
            continue;
        Directory names;
        bool fresh = false;
        if (!follow(types.Offset(t), names, fresh))
            return false;
        for (std::size_t n = 0; fresh && n < names.Available(); ++n) {
            if ((names.Offset(n) & ENTRY_IS_DIRECTORY) == 0)
                continue;
            Directory languages;
            bool freshLanguages = false;
            if (!follow(names.Offset(n), languages, freshLanguages))
                return false;
            for (std::size_t l = 0; freshLanguages && l < languages.Available(); ++l) {
                if ((languages.Offset(l) & ENTRY_IS_DIRECTORY) != 0)
                    continue;
                PeResourceEntry entry;
                entry.named = (names.Name(n) & NAME_IS_STRING) != 0;
                entry.name = names.Name(n) & ~NAME_IS_STRING;
                entry.language = static_cast<std::uint16_t>(languages.Name(l));
                if (entries.size() == MAX_LANGUAGE_ENTRIES ||
                    !ReadDataEntry(source, image, root + languages.Offset(l), entry))
                    return false;
                entries.push_back(entry);
            }
            if (freshLanguages && languages.Available() < languages.Count())
                return false;
        }
        if (fresh && names.Available() < names.Count())
            return false;
    }
    return types.Available() == types.Count();
}

bool VersionResourceIsInsideImage(const PeByteSource& source, const PeImage& image,
                                  std::vector<PeResourceEntry>* accepted)
{
    if (accepted != nullptr)
        accepted->clear();
    // Where the lookup cannot read a directory the platform finds nothing
    // either, and reads no data: such a file passes.
    const std::uint64_t root = image.resourceRva;
    Directory languages;
    if (!FindVersionLanguages(source, image, languages))
        return true;
    // Which language the platform takes depends on the locale; every one is
    // checked, so an entry past the view is refused rather than guessed at.
    if (languages.Available() < languages.Count() || languages.Count() > MAX_LANGUAGE_ENTRIES)
        return false;
    for (std::size_t l = 0; l < languages.Count(); ++l) {
        if ((languages.Offset(l) & ENTRY_IS_DIRECTORY) != 0)
            continue;   // never taken as data
        PeResourceEntry entry;
        entry.name = VERSION_RESOURCE_ID;
        entry.language = static_cast<std::uint16_t>(languages.Name(l));
        const std::uint64_t dataEntry = root + languages.Offset(l);
        if (!RangeIsReadable(image, dataEntry, DATA_ENTRY_SIZE) || !ReadDataEntry(source, image, dataEntry, entry) ||
            !RangeIsReadable(image, entry.rva, entry.size))
            return false;
        if (accepted != nullptr)
            accepted->push_back(entry);
    }
    return true;
}

bool RvaRangeToFileRange(const PeImage& image, std::uint64_t rva, std::uint64_t size, std::uint64_t& fileOffset)
{
    const PeSection* owner = nullptr;
    for (std::size_t i = image.sections.size(); i-- > 0;) {
        if (SectionHolds(image.sections[i], rva)) {
            owner = &image.sections[i];
            break;
        }
    }
    if (owner == nullptr)
        return false;
    const std::uint64_t into = rva - owner->virtualAddress;
    if (into > owner->rawSize || size > owner->rawSize - into)
        return false;
    const std::uint64_t offset = owner->rawOffset + into;
    if (offset > image.fileSize || size > image.fileSize - offset)
        return false;
    fileOffset = offset;
    return true;
}

// --- The version functions' own reading of the file ---------------------

namespace {

constexpr std::uint16_t NE_SIGNATURE = 0x454E;      // "NE"
constexpr std::uint16_t PE_SIGNATURE_WORD = 0x4550; // "PE": its two zero bytes are not looked at
constexpr std::size_t NE_HEADER_SIZE = 64;
constexpr std::size_t NE_RESOURCE_TABLE_FIELD = 0x24;
constexpr std::size_t NE_RESIDENT_NAMES_FIELD = 0x26;
constexpr std::uint16_t NE_VERSION_TYPE = 0x8000 | RT_VERSION_TYPE;
constexpr std::uint16_t NE_VERSION_ID = 0x8000 | VERSION_RESOURCE_ID;
constexpr std::size_t NE_TYPE_INFO_SIZE = 8;
constexpr std::size_t NE_NAME_INFO_SIZE = 12;
constexpr std::uint32_t NE_FIXED_INFO_SIZE = 52;
// No root's wLength reaches past 64 KiB, nor the signature written after it.
constexpr std::uint64_t MAX_VERSION_BLOCK = 0x10000 + 4;
const unsigned char BLOCK_SIGNATURE[4] = {'F', 'E', '2', 'X'};

// The functions write a signature right after a 32-bit block's root, when
// the buffer holds it: over the block's own bytes when its wLength is
// shorter than the resource.
void SignBlock(std::vector<unsigned char>& block, std::uint64_t asked)
{
    if (block.size() < 2)
        return;
    const std::uint64_t rootLength = U16(block.data());
    if (asked >= rootLength + sizeof BLOCK_SIGNATURE && block.size() >= rootLength + sizeof BLOCK_SIGNATURE)
        std::memcpy(&block[static_cast<std::size_t>(rootLength)], BLOCK_SIGNATURE, sizeof BLOCK_SIGNATURE);
}
constexpr std::uint32_t OFFSET_MASK = 0x7FFFFFFF;
// The languages the lookup tries before the first entry.
constexpr std::uint16_t PREFERRED_LANGUAGES[] = {0x0000, 0x0409, 0x0009};

// Exactly size bytes at offset, all inside the file.
bool ReadExactly(const PeByteSource& source, std::uint64_t fileSize, std::uint64_t offset, std::size_t size,
                 unsigned char* buffer)
{
    return offset <= fileSize && size <= fileSize - offset && ReadFile(source, offset, buffer, size) == size;
}

struct RawSection {
    std::uint32_t virtualAddress;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
};

// The first section whose raw extent holds rva, in the 32-bit arithmetic of
// the platform's search (an extent that wraps holds nothing past the wrap).
const RawSection* SectionOfRva(const std::vector<RawSection>& sections, std::uint32_t rva)
{
    for (const RawSection& section : sections) {
        if (rva >= section.virtualAddress &&
            rva < static_cast<std::uint32_t>(section.virtualAddress + section.rawSize))
            return &section;
    }
    return nullptr;
}

// The resource section's raw data, read on demand: offsets count from its
// start and every read must lie inside it.
struct ResourceSection {
    const PeByteSource* source;
    std::uint64_t fileOffset;
    std::uint64_t size;

    bool Read(std::uint64_t offset, std::size_t length, unsigned char* buffer) const
    {
        return offset <= size && length <= size - offset &&
               ReadFile(*source, fileOffset + offset, buffer, length) == length;
    }

    // The entry of id among the id entries of the directory at offset, by
    // binary search; its target offset, the directory bit dropped.
    bool FindId(std::uint64_t directory, std::uint16_t id, std::uint64_t root, std::uint64_t& target) const
    {
        unsigned char header[DIRECTORY_HEADER_SIZE];
        if (!Read(directory, sizeof header, header))
            return false;
        long low = U16(header + 12);
        long high = low + static_cast<long>(U16(header + 14)) - 1;
        while (low <= high) {
            const long middle = (low + high) / 2;
            unsigned char entry[DIRECTORY_ENTRY_SIZE];
            if (!Read(directory + DIRECTORY_HEADER_SIZE + static_cast<std::uint64_t>(middle) * DIRECTORY_ENTRY_SIZE,
                      sizeof entry, entry))
                return false;
            const std::uint16_t entryId = U16(entry);
            if (entryId == id) {
                target = root + (U32(entry + 4) & OFFSET_MASK);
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
        unsigned char entry[DIRECTORY_ENTRY_SIZE];
        if (!Read(directory + DIRECTORY_HEADER_SIZE, sizeof entry, entry))
            return false;
        target = root + (U32(entry + 4) & OFFSET_MASK);
        return true;
    }
};

bool LocatePeVersion(const PeByteSource& source, std::uint64_t fileSize, std::uint64_t nt,
                     VersionResourceLocation& location)
{
    unsigned char headers[NT_HEADERS_SIZE] = {};
    if (nt >= fileSize || ReadFile(source, nt, headers, sizeof headers) < FILE_HEADER_END - 4)
        return false;
    const unsigned char* optional = headers + OPTIONAL_HEADER;
    std::size_t directoriesField;
    if (U16(optional) == MAGIC_32)
        directoriesField = 96;
    else if (U16(optional) == MAGIC_64)
        directoriesField = 112;
    else
        return false;
    const std::uint32_t resourceRva = U32(optional + directoriesField + 8 * RESOURCE_DIRECTORY_INDEX);
    if (U32(optional + directoriesField + 8 * RESOURCE_DIRECTORY_INDEX + 4) == 0)
        return false;

    const std::size_t sectionCount = U16(headers + 6);
    std::vector<unsigned char> table(sectionCount * SECTION_HEADER_SIZE);
    if (!ReadExactly(source, fileSize, nt + FILE_HEADER_END + U16(headers + 20), table.size(), table.data()))
        return false;
    std::vector<RawSection> sections(sectionCount);
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const unsigned char* header = &table[i * SECTION_HEADER_SIZE];
        sections[i] = RawSection{U32(header + 12), U32(header + 16), U32(header + 20)};
    }
    const RawSection* resources = SectionOfRva(sections, resourceRva);
    // The whole raw data is read first: it must all be in the file.
    if (resources == nullptr || resources->rawOffset > fileSize || resources->rawSize > fileSize - resources->rawOffset)
        return false;
    const ResourceSection section{&source, resources->rawOffset, resources->rawSize};
    const std::uint64_t root = resourceRva - resources->virtualAddress;
    std::uint64_t names, languages, dataEntry = 0;
    if (!section.FindId(root, RT_VERSION_TYPE, root, names) || !section.FindId(names, VERSION_RESOURCE_ID, root, languages))
        return false;
    bool found = false;
    for (std::uint16_t language : PREFERRED_LANGUAGES) {
        if ((found = section.FindId(languages, language, root, dataEntry)))
            break;
    }
    if (!found && !section.FirstEntry(languages, root, dataEntry))
        return false;
    unsigned char data[DATA_ENTRY_SIZE];
    if (!section.Read(dataEntry, sizeof data, data))
        return false;
    const RawSection* holder = SectionOfRva(sections, U32(data));
    if (holder == nullptr)
        return false;
    location.fileOffset = static_cast<std::uint32_t>(U32(data) - holder->virtualAddress + holder->rawOffset);
    location.size = U32(data + 4);
    return true;
}

// The version resource in the resource table of an NE module whose header
// is at ne: type 0x8010, id 0x8001, offset and length in units of the
// table's alignment shift.
bool LocateNeVersion(const PeByteSource& source, std::uint64_t fileSize, std::uint64_t ne,
                     VersionResourceLocation& location)
{
    unsigned char header[NE_HEADER_SIZE];
    if (ne > fileSize || fileSize - ne < sizeof header || ReadFile(source, ne, header, sizeof header) != sizeof header)
        return false;
    const std::uint16_t tableStart = U16(header + NE_RESOURCE_TABLE_FIELD);
    const std::uint16_t tableEnd = U16(header + NE_RESIDENT_NAMES_FIELD);
    if (tableEnd <= tableStart)
        return false;
    const std::uint64_t tableOffset = ne + tableStart;
    std::vector<unsigned char> table(tableEnd - tableStart);
    if (tableOffset > fileSize || fileSize - tableOffset < table.size() ||
        ReadFile(source, tableOffset, table.data(), table.size()) != table.size() || table.size() < 2)
        return false;
    const unsigned shift = U16(table.data()) & 31;
    std::uint64_t at = 2;
    while (at + NE_TYPE_INFO_SIZE <= table.size()) {
        const std::uint16_t type = U16(&table[at]);
        const std::uint16_t count = U16(&table[at + 2]);
        if (type == 0)
            return false;
        const std::uint64_t names = at + NE_TYPE_INFO_SIZE;
        if (type == NE_VERSION_TYPE) {
            for (std::uint64_t n = 0; n < count; ++n) {
                const std::uint64_t name = names + n * NE_NAME_INFO_SIZE;
                if (name + NE_NAME_INFO_SIZE > table.size())
                    return false;
                if (U16(&table[name + 6]) == NE_VERSION_ID) {
                    location.isNe = true;
                    location.fileOffset = static_cast<std::uint32_t>(U16(&table[name])) << shift;
                    location.size = static_cast<std::uint32_t>(U16(&table[name + 2])) << shift;
                    return true;
                }
            }
            return false;
        }
        at = names + static_cast<std::uint64_t>(count) * NE_NAME_INFO_SIZE;
    }
    return false;
}

}  // namespace

bool FindMappedVersionResource(const PeByteSource& source, const PeImage& image, PeResourceEntry& entry)
{
    const std::uint64_t root = image.resourceRva;
    Directory languages;
    std::uint32_t offset = 0;
    if (!FindVersionLanguages(source, image, languages))
        return false;
    bool found = false;
    for (std::uint16_t language : PREFERRED_LANGUAGES) {
        if ((found = FindById(languages, language, false, offset) == Lookup::Found))
            break;
    }
    for (std::size_t l = 0; !found && l < languages.Available(); ++l) {
        if ((languages.Offset(l) & ENTRY_IS_DIRECTORY) == 0) {
            offset = languages.Offset(l);
            found = true;
        }
    }
    entry = PeResourceEntry();
    entry.name = VERSION_RESOURCE_ID;
    return found && RangeIsReadable(image, root + offset, DATA_ENTRY_SIZE) &&
           ReadDataEntry(source, image, root + offset, entry);
}

bool LocateVersionResource(const PeByteSource& source, std::uint64_t fileSize, VersionResourceLocation& location)
{
    location = VersionResourceLocation();
    unsigned char dos[DOS_HEADER_SIZE];
    if (!ReadExactly(source, fileSize, 0, sizeof dos, dos) || U16(dos) != 0x5A4D)
        return false;
    const std::int32_t ntOffset = static_cast<std::int32_t>(U32(dos + NT_OFFSET_FIELD));
    unsigned char signature[2];
    if (ntOffset < 0 || !ReadExactly(source, fileSize, static_cast<std::uint64_t>(ntOffset), sizeof signature, signature))
        return false;
    const std::uint64_t nt = static_cast<std::uint64_t>(ntOffset);
    if (U16(signature) == PE_SIGNATURE_WORD)
        return LocatePeVersion(source, fileSize, nt, location);
    return U16(signature) == NE_SIGNATURE && LocateNeVersion(source, fileSize, nt, location);
}

bool ReadVersionBlock(const PeByteSource& source, std::uint64_t fileSize, std::vector<unsigned char>& block)
{
    block.clear();
    PeImage image;
    const bool isImage = ReadPeImage(source, fileSize, image);
    if (isImage && !VersionResourceIsInsideImage(source, image))
        return false;
    VersionResourceLocation location;
    if (!LocateVersionResource(source, fileSize, location)) {
        // Where their own reading finds nothing, they load the file as the
        // loader maps it and read the resource from that view.
        PeResourceEntry entry;
        if (!isImage || !FindMappedVersionResource(source, image, entry))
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
        ReadFile(source, location.fileOffset, block.data(),
                 static_cast<std::size_t>(std::min(copied, fileSize - location.fileOffset)));
    if (!location.isNe)
        SignBlock(block, asked);
    return true;
}
