#pragma once

#include "media/video/PixelBuffer.h"

#include <cstdint>
#include <string>

namespace Tarnivex::Media {

// One converted picture: BGRA, rows top first and exactly Width × 4 bytes each, in a buffer lent from the
// session's pool that may be longer than Width × Height × 4. Whoever holds it last gives the buffer back.
struct DecodedImage {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    PixelBufferPtr Bgra;
    double ConvertMilliseconds = 0;

    bool operator==(const DecodedImage&) const = default;
    std::string ToString() const;
};

} // namespace Tarnivex::Media
