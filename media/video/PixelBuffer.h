#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

namespace Tarnivex::Media {

// A block of pixel bytes, not cleared when made, 64-byte aligned so that whole rows of vector stores line
// up. Images share it by pointer; the pool recycles it.
class PixelBuffer {
public:
    static constexpr std::align_val_t Alignment{64};

    explicit PixelBuffer(std::size_t size)
        : bytes_(static_cast<std::uint8_t*>(::operator new[](size, Alignment))), size_(size)
    {
    }
    std::size_t Size() const { return size_; }
    std::uint8_t* Data() { return bytes_.get(); }
    const std::uint8_t* Data() const { return bytes_.get(); }
    std::span<std::uint8_t> Bytes() { return {bytes_.get(), size_}; }
    std::span<const std::uint8_t> Bytes() const { return {bytes_.get(), size_}; }

private:
    struct Free {
        void operator()(std::uint8_t* bytes) const { ::operator delete[](bytes, Alignment); }
    };
    std::unique_ptr<std::uint8_t[], Free> bytes_;
    std::size_t size_;
};

using PixelBufferPtr = std::shared_ptr<PixelBuffer>;

} // namespace Tarnivex::Media
