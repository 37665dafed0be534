#pragma once

#include "core/Event.h"
#include "media/audio/IAudioCapture.h"
#include "media/audio/SoundFaultTrace.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace Tarnivex::Transport {
class RtcPeer;
class ScreenReceiverPeer;
struct ReceivedFrame;
} // namespace Tarnivex::Transport
namespace Tarnivex::Media {
class OpusAudioDecoder;
class OpusReceiver;
class PlaybackBuffer;
} // namespace Tarnivex::Media

namespace Tarnivex::Session {

// The remote computer's sound of one screen session: its Opus frames decoded into a playback buffer and
// played, at most five lost frames concealed; the decoder, buffer and player are made on the first frame. A
// sound device that cannot open is traced once for the session.
//
// Threads: frames arrive on the WebRTC library's thread and the switches come from the UI thread; one lock
// guards everything, held for one frame's decode, and the player is disposed outside it. Create with
// std::make_shared (the player's fault handler holds it weakly).
class ScreenSound : public std::enable_shared_from_this<ScreenSound> {
public:
    using PlayerFactory = std::function<std::unique_ptr<Media::IAudioPlayer>(
        std::shared_ptr<Media::PlaybackBuffer>, Media::AudioFaultHandler)>;
    using TraceSink = std::function<void(const QString&)>;

    // The sound server's player unless a factory is given; frames are ignored once `cancelled` is.
    ScreenSound(PlayerFactory players, TraceSink trace, std::stop_token cancelled);
    ~ScreenSound();
    ScreenSound(const ScreenSound&) = delete;
    ScreenSound& operator=(const ScreenSound&) = delete;

    // Plays what the peer's sound track receives until this goes.
    void Follow(Transport::ScreenReceiverPeer& peer);
    void Receive(const Transport::ReceivedFrame& frame);

    bool Audio() const;
    // Off leaves the frames unplayed; Stop ends what plays.
    void SetAudio(bool on);
    // 0..1; the gain is its square, taken at once by a running player.
    void SetVolume(double volume);
    // Forgets the player, the buffer and the decoder; the next frame makes them again.
    void Stop();

private:
    void Trace(const QString& line) const;

    PlayerFactory players_;
    TraceSink trace_;
    std::stop_token cancelled_;
    // A player that cannot open fails at each reopening and again for each new player: written once.
    Media::SoundFaultTrace playerFaults_;

    mutable std::mutex mutex_;
    bool audio_ = true;
    float gain_ = 1.0f;
    std::shared_ptr<Media::OpusAudioDecoder> decoder_;
    std::shared_ptr<Media::PlaybackBuffer> buffer_;
    std::unique_ptr<Media::OpusReceiver> receiver_;
    std::unique_ptr<Media::IAudioPlayer> player_;

    // Last, so that it ends first.
    Core::Subscription received_;
};

} // namespace Tarnivex::Session
