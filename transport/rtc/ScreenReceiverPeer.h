#pragma once

#include "Rtc.h"
#include "RtcPeer.h"

#include <array>
#include <atomic>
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

    PeerEvent<ReceivedFrame> FrameReceived;
    PeerEvent<ReceivedFrame> AudioReceived;

    using RtcPeer::ApplyAnswer;
    using RtcPeer::CreateOfferAsync;

    bool Send(int channel, const QString& text);
    int ReliableInputChannel() const { return reliableInput_; }
    int MotionInputChannel() const { return motionInput_; }
    int MotionBuffered() const;
    void RequestKeyFrame(int screen);
    bool RequestPointerRefresh();

    std::int64_t ReceivedBytes() const { return receivedBytes_.load(); }
    std::int64_t ReceivedFrames() const { return receivedFrames_.load(); }

    // The mid of screen `index`'s track: "video", then "video1" to "video3".
    static QString TrackMid(int index);

private:
    static void OnFrame(int track, const char* data, int size, Native::Rtc::FrameInfo* info, void* user);

    std::array<int, MaxScreens> videoTracks_{-1, -1, -1, -1};
    std::unordered_map<int, int> screensByTrack_;
    int soundTrack_ = -1;
    int reliableInput_ = -1;
    int motionInput_ = -1;
    std::atomic<std::int64_t> receivedBytes_{0};
    std::atomic<std::int64_t> receivedFrames_{0};
};

} // namespace Tarnivex::Transport
