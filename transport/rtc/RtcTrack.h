#pragma once

#include "RtcPeerConnection.h"
#include "RtpDepacketizer.h"
#include "RtpElapsed.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <variant>

typedef struct _GstWebRTCRTPTransceiver GstWebRTCRTPTransceiver;

namespace Tarnivex::Transport::Native {

// One media track of a connection, made by RtcPeerConnection::AddTrack.
//
// Sending: appsrc ! payloader ! capsfilter ! webrtcbin; a key-frame request from the remote side reaches the
// key-frame request sink on the binding's loop. Receiving: webrtcbin's src pad ! appsink, depacketized by us
// on the streaming thread (RtpDepacketizer), each unit handed to the frame sink there, moved, never copied.
class RtcTrack final {
    struct Private {};

public:
    using FrameSink = std::function<void(QByteArray&& frame, const RtcFrameInfo& info)>;
    using KeyFrameRequestSink = std::function<void()>;

    RtcTrack(Private, std::weak_ptr<RtcPeerConnection> connection, const RtcTrackOptions& options);
    ~RtcTrack();
    RtcTrack(const RtcTrack&) = delete;
    RtcTrack& operator=(const RtcTrack&) = delete;

    RtcDirection Direction() const { return direction_; }
    RtcCodec Codec() const { return codec_; }
    // The connection is connected.
    bool IsOpen() const;

    // Sending only; RtcError otherwise.
    void SetPacketizer(const RtcPacketizerOptions& options);
    // The RTP timestamp the next frame goes out with.
    void SetRtpTimestamp(std::uint32_t timestamp) { nextTimestamp_ = timestamp; }
    bool Send(std::span<const std::uint8_t> frame);
    void OnKeyFrameRequest(KeyFrameRequestSink sink) { onKeyFrameRequest_ = std::move(sink); }

    // Receiving only.
    void OnFrame(FrameSink sink) { onFrame_ = std::move(sink); }
    // Asks the sender for a key frame (a PLI); false before media flows.
    bool RequestKeyFrame();

private:
    friend class RtcPeerConnection;
    friend struct RtcSignals;

    void Build(RtcPeerConnection& connection, const RtcTrackOptions& options);
    void Receive(GstPad* pad);
    void Deliver(QByteArray&& frame, std::uint32_t timestamp, bool key);

    std::weak_ptr<RtcPeerConnection> connection_;
    RtcDirection direction_;
    RtcCodec codec_;
    int payloadType_ = 0;
    GstWebRTCRTPTransceiver* transceiver_ = nullptr;
    GstElement* source_ = nullptr;
    GstElement* payloader_ = nullptr;
    std::uint32_t clockRate_ = 0;
    std::atomic<std::uint32_t> nextTimestamp_{0};
    std::mutex sending_; // the elapsed time, if frames come from more than one thread
    RtpElapsed elapsed_;
    KeyFrameRequestSink onKeyFrameRequest_;

    std::mutex receiving_; // the depacketizer: this track's own, on its streaming thread
    std::mutex padLock_;   // the source pad; key-frame requests may come from inside a frame sink
    GstPad* sourcePad_ = nullptr;
    std::variant<std::monostate, H264Depacketizer, OpusDepacketizer> depacketizer_;
    FrameSink onFrame_;
};

} // namespace Tarnivex::Transport::Native
