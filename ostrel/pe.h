// pe: the PE/COFF (and 16-bit NE) layout that Ostrel reads: field offsets,
// sizes and flag values, one definition for every reader of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pe {

// DOS header.
constexpr std::uint16_t DOS_SIGNATURE = 0x5A4D;      // "MZ"
constexpr std::size_t DOS_HEADER_SIZE = 64;
constexpr std::size_t NT_OFFSET_FIELD = 60;          // signed 32 bits: the NT headers' file offset

// NT headers: signature, file header, optional header.
constexpr std::uint32_t PE_SIGNATURE = 0x00004550;   // "PE\0\0"
constexpr std::uint16_t PE_SIGNATURE_WORD = 0x4550;  // "PE", its two zero bytes not looked at
constexpr std::size_t MACHINE_FIELD = 4;
constexpr std::size_t SECTION_COUNT_FIELD = 6;
constexpr std::size_t OPTIONAL_SIZE_FIELD = 20;
constexpr std::size_t CHARACTERISTICS_FIELD = 22;
constexpr std::size_t OPTIONAL_HEADER = 24;          // where the optional header starts; the file header's end
// Signature, file header and the larger (64-bit) optional header.
constexpr std::size_t NT_HEADERS_SIZE = 4 + 20 + 240;
constexpr std::size_t SUBSYSTEM_FIELD = OPTIONAL_HEADER + 68;   // the same in both layouts

constexpr std::uint16_t MACHINE_I386 = 0x014C;
constexpr std::uint16_t MACHINE_AMD64 = 0x8664;
constexpr std::uint16_t EXECUTABLE_IMAGE = 0x0002;
constexpr std::uint16_t DLL = 0x2000;
constexpr std::uint16_t SUBSYSTEM_WINDOWS_GUI = 2;
constexpr std::uint16_t SUBSYSTEM_WINDOWS_CUI = 3;

// Optional header fields, from its start.
constexpr std::uint16_t MAGIC_32 = 0x10B;
constexpr std::uint16_t MAGIC_64 = 0x20B;
constexpr std::size_t SECTION_ALIGNMENT_FIELD = 32;
constexpr std::size_t FILE_ALIGNMENT_FIELD = 36;
constexpr std::size_t SIZE_OF_IMAGE_FIELD = 56;
constexpr std::size_t SIZE_OF_HEADERS_FIELD = 60;
constexpr std::size_t DIRECTORY_COUNT_FIELD_32 = 92;
constexpr std::size_t DIRECTORIES_FIELD_32 = 96;
constexpr std::size_t DIRECTORY_COUNT_FIELD_64 = 108;
constexpr std::size_t DIRECTORIES_FIELD_64 = 112;
constexpr std::size_t DIRECTORY_SIZE = 8;            // RVA and size
constexpr std::uint32_t RESOURCE_DIRECTORY_INDEX = 2;

// Section table.
constexpr std::size_t SECTION_HEADER_SIZE = 40;
constexpr std::size_t SECTION_VIRTUAL_SIZE_FIELD = 8;
constexpr std::size_t SECTION_RVA_FIELD = 12;
constexpr std::size_t SECTION_RAW_SIZE_FIELD = 16;
constexpr std::size_t SECTION_RAW_DATA_FIELD = 20;
constexpr std::size_t SECTION_CHARACTERISTICS_FIELD = 36;
constexpr std::uint32_t SECTION_SHARED = 0x10000000;
constexpr std::uint32_t SECTION_READ = 0x40000000;
constexpr std::uint32_t SECTION_WRITE = 0x80000000;

// Resource directory.
constexpr std::size_t DIRECTORY_HEADER_SIZE = 16;
constexpr std::size_t NAMED_COUNT_FIELD = 12;
constexpr std::size_t ID_COUNT_FIELD = 14;
constexpr std::size_t DIRECTORY_ENTRY_SIZE = 8;
constexpr std::size_t DATA_ENTRY_SIZE = 16;          // OffsetToData, Size, CodePage, reserved
constexpr std::uint32_t ENTRY_IS_DIRECTORY = 0x80000000;
constexpr std::uint32_t NAME_IS_STRING = 0x80000000;
constexpr std::uint32_t OFFSET_MASK = 0x7FFFFFFF;
constexpr std::uint16_t RT_VERSION_TYPE = 16;
constexpr std::uint16_t VERSION_RESOURCE_ID = 1;

// 16-bit NE module.
constexpr std::uint16_t NE_SIGNATURE = 0x454E;       // "NE"
constexpr std::size_t NE_HEADER_SIZE = 64;
constexpr std::size_t NE_RESOURCE_TABLE_FIELD = 0x24;
constexpr std::size_t NE_RESIDENT_NAMES_FIELD = 0x26;
constexpr std::uint16_t NE_VERSION_TYPE = 0x8000 | RT_VERSION_TYPE;
constexpr std::uint16_t NE_VERSION_ID = 0x8000 | VERSION_RESOURCE_ID;
constexpr std::size_t NE_TYPE_INFO_SIZE = 8;
constexpr std::size_t NE_NAME_INFO_SIZE = 12;

}  // namespace pe
