// The byte sources of the PE readers: a file in memory, and reads of
// another source that read each byte once.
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

void PeReadOnce::Start(PeByteSource inner, std::uint64_t fileSize)
{
    inner_ = inner;
    fileSize_ = fileSize;
    stretchCount_ = 0;
    keptSize_ = 0;
}

std::size_t PeReadOnce::Read(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    PeReadOnce& self = *static_cast<PeReadOnce*>(context);
    if (offset >= self.fileSize_)
        return 0;
    const std::uint64_t end = offset + std::min<std::uint64_t>(size, self.fileSize_ - offset);
    // Most reads lie inside one kept stretch: a single copy, no walk.
    for (std::size_t i = 0; i < self.stretchCount_; ++i) {
        const Kept& kept = self.stretches_[i];
        if (kept.start <= offset && end <= kept.end) {
            std::memcpy(buffer, self.kept_.data() + kept.at + (offset - kept.start), static_cast<std::size_t>(end - offset));
            return static_cast<std::size_t>(end - offset);
        }
    }
    return self.ReadAcross(offset, end, size, buffer);
}

std::size_t PeReadOnce::ReadAcross(std::uint64_t offset, std::uint64_t end, std::size_t size, unsigned char* buffer)
{
    PeReadOnce& self = *this;
    std::uint64_t at = offset;
    while (at < end) {
        // The kept stretch that holds at, or the first one after it.
        std::size_t i = 0;
        while (i < self.stretchCount_ && self.stretches_[i].end <= at)
            ++i;
        if (i < self.stretchCount_ && self.stretches_[i].start <= at) {
            const Kept& kept = self.stretches_[i];
            const std::size_t count = static_cast<std::size_t>(std::min(end, kept.end) - at);
            std::memcpy(buffer + (at - offset), self.kept_.data() + kept.at + (at - kept.start), count);
            at += count;
            continue;
        }
        const std::uint64_t next = i < self.stretchCount_ ? self.stretches_[i].start : self.fileSize_;
        const std::uint64_t wanted = size <= SMALL_READ ? std::max<std::uint64_t>(end, at + SPAN) : end;
        const std::size_t length = static_cast<std::size_t>(std::min(wanted, next) - at);
        if (self.stretchCount_ == MAX_STRETCHES || length > MAX_KEPT - self.keptSize_) {
            const std::size_t direct = static_cast<std::size_t>(std::min(end, next) - at);
            const std::size_t got = ReadFully(self.inner_, at, buffer + (at - offset), direct);
            at += got;
            if (got < direct)
                break;
            continue;
        }
        if (self.kept_.size() < self.keptSize_ + length)
            self.kept_.resize(std::min(MAX_KEPT, std::max(self.keptSize_ + length, 2 * self.kept_.size())));
        const std::size_t got = ReadFully(self.inner_, at, self.kept_.data() + self.keptSize_, length);
        if (got == 0)
            break;
        for (std::size_t j = self.stretchCount_; j > i; --j)
            self.stretches_[j] = self.stretches_[j - 1];
        self.stretches_[i] = Kept{at, at + got, self.keptSize_};
        ++self.stretchCount_;
        self.keptSize_ += got;
    }
    return static_cast<std::size_t>(at - offset);
}
