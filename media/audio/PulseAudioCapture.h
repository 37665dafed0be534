#pragma once

#include "media/audio/AudioFormat.h"
#include "media/audio/IAudioCapture.h"

#include "core/TimeSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Tarnivex::Media {

class OpusAudioEncoder;
class PulseSimple;

// Reads the sound server in 10 ms blocks, reframes to 48 kHz stereo 20 ms, encodes each frame and hands the
// packet to the sender with its sample position: the monotonic clock 100 ms behind, never stepping back and
// never less than a frame. Frames of pure silence are not sent (the position still advances).
class PulseAudioCapture final : public IAudioCapture {
public:
    using FrameSender =
        std::function<void(std::span<const std::uint8_t> packet, std::int64_t samplePosition)>;

    struct Settings {
        std::int32_t Channels = 1;
        std::optional<std::string> Device;
        std::string ApplicationName;
        std::string StreamName;
        std::string ThreadName;
        std::string MissingServerText;
    };

    PulseAudioCapture(FrameSender onFrame, std::unique_ptr<OpusAudioEncoder> encoder, Settings settings,
                      AudioFaultHandler onFaulted = {}, const PulseSimple* pulse = nullptr,
                      const Core::TimeSource* time = nullptr);
    ~PulseAudioCapture() override;

    void OnFaulted(AudioFaultHandler handler) override;
    void Dispose() override;
    bool HasEnded() const { return thread_->Ended(); }

    // The sample position of the next frame: at least one frame after `position`, else the clock's
    // `elapsedSamples` less 100 ms.
    static std::int64_t NextSamplePosition(std::int64_t position, std::int64_t elapsedSamples);
    // Samples at 48 kHz in `elapsed` timestamp units of a clock of `frequency`, truncated and saturated.
    static std::int64_t ElapsedSamples(std::int64_t elapsed, std::int64_t frequency);

private:
    struct Work;
    std::shared_ptr<Work> work_;
    std::unique_ptr<SoundThread> thread_;
};

} // namespace Tarnivex::Media
