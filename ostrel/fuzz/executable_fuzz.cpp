// Fuzz harness: the executable-type decision (NtHeadersOffset and
// DescribeExecutable) on arbitrary header bytes and read lengths.
//
// Input: one byte of flags and lengths, then the bytes of the two reads.
//   byte 0, bits 0-6: the DOS read's length, 0 to 64 (values above 64 read
//                     as 64: a full read is the common case)
//   byte 0, bit 7:    no NT read at all (a null buffer, as after a failed seek)
//   byte 1:           the NT read's length, 0 to 254, or 255 for a full
//                     read (NT_HEADERS_READ)
//   then the DOS bytes, then the NT bytes; a short input shortens the reads.
// Each read is a heap buffer of exactly its length, so that AddressSanitizer
// flags any look at a byte that was not read.
#include "../stdafx.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::uint16_t U16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t U32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(U16(p)) | (static_cast<std::uint32_t>(U16(p + 2)) << 16);
}

std::unique_ptr<unsigned char[]> Copy(const unsigned char* data, std::size_t length)
{
    std::unique_ptr<unsigned char[]> copy(new unsigned char[length]);
    if (length != 0)
        std::memcpy(copy.get(), data, length);
    return copy;
}

// The documented texts: bits, "-bit", subsystem, library.
bool IsDocumentedText(const std::wstring& text)
{
    static const wchar_t* const BITS[] = {L"32", L"64", L""};
    static const wchar_t* const SUBSYSTEMS[] = {L"", L" Windows GUI Program", L" Console Application"};
    static const wchar_t* const LIBRARY[] = {L"", L" Extension"};
    for (const wchar_t* bits : BITS)
        for (const wchar_t* subsystem : SUBSYSTEMS)
            for (const wchar_t* library : LIBRARY)
                if (text == std::wstring(bits) + L"-bit" + subsystem + library)
                    return true;
    return false;
}

bool EndsWith(const std::wstring& text, const std::wstring& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool noNtRead = (data[0] & 0x80) != 0;
    std::size_t dosLength = data[0] & 0x7F;
    if (dosLength > DOS_HEADER_READ)
        dosLength = DOS_HEADER_READ;
    std::size_t ntLength = data[1] == 255 ? NT_HEADERS_READ : data[1];
    data += 2;
    size -= 2;
    if (dosLength > size)
        dosLength = size;
    if (ntLength > size - dosLength)
        ntLength = size - dosLength;
    if (noNtRead)
        ntLength = 0;

    const auto dos = Copy(data, dosLength);
    const auto nt = Copy(data + dosLength, ntLength);
    const unsigned char* ntBuffer = noNtRead ? nullptr : nt.get();

    const bool fullMz = dosLength == DOS_HEADER_READ && U16(dos.get()) == 0x5A4D;
    const std::int64_t offset = NtHeadersOffset(dos.get(), dosLength);
    if (!fullMz)
        FUZZ_CHECK(offset == -1, "offset %lld without a full MZ header", static_cast<long long>(offset));
    else if (U32(dos.get() + 60) >= 0x80000000u)
        FUZZ_CHECK(offset == -1, "offset %lld from the negative field %08x", static_cast<long long>(offset),
                   U32(dos.get() + 60));
    else
        FUZZ_CHECK(offset == U32(dos.get() + 60), "offset %lld, field %08x", static_cast<long long>(offset),
                   U32(dos.get() + 60));

    const std::wstring text = DescribeExecutable(dos.get(), dosLength, ntBuffer, ntLength);
    const bool image = offset >= 0 && ntBuffer != nullptr && ntLength >= NT_HEADERS_NEEDED &&
                       U32(nt.get()) == 0x00004550 && (U16(nt.get() + 22) & 0x0002) != 0;
    if (!image) {
        FUZZ_CHECK(text.empty(), "\"%ls\" for headers that show no executable image (DOS %zu bytes, NT %zu bytes)",
                   text.c_str(), dosLength, ntLength);
        return 0;
    }
    FUZZ_CHECK(IsDocumentedText(text), "\"%ls\" is none of the documented texts", text.c_str());
    const std::uint16_t machine = U16(nt.get() + 4), characteristics = U16(nt.get() + 22),
                        subsystem = U16(nt.get() + 92);
    const wchar_t* bits = machine == 0x014C ? L"32-bit" : machine == 0x8664 ? L"64-bit" : L"-bit";
    FUZZ_CHECK(text.compare(0, std::wcslen(bits), bits) == 0, "\"%ls\" for machine %04x", text.c_str(), machine);
    const bool library = (characteristics & 0x2000) != 0;
    FUZZ_CHECK(EndsWith(text, L" Extension") == library, "\"%ls\" for characteristics %04x", text.c_str(),
               characteristics);
    const std::wstring body = text.substr(0, text.size() - (library ? 10 : 0));
    FUZZ_CHECK(EndsWith(body, L" Windows GUI Program") == (subsystem == 2) &&
                   EndsWith(body, L" Console Application") == (subsystem == 3),
               "\"%ls\" for subsystem %u", text.c_str(), subsystem);
    return 0;
}
