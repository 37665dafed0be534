#pragma once

#include "media/video/DecodedImage.h"

#include <cstdint>
#include <string>

namespace Tarnivex::Session {

struct ImageTiming {
    std::uint32_t RtpTimestamp = 0; // 90 kHz
    std::int64_t DecodedAt = 0;     // monotonic ticks of 100 ns when the image was ready

    bool operator==(const ImageTiming&) const = default;
};

// One decoded remote-screen picture (screen 0 to 3) with its timing.
struct ScreenImage {
    std::int32_t Screen = 0;
    Media::DecodedImage Image;
    ImageTiming Timing;

    bool operator==(const ScreenImage&) const = default;
    std::string ToString() const;
};

} // namespace Tarnivex::Session
