/*
 * Supplies the settings and the voice encoder that make a general sound-server capture into the
 * microphone's.
 */
#include "media/audio/PulseAudioMicrophone.h"

#include "media/audio/OpusAudioEncoder.h"

namespace Tarnivex::Media {

// Device stays unset, which selects the server's default input.
PulseAudioCapture::Settings PulseAudioMicrophone::Settings()
{
    PulseAudioCapture::Settings settings;
    settings.Channels = 1;
    settings.ApplicationName = "Kestova Console";
    settings.StreamName = "Micro de la discussion vocale";
    settings.ThreadName = "Capture du micro";
    settings.MissingServerText = "Micro indisponible : PulseAudio (ou PipeWire) absent de ce poste.";
    return settings;
}

// The encoder is built before the capture, so if libopus refuses it the exception leaves with no
// recording thread started. A null pulse or time makes the capture use the shared binding or the
// system clock.
std::unique_ptr<IAudioCapture> PulseAudioMicrophone::Create(PulseAudioCapture::FrameSender onFrame,
                                                            AudioFaultHandler onFaulted,
                                                            const PulseSimple* pulse,
                                                            const Core::TimeSource* time)
{
    return std::make_unique<PulseAudioCapture>(std::move(onFrame),
                                               std::make_unique<OpusAudioEncoder>(BitRate, ApplicationVoip),
                                               Settings(), std::move(onFaulted), pulse, time);
}

} // namespace Tarnivex::Media
