#pragma once

#include "media/video/PixelBuffer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>

namespace Tarnivex::Media {

// The BGRA buffers of one screen session, recycled between the decode tasks and the view. Rent and Return
// are safe from any thread; at steady state neither allocates.
class ImageBufferPool {
public:
    static constexpr std::size_t Capacity = 8;

    // A buffer of at least minimumLength bytes: the first pooled one that is long enough (shorter ones met
    // on the way are dropped for good), else a new one.
    PixelBufferPtr Rent(std::size_t minimumLength);
    // Keeps the buffer unless the pool already holds Capacity of them.
    void Return(PixelBufferPtr buffer);

    std::size_t Count() const;
    // Buffers made by Rent since the pool was created (a steady stream makes none).
    std::size_t Allocations() const { return allocations_.load(std::memory_order_relaxed); }

private:
    mutable std::mutex mutex_;
    std::array<PixelBufferPtr, Capacity> buffers_;
    std::size_t count_ = 0;
    std::atomic<std::size_t> allocations_{0};
};

} // namespace Tarnivex::Media
