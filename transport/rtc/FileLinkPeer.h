#pragma once

#include "RtcPeer.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Tarnivex::Transport {

namespace Native {
class RtcTrack;
} // namespace Native

// The peer of a support request's file link: always a "files" channel; with voice a "voice" channel and a
// pair of Opus tracks (the technician's voice out on 111, the client's in on 112); with camera a pair of
// H.264 tracks (the technician's camera out on 102, the client's in on 103).
class FileLinkPeer final : public RtcPeer {
public:
    struct SendingTrack {
        std::shared_ptr<Native::RtcTrack> Handle;
        std::uint32_t Ssrc = 0;
        std::uint32_t TimestampBase = 0;
    };

    FileLinkPeer(const QStringList& iceServers, bool offering, bool voice, bool camera,
                 Core::TimeSource& time = Core::TimeSource::System());
    ~FileLinkPeer() override;

    Core::Event<RtcPeer&, const ReceivedFrame&> VoiceReceived;
    Core::Event<RtcPeer&, const ReceivedFrame&> CameraReceived;
    Core::Event<RtcPeer&> CameraKeyFrameRequested;

    using RtcPeer::ApplyAnswerAsync;
    using RtcPeer::CreateOfferAsync;

    bool HasVoice() const { return sendingVoice_.has_value() && receivingVoice_ != nullptr; }
    bool HasCamera() const { return sendingCamera_.has_value() && receivingCamera_ != nullptr; }

    // One Opus frame; `offset` in 48 kHz samples from the track's timestamp base.
    bool SendVoice(std::span<const std::uint8_t> frame, std::uint32_t offset);
    // One H.264 access unit; `ticks` of 100 ns from the track's timestamp base.
    bool SendCamera(std::span<const std::uint8_t> accessUnit, std::int64_t ticks);
    void RequestCameraKeyFrame();
    bool SendMicrophoneState(bool on);
    bool SendCameraState(bool on);

    const std::optional<SendingTrack>& SendingVoice() const { return sendingVoice_; }
    const std::optional<SendingTrack>& SendingCamera() const { return sendingCamera_; }

    // The RTP timestamp of a camera frame `ticks` of 100 ns after the base (90 kHz, modulo 2^32).
    static std::uint32_t CameraTimestamp(std::uint32_t base, std::int64_t ticks);

private:
    SendingTrack AddSendingTrack(bool camera);
    std::shared_ptr<Native::RtcTrack> AddReceivingTrack(bool camera);
    static bool SendOnTrack(const SendingTrack& track, std::span<const std::uint8_t> bytes,
                            std::uint32_t timestamp);

    std::optional<SendingTrack> sendingVoice_;
    std::optional<SendingTrack> sendingCamera_;
    std::shared_ptr<Native::RtcTrack> receivingVoice_;
    std::shared_ptr<Native::RtcTrack> receivingCamera_;
};

} // namespace Tarnivex::Transport
