#pragma once

#include "media/audio/SoundThread.h"

namespace Tarnivex::Media {

// A running capture of the sound server: its thread runs from construction until Dispose (or destruction).
class IAudioCapture {
public:
    virtual ~IAudioCapture() = default;
    virtual void OnFaulted(AudioFaultHandler handler) = 0;
    virtual void Dispose() = 0;
};

// A running player of a playback buffer.
class IAudioPlayer {
public:
    virtual ~IAudioPlayer() = default;
    virtual void SetVolume(float volume) = 0;
    virtual void OnFaulted(AudioFaultHandler handler) = 0;
    virtual void Dispose() = 0;
};

} // namespace Tarnivex::Media
