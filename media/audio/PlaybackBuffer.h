#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Tarnivex::Media {

// The jitter ring between received Opus frames and the sound server: 1 s of 48 kHz stereo floats. Playback
// starts (and restarts after running dry) only once 60 ms are stored; a write that would take it above
// 250 ms first drops the oldest samples so that 80 ms remain with the new ones. Written by the receiving
// thread, read by the playback thread.
class PlaybackBuffer {
public:
    static constexpr std::int32_t Capacity = 96'000;
    static constexpr std::int32_t StartThreshold = 5'760;
    static constexpr std::int32_t HighWaterMark = 24'000;
    static constexpr std::int32_t TrimTarget = 7'680;

    PlaybackBuffer();

    void Write(const float* samples, std::int32_t count);
    // Floats copied into `destination`: an even count, 0 while prefilling.
    std::int32_t Read(float* destination, std::int32_t count);

    std::int32_t Stored() const;
    bool Prefilling() const;

private:
    mutable std::mutex mutex_;
    std::vector<float> ring_;
    std::int32_t readIndex_ = 0;
    std::int32_t stored_ = 0;
    bool prefilling_ = true;
};

} // namespace Tarnivex::Media
