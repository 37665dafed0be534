#pragma once

#include <cstdint>
#include <string>

namespace Tarnivex::Media {

// The shape of a block of interleaved float samples.
struct AudioFormat {
    std::int32_t Channels = 0;
    std::int32_t SampleRate = 0;

    bool operator==(const AudioFormat&) const = default;
    std::string ToString() const
    {
        return "AudioFormat { Channels = " + std::to_string(Channels) +
               ", SampleRate = " + std::to_string(SampleRate) + " }";
    }
};

// Inside the engine all sound is 48 kHz stereo float; Opus frames are 20 ms.
namespace Audio {
inline constexpr int SampleRate = 48'000;
inline constexpr int Channels = 2;
inline constexpr int FrameSamples = 960;                    // per channel, 20 ms
inline constexpr int FrameFloats = FrameSamples * Channels; // 1,920 interleaved
inline constexpr int MaxFrameSamples = 5'760;               // 120 ms, the longest Opus frame
} // namespace Audio

} // namespace Tarnivex::Media
