#pragma once

#include "IVoiceTrack.h"

#include "media/audio/AudioPlayers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace Tarnivex::Media {
class OpusReceiver;
class PlaybackBuffer;
} // namespace Tarnivex::Media

namespace Tarnivex::Session {

// The two-way voice of a file link: the technician's microphone captured, encoded and sent; the end user's
// frames decoded with loss concealment and played from the first one on. Its methods may be called from
// any thread; the streams are stopped outside its lock.
class VoiceCall {
public:
    using Send = std::function<void(std::span<const std::uint8_t> frame, std::int64_t samplePosition)>;

    // Where the sound-server streams come from (the engine's by default).
    struct Streams {
        std::function<std::unique_ptr<Media::IAudioCapture>(Media::PulseAudioCapture::FrameSender,
                                                            Media::AudioFaultHandler)>
            Microphone;
        std::function<std::unique_ptr<Media::IAudioPlayer>(std::shared_ptr<Media::PlaybackBuffer>,
                                                           Media::AudioFaultHandler)>
            Player;
        static Streams Default();
    };

    explicit VoiceCall(Send send, Streams streams = Streams::Default());
    ~VoiceCall();
    VoiceCall(const VoiceCall&) = delete;
    VoiceCall& operator=(const VoiceCall&) = delete;

    // A call over a peer's voice tracks: frames go out with the sample position modulo 2^32 (a frame that
    // cannot be sent is dropped) and received frames are played.
    static std::shared_ptr<VoiceCall> OverTrack(IVoiceTrack& track, Streams streams = Streams::Default());

    // Switches the microphone; the new state (false once disposed).
    bool SetMicrophone(bool on);
    void Receive(std::span<const std::uint8_t> opusFrame, std::uint32_t rtpTimestamp);
    void Dispose();

    // A failure of either stream (raised on its thread).
    void OnFaulted(Media::AudioFaultHandler handler);
    // A failure of the microphone capture, raised after OnFaulted's.
    void OnMicrophoneFaulted(Media::AudioFaultHandler handler);

private:
    void Raise(const std::vector<Media::AudioFaultHandler>& handlers, const std::exception_ptr& failure);

    Send send_;
    Streams streams_;
    std::mutex mutex_;
    std::unique_ptr<Media::IAudioCapture> capture_;
    std::shared_ptr<Media::PlaybackBuffer> buffer_;
    std::unique_ptr<Media::OpusReceiver> receiver_;
    std::unique_ptr<Media::IAudioPlayer> player_;
    bool disposed_ = false;

    std::mutex handlersMutex_;
    std::vector<Media::AudioFaultHandler> faulted_;
    std::vector<Media::AudioFaultHandler> microphoneFaulted_;
};

} // namespace Tarnivex::Session
