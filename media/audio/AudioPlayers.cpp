/*
 * Builds the PulseAudio player and microphone and returns them through their interfaces, moving
 * the buffer and handlers into them, so callers need not name the concrete classes. Device listing
 * gives an empty list, and a preferred device has no effect.
 */
#include "media/audio/AudioPlayers.h"

#include "media/audio/PulseAudioMicrophone.h"
#include "media/audio/PulseAudioPlayer.h"

namespace Tarnivex::Media {

std::unique_ptr<IAudioPlayer> AudioPlayers::Create(std::shared_ptr<PlaybackBuffer> buffer,
                                                   AudioFaultHandler onFaulted)
{
    return std::make_unique<PulseAudioPlayer>(std::move(buffer), std::move(onFaulted));
}

std::unique_ptr<IAudioCapture> AudioPlayers::CreateMicrophone(PulseAudioCapture::FrameSender onFrame,
                                                              AudioFaultHandler onFaulted)
{
    return PulseAudioMicrophone::Create(std::move(onFrame), std::move(onFaulted));
}

std::vector<AudioDevice> AudioDevices::List(bool)
{
    return {};
}

void AudioDevices::Prefer(const std::string&, const std::string&) {}

} // namespace Tarnivex::Media
