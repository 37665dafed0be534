#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Tarnivex::Media {

// A block of pixel bytes, not cleared when made. Images share it by pointer; the pool recycles it.
class PixelBuffer {
public:
    explicit PixelBuffer(std::size_t size)
        : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(size)), size_(size)
    {
    }
    std::size_t Size() const { return size_; }
    std::uint8_t* Data() { return bytes_.get(); }
    const std::uint8_t* Data() const { return bytes_.get(); }
    std::span<std::uint8_t> Bytes() { return {bytes_.get(), size_}; }
    std::span<const std::uint8_t> Bytes() const { return {bytes_.get(), size_}; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_;
};

using PixelBufferPtr = std::shared_ptr<PixelBuffer>;

} // namespace Tarnivex::Media
