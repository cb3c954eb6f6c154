// The byte sources of the PE readers: a file in memory, and a cache over
// another source.
#include "bytes.h"

#include <algorithm>
#include <cstring>

std::size_t ReadFully(const PeByteSource& source, std::uint64_t offset, unsigned char* buffer, std::size_t size)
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
        self.cachedSize_ = ReadFully(self.inner_, blockStart, self.block_, BLOCK);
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
