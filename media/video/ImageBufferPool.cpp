#include "media/video/ImageBufferPool.h"

namespace Tarnivex::Media {

PixelBufferPtr ImageBufferPool::Rent(std::size_t minimumLength)
{
    PixelBufferPtr dropped; // released outside the lock
    {
        std::lock_guard lock(mutex_);
        while (count_ > 0) {
            PixelBufferPtr buffer = std::move(buffers_[--count_]);
            if (buffer->Size() >= minimumLength) {
                return buffer;
            }
            dropped = std::move(buffer);
        }
    }
    dropped.reset();
    allocations_.fetch_add(1, std::memory_order_relaxed);
    return std::make_shared<PixelBuffer>(minimumLength);
}

void ImageBufferPool::Return(PixelBufferPtr buffer)
{
    if (!buffer) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (count_ < Capacity) {
        buffers_[count_++] = std::move(buffer);
        return;
    }
    // Full: the buffer goes when the last image holding it does, outside the lock at the latest.
}

std::size_t ImageBufferPool::Count() const
{
    std::lock_guard lock(mutex_);
    return count_;
}

} // namespace Tarnivex::Media
