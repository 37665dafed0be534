/*
 * Collects captured sound into fixed frames of 48 kHz stereo and hands each full one to the
 * handler from within Add. Add brings samples to the right rate and Push fills the frame.
 * Position, last samples and partial frame carry over between blocks without a lock, so calls must
 * not overlap.
 */
#include "media/audio/AudioFrameAssembler.h"

#include "core/Errors.h"

#include <cmath>
#include <limits>

namespace Tarnivex::Media {

AudioFrameAssembler::AudioFrameAssembler(FrameHandler onFrame)
    : onFrame_(std::move(onFrame)), frame_(Audio::FrameFloats, 0.0f)
{
    if (!onFrame_)
        throw Core::ArgumentError("onFrame");
}

void AudioFrameAssembler::Restart()
{
    fill_ = 0;
    phase_ = 0.0;
}

void AudioFrameAssembler::Add(const float* samples, std::int32_t count,
                              const std::optional<AudioFormat>& format)
{
    if (!format)
        throw Core::ArgumentError("format");
    if (format->Channels <= 0 || format->SampleRate < 8'000)
        return;
    // Samples of another format cannot be joined to the old ones, so the partly filled frame is
    // dropped.
    if (format != format_) {
        format_ = format;
        phase_ = 0.0;
        lastLeft_ = 0.0f;
        lastRight_ = 0.0f;
        fill_ = 0;
    }
    const std::int32_t channels = format->Channels;
    // count is in floats: 5 stereo floats make 2 frames and the odd one is ignored.
    const std::int32_t frames = std::max(count, 0) / channels;
    const auto left = [&](std::int32_t i) { return samples[static_cast<std::size_t>(i) * channels]; };
    const auto right = [&](std::int32_t i) {
        return channels >= 2 ? samples[static_cast<std::size_t>(i) * channels + 1] : samples[i];
    };

    if (format->SampleRate == Audio::SampleRate) {
        for (std::int32_t i = 0; i < frames; ++i)
            Push(left(i), right(i));
        return;
    }

    // Input frames per output frame: 24 kHz gives 0.5, so 480 frames yield 960.
    const double step = static_cast<double>(format->SampleRate) / Audio::SampleRate;
    constexpr double int32Max = std::numeric_limits<std::int32_t>::max();
    while (phase_ < frames) {
        const auto j = static_cast<std::int32_t>(std::clamp(std::floor(phase_), -int32Max - 1, int32Max));
        const double f = phase_ - j;
        const float aLeft = j == 0 ? lastLeft_ : left(j - 1);
        const float aRight = j == 0 ? lastRight_ : right(j - 1);
        const float bLeft = left(j);
        const float bRight = right(j);
        Push(static_cast<float>(aLeft + f * (bLeft - aLeft)),
             static_cast<float>(aRight + f * (bRight - aRight)));
        phase_ += step;
    }
    // Carries the position over: at 96 kHz, 3 frames are read at 0 and 2, and 4 - 3 starts the
    // next block at 1.
    phase_ -= frames;
    if (frames > 0) {
        lastLeft_ = left(frames - 1);
        lastRight_ = right(frames - 1);
    }
}

void AudioFrameAssembler::Push(float left, float right)
{
    frame_[fill_] = left;
    frame_[fill_ + 1] = right;
    fill_ += 2;
    if (fill_ == Audio::FrameFloats) {
        std::vector<float> full(Audio::FrameFloats, 0.0f);
        full.swap(frame_);
        // Reset before the call, so a throwing handler leaves a valid, empty frame.
        fill_ = 0;
        onFrame_(std::move(full));
    }
}

} // namespace Tarnivex::Media
