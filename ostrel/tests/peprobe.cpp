// The tests' and fuzz harnesses' own look at a PE image, over peview.
#include "peprobe.h"

#include "../pe.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

constexpr std::size_t MAX_DIRECTORIES = 256;
constexpr std::size_t MAX_LANGUAGE_ENTRIES = 1024;

// Reads of another source with the two bytes of the Machine field at
// machineAt replaced.
struct MachinePatch {
    PeByteSource inner;
    std::uint64_t machineAt;
    unsigned char machine[2];
};

std::size_t PatchedRead(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    const MachinePatch& patch = *static_cast<const MachinePatch*>(context);
    const std::size_t got = patch.inner.readAt(patch.inner.context, offset, buffer, size);
    for (std::uint64_t i = 0; i < 2; ++i) {
        const std::uint64_t at = patch.machineAt + i;
        if (at >= offset && at - offset < got)
            buffer[at - offset] = patch.machine[i];
    }
    return got;
}

}  // namespace

const char* PeRefusalName(PeRefusal refusal)
{
    switch (refusal) {
    case PeRefusal::None: return "none";
    case PeRefusal::NoDosHeader: return "no-dos-header";
    case PeRefusal::NtOffsetNegative: return "nt-offset-negative";
    case PeRefusal::NoPeSignature: return "no-pe-signature";
    case PeRefusal::UnknownLayout: return "unknown-layout";
    case PeRefusal::EmptyView: return "empty-view";
    case PeRefusal::SectionTableTooLong: return "section-table-too-long";
    case PeRefusal::SectionTableCut: return "section-table-cut";
    case PeRefusal::HeadersPastTheirPages: return "headers-past-their-pages";
    case PeRefusal::SectionMoved: return "section-moved";
    case PeRefusal::SectionPastView: return "section-past-view";
    case PeRefusal::RawDataPastFile: return "raw-data-past-file";
    case PeRefusal::AlignmentsDiffer: return "alignments-differ";
    }
    return "unknown";
}

bool ReadPeImageOfAnyMachine(const PeByteSource& source, std::uint64_t fileSize, PeImage& image)
{
    unsigned char dosBytes[pe::DOS_HEADER_SIZE];
    const ByteSpan dos(dosBytes, ReadFully(source, 0, dosBytes, sizeof dosBytes));
    const std::int32_t nt = static_cast<std::int32_t>(dos.U32(pe::NT_OFFSET_FIELD));
    unsigned char magicBytes[2];
    std::uint16_t machine = 0;
    if (nt >= 0 && ReadFully(source, static_cast<std::uint64_t>(nt) + pe::OPTIONAL_HEADER, magicBytes, 2) == 2) {
        const std::uint16_t magic = ByteSpan(magicBytes, 2).U16(0);
        machine = magic == pe::MAGIC_32 ? pe::MACHINE_I386 : magic == pe::MAGIC_64 ? pe::MACHINE_AMD64 : 0;
    }
    // Not where the DOS header's own fields would read it.
    if (machine == 0 || static_cast<std::uint64_t>(nt) + pe::MACHINE_FIELD < pe::DOS_HEADER_SIZE)
        return ReadPeImage(source, fileSize, image);
    MachinePatch patch{source, static_cast<std::uint64_t>(nt) + pe::MACHINE_FIELD,
                       {static_cast<unsigned char>(machine), static_cast<unsigned char>(machine >> 8)}};
    return ReadPeImage(PeByteSource{&patch, &PatchedRead}, fileSize, image);
}

namespace {

// Calls visit(name, offset) for each entry of the directory at rva, in
// order, as far as they lie in readable bytes of the view, read 64 at a time
// (a directory's header may claim 131,070 entries); visit returns false to
// stop. Where zerosLeadNowhere a stretch of entries that are all zeros is
// passed over whole. False when visit stopped, or when the header or some of
// the entries do not lie in readable bytes (after the entries before them).
template <typename Visit>
bool ForEachEntry(const PeByteSource& source, const PeImage& image, std::uint64_t rva, bool zerosLeadNowhere,
                  Visit visit)
{
    ResourceDirectory directory;
    if (!ReadResourceDirectory(source, image, rva, directory, 0))
        return false;
    constexpr std::size_t CHUNK = 64;
    unsigned char bytes[CHUNK * pe::DIRECTORY_ENTRY_SIZE];
    static const unsigned char ZEROS[sizeof bytes] = {};
    const std::uint64_t first = rva + pe::DIRECTORY_HEADER_SIZE;
    for (std::size_t done = 0; done < directory.Count(); done += CHUNK) {
        const std::size_t wanted = std::min(CHUNK, directory.Count() - done);
        const std::uint64_t at = first + done * pe::DIRECTORY_ENTRY_SIZE;
        std::size_t count = wanted;
        if (!RangeIsReadable(image, at, count * pe::DIRECTORY_ENTRY_SIZE)) {
            count = 0;
            while (count < wanted && RangeIsReadable(image, at + count * pe::DIRECTORY_ENTRY_SIZE, pe::DIRECTORY_ENTRY_SIZE))
                ++count;
        }
        const std::size_t size = count * pe::DIRECTORY_ENTRY_SIZE;
        if (count != 0 && !ReadMapped(source, image, at, size, bytes))
            return false;
        if (!zerosLeadNowhere || std::memcmp(bytes, ZEROS, size) != 0) {
            const ByteSpan entries(bytes, size);
            for (std::size_t i = 0; i < count; ++i) {
                if (!visit(entries.U32(i * pe::DIRECTORY_ENTRY_SIZE), entries.U32(i * pe::DIRECTORY_ENTRY_SIZE + 4)))
                    return false;
            }
        }
        if (count < wanted)
            return false;
    }
    return true;
}

}  // namespace

bool ListVersionResources(const PeByteSource& source, const PeImage& image, std::vector<PeResourceEntry>& entries)
{
    entries.clear();
    if (image.resourceRva == 0 || image.resourceSize < pe::DIRECTORY_HEADER_SIZE)
        return true;
    const std::uint64_t root = image.resourceRva;
    std::set<std::uint64_t> followed = {root};
    // The entries of a directory that an entry points to, unless it was followed before.
    auto follow = [&](std::uint32_t offset, bool zerosLeadNowhere, auto visit) {
        const std::uint64_t rva = root + (offset & ~pe::ENTRY_IS_DIRECTORY);
        if (!followed.insert(rva).second)
            return true;
        return followed.size() <= MAX_DIRECTORIES && ForEachEntry(source, image, rva, zerosLeadNowhere, visit);
    };
    // An entry of zeros names type 0, and a name entry of zeros leads to no directory.
    return ForEachEntry(source, image, root, true, [&](std::uint32_t type, std::uint32_t typeOffset) {
        if (type != pe::RT_VERSION_TYPE || (typeOffset & pe::ENTRY_IS_DIRECTORY) == 0)
            return true;
        return follow(typeOffset, true, [&](std::uint32_t name, std::uint32_t nameOffset) {
            if ((nameOffset & pe::ENTRY_IS_DIRECTORY) == 0)
                return true;
            return follow(nameOffset, false, [&](std::uint32_t language, std::uint32_t languageOffset) {
                if ((languageOffset & pe::ENTRY_IS_DIRECTORY) != 0)
                    return true;
                PeResourceEntry entry;
                entry.named = (name & pe::NAME_IS_STRING) != 0;
                entry.name = name & ~pe::NAME_IS_STRING;
                entry.language = static_cast<std::uint16_t>(language);
                if (entries.size() == MAX_LANGUAGE_ENTRIES || !ReadDataEntry(source, image, root + languageOffset, entry))
                    return false;
                entries.push_back(entry);
                return true;
            });
        });
    });
}

void GuardedVersionEntries(const PeByteSource& source, const PeImage& image, std::vector<PeResourceEntry>& entries)
{
    entries.clear();
    ResourceDirectory languages;
    if (!FindVersionLanguages(source, image, languages))
        return;
    for (std::size_t l = 0; l < languages.Available() && l < MAX_LANGUAGE_ENTRIES; ++l) {
        if ((languages.Offset(l) & pe::ENTRY_IS_DIRECTORY) != 0)
            continue;
        PeResourceEntry entry;
        entry.name = pe::VERSION_RESOURCE_ID;
        entry.language = static_cast<std::uint16_t>(languages.Name(l));
        if (ReadDataEntry(source, image, image.resourceRva + languages.Offset(l), entry))
            entries.push_back(entry);
    }
}

bool RvaRangeToFileRange(const PeImage& image, std::uint64_t rva, std::uint64_t size, std::uint64_t& fileOffset)
{
    const PeSection* owner = nullptr;
    for (std::size_t i = image.sections.size(); i-- > 0;) {
        const PeSection& section = image.sections[i];
        if (rva >= section.virtualAddress && rva - section.virtualAddress < section.mappedSize) {
            owner = &section;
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
