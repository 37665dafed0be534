#pragma once

#include "media/audio/PulseAudioCapture.h"

namespace Tarnivex::Media {

// The technician's microphone: mono from the default input, Opus at 32 kbit/s for voice.
class PulseAudioMicrophone {
public:
    static constexpr std::int32_t BitRate = 32'000;
    static constexpr std::int32_t ApplicationVoip = 2048; // OPUS_APPLICATION_VOIP

    static PulseAudioCapture::Settings Settings();
    static std::unique_ptr<IAudioCapture> Create(PulseAudioCapture::FrameSender onFrame,
                                                 AudioFaultHandler onFaulted = {},
                                                 const PulseSimple* pulse = nullptr,
                                                 const Core::TimeSource* time = nullptr);
};

} // namespace Tarnivex::Media
