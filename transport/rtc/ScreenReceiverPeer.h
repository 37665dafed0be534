#pragma once

#include "Rtc.h"
#include "RtcPeer.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <unordered_map>

namespace Tarnivex::Transport {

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

    bool Send(int channel, const QString& text);
    int ReliableInputChannel() const { return reliableInput_; }
    int MotionInputChannel() const { return motionInput_; }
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
    static void OnFrame(int track, const char* data, int size, Native::Rtc::FrameInfo* info, void* user);
    void AskForKeyFrame(int screen, std::int64_t now);
    void FollowKeyFrameRequest(int screen, bool key);

    // When the key frame of each screen was last asked for (TimeSource units), NoRequest when none waits.
    static constexpr std::int64_t NoRequest = -1;
    std::array<std::atomic<std::int64_t>, MaxScreens> keyFrameAskedAt_{NoRequest, NoRequest, NoRequest,
                                                                       NoRequest};

    std::array<int, MaxScreens> videoTracks_{-1, -1, -1, -1};
    std::unordered_map<int, int> screensByTrack_;
    int soundTrack_ = -1;
    int reliableInput_ = -1;
    int motionInput_ = -1;
    std::atomic<std::int64_t> receivedBytes_{0};
    std::atomic<std::int64_t> receivedFrames_{0};
};

} // namespace Tarnivex::Transport
