// bytes: the one reader of little-endian fields under every parser of Ostrel
// (the version block, the PE headers and resource directory, the executable
// type). Each field read is checked against the extent of the bytes it is
// read from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteSpan {
public:
    ByteSpan(const unsigned char* data, std::size_t size) : data_(data), size_(data == nullptr ? 0 : size) {}

    std::size_t Size() const { return size_; }

    // The same bytes, up to end at most.
    ByteSpan Within(std::size_t end) const { return ByteSpan(data_, end < size_ ? end : size_); }

    // Whether [offset, offset + length) lies inside.
    bool Holds(std::size_t offset, std::size_t length) const { return offset <= size_ && length <= size_ - offset; }

    // The field at offset; false, and value untouched, when it does not lie inside.
    bool U16(std::size_t offset, std::uint16_t& value) const
    {
        if (!Holds(offset, 2))
            return false;
        value = static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
        return true;
    }
    bool U32(std::size_t offset, std::uint32_t& value) const
    {
        if (!Holds(offset, 4))
            return false;
        value = static_cast<std::uint32_t>(data_[offset]) | (static_cast<std::uint32_t>(data_[offset + 1]) << 8) |
                (static_cast<std::uint32_t>(data_[offset + 2]) << 16) |
                (static_cast<std::uint32_t>(data_[offset + 3]) << 24);
        return true;
    }

    // The field at offset, or 0 where it does not lie inside: for fixed
    // header reads, in which bytes the file did not hold count as zeros.
    std::uint16_t U16(std::size_t offset) const
    {
        std::uint16_t value = 0;
        U16(offset, value);
        return value;
    }
    std::uint32_t U32(std::size_t offset) const
    {
        std::uint32_t value = 0;
        U32(offset, value);
        return value;
    }

    // The bytes from offset on; only after Holds(offset, length).
    const unsigned char* At(std::size_t offset) const { return data_ + offset; }

private:
    const unsigned char* data_;
    std::size_t size_;
};

// --- A file's bytes, read at offsets ---

// Reads up to size bytes at a file offset into buffer; returns how many it
// read (fewer at the end of the file, 0 past it or on an error).
struct PeByteSource {
    void* context;
    std::size_t (*readAt)(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size);
};

// size bytes at offset, or fewer when the file ends; the count read.
std::size_t ReadFully(const PeByteSource& source, std::uint64_t offset, unsigned char* buffer, std::size_t size);

// A file held in memory, read by BufferSource.
struct PeBuffer {
    const unsigned char* data;
    std::size_t size;
};
PeByteSource BufferSource(const PeBuffer& buffer);

// Reads of another source in which each byte of the file is read from it
// at most once. Bytes that no earlier read took are read and kept: for a
// small read (a header, a directory, an entry) together with what follows
// them, up to SPAN bytes (a directory's entries and its neighbours follow
// it), for a larger one just those asked for; later reads of kept bytes are
// served from memory. A kept stretch ends where a kept one begins, so no
// byte is read twice. So a report reads its headers and section table once,
// its resource directory once and its version data once. Past MAX_KEPT
// bytes, which no real image's reads come near, reads go straight to the
// source. The memory is kept from one file to the next.
class PeReadOnce {
public:
    // Room for a usual file's kept bytes (its headers, its resource
    // directory, its version data) taken once: growing it file by file
    // would copy what it keeps and touch more memory than it holds.
    PeReadOnce() { kept_.reserve(2 * SPAN + 0x10000); }
    PeReadOnce(const PeReadOnce&) = delete;
    PeReadOnce& operator=(const PeReadOnce&) = delete;

    // Starts on a file of fileSize bytes read by inner; forgets what was kept.
    void Start(PeByteSource inner, std::uint64_t fileSize);
    PeByteSource Source() { return PeByteSource{this, &PeReadOnce::Read}; }
    // Reads made of the inner source since Start.
    static constexpr std::size_t SPAN = 4096;
    static constexpr std::size_t SMALL_READ = 512;
    static constexpr std::size_t MAX_KEPT = 256 * 1024;

private:
    struct Kept {
        std::uint64_t start;   // file offset of the first byte kept
        std::uint64_t end;
        std::size_t at;        // where the bytes lie in kept_
    };
    static constexpr std::size_t MAX_STRETCHES = 64;
    static std::size_t Read(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size);
    // [offset, end) where it is not all in one kept stretch.
    std::size_t ReadAcross(std::uint64_t offset, std::uint64_t end, std::size_t size, unsigned char* buffer);

    PeByteSource inner_ = {nullptr, nullptr};
    std::uint64_t fileSize_ = 0;
    Kept stretches_[MAX_STRETCHES];   // in file order
    std::size_t stretchCount_ = 0;
    std::vector<unsigned char> kept_;
    std::size_t keptSize_ = 0;
};
