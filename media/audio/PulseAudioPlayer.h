#pragma once

#include "media/audio/IAudioCapture.h"

#include "core/TimeSource.h"

#include <atomic>
#include <memory>

namespace Tarnivex::Media {

class PlaybackBuffer;
class PulseSimple;

// Plays a playback buffer on the sound server's default output in 10 ms chunks, writing silence while the
// buffer prefills, so that the stream never starves.
class PulseAudioPlayer final : public IAudioPlayer {
public:
    static constexpr std::uint32_t TargetLengthBytes = 15'360; // 40 ms of stereo float
    static constexpr std::uint32_t MinimumRequestBytes = 3'840;
    static constexpr int ChunkFloats = 960; // 10 ms

    explicit PulseAudioPlayer(std::shared_ptr<PlaybackBuffer> buffer, AudioFaultHandler onFaulted = {},
                              const PulseSimple* pulse = nullptr);
    ~PulseAudioPlayer() override;

    void SetVolume(float volume) override;
    float Volume() const;
    void OnFaulted(AudioFaultHandler handler) override;
    void Dispose() override;
    bool HasEnded() const { return thread_->Ended(); }

private:
    struct Work;
    std::shared_ptr<Work> work_;
    std::unique_ptr<SoundThread> thread_;
};

} // namespace Tarnivex::Media
