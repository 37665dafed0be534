#pragma once

#include "media/audio/AudioFormat.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Tarnivex::Media {

// Turns captured blocks of any rate and channel count into 20 ms frames of 48 kHz stereo (1,920 interleaved
// floats), resampling by linear interpolation. Each frame goes to the handler in a fresh array of its own.
class AudioFrameAssembler {
public:
    using FrameHandler = std::function<void(std::vector<float> frame)>;

    explicit AudioFrameAssembler(FrameHandler onFrame);

    // A null format is an argument error; a format with no channels or a rate below 8 kHz is ignored.
    void Add(const float* samples, std::int32_t count, const std::optional<AudioFormat>& format);
    // A reopened stream starts a new frame (the partly filled one is dropped) at phase 0.
    void Restart();

private:
    void Push(float left, float right);

    FrameHandler onFrame_;
    std::vector<float> frame_;
    std::int32_t fill_ = 0;
    std::optional<AudioFormat> format_;
    double phase_ = 0.0;
    float lastLeft_ = 0.0f;
    float lastRight_ = 0.0f;
};

} // namespace Tarnivex::Media
