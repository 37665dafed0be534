#pragma once

#include <cstdint>

namespace Tarnivex::Media {

// The largest picture the console converts and shows: 8192 wide or high, 8192 × 4352 pixels at most.
struct VideoLimits {
    static constexpr std::int32_t MaxSide = 8192;
    static constexpr std::int64_t MaxPixels = 0x2200000;

    static constexpr bool Fits(std::int64_t width, std::int64_t height)
    {
        return width >= 1 && width <= MaxSide && height >= 1 && height <= MaxSide &&
               width * height <= MaxPixels;
    }
};

} // namespace Tarnivex::Media
