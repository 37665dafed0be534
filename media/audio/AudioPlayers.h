#pragma once

#include "media/audio/IAudioCapture.h"
#include "media/audio/PulseAudioCapture.h"

#include <memory>

namespace Tarnivex::Media {

class PlaybackBuffer;

// Where the voice call and the screen sound get their sound-server streams; each starts its thread at once.
struct AudioPlayers {
    static std::unique_ptr<IAudioPlayer> Create(std::shared_ptr<PlaybackBuffer> buffer,
                                                AudioFaultHandler onFaulted = {});
    static std::unique_ptr<IAudioCapture> CreateMicrophone(PulseAudioCapture::FrameSender onFrame,
                                                           AudioFaultHandler onFaulted = {});
};

// An entry of the device list.
struct AudioDevice {
    std::string Id;
    std::string Name;
    bool operator==(const AudioDevice&) const = default;
};

// The streams always use the sound server's default devices: there is no list, and a preference is
// accepted without effect.
struct AudioDevices {
    static std::vector<AudioDevice> List(bool output);
    static void Prefer(const std::string& outputId, const std::string& inputId);
};

} // namespace Tarnivex::Media
