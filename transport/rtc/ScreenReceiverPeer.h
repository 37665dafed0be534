#pragma once

#include "RtcPeer.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace Tarnivex::Transport {

namespace Native {
class RtcTrack;
} // namespace Native

// The peer of one screen session: four receive-only H.264 tracks (one per remote screen, payload types
// 96 to 99), one receive-only Opus track for the computer's sound (111) and seven data channels, all
// declared before the offer.
class ScreenReceiverPeer final : public RtcPeer {
public:
    static constexpr int MaxScreens = 4;

    explicit ScreenReceiverPeer(const QStringList& iceServers,
                                Core::TimeSource& time = Core::TimeSource::System());
    ~ScreenReceiverPeer() override;

    Core::Event<RtcPeer&, const ReceivedFrame&> FrameReceived;
    Core::Event<RtcPeer&, const ReceivedFrame&> AudioReceived;

    using RtcPeer::ApplyAnswerAsync;
    using RtcPeer::CreateOfferAsync;

    bool Send(const std::shared_ptr<Native::RtcDataChannel>& channel, const QString& text);
    const std::shared_ptr<Native::RtcDataChannel>& ReliableInputChannel() const { return reliableInput_; }
    const std::shared_ptr<Native::RtcDataChannel>& MotionInputChannel() const { return motionInput_; }
    int MotionBuffered() const;
    // Asks the sender of that screen for a key frame, and asks again on a later unit of the screen while
    // none has come KeyFrameRepeat after the last ask: a webrtcbin sender ignores a request that follows
    // its last one (for any screen of this peer) within two round trips.
    void RequestKeyFrame(int screen);
    static constexpr std::chrono::milliseconds KeyFrameRepeat{500};
    bool RequestPointerRefresh();

    std::int64_t ReceivedBytes() const { return receivedBytes_.load(); }
    std::int64_t ReceivedFrames() const { return receivedFrames_.load(); }

private:
    void OnFrame(int screen, QByteArray&& frame, std::uint32_t timestamp, bool key);
    void AskForKeyFrame(int screen, std::int64_t now);
    void FollowKeyFrameRequest(int screen, bool key);

    // When the key frame of each screen was last asked for (TimeSource units), NoRequest when none waits.
    static constexpr std::int64_t NoRequest = -1;
    std::array<std::atomic<std::int64_t>, MaxScreens> keyFrameAskedAt_{NoRequest, NoRequest, NoRequest,
                                                                       NoRequest};

    // Each track keeps its own sink, which knows its screen.
    std::array<std::shared_ptr<Native::RtcTrack>, MaxScreens> videoTracks_;
    std::shared_ptr<Native::RtcTrack> soundTrack_;
    std::shared_ptr<Native::RtcDataChannel> reliableInput_;
    std::shared_ptr<Native::RtcDataChannel> motionInput_;
    std::atomic<std::int64_t> receivedBytes_{0};
    std::atomic<std::int64_t> receivedFrames_{0};
};

} // namespace Tarnivex::Transport
