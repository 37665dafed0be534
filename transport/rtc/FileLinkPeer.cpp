/*
 * Builds the offering side's channels and tracks on top of RtcPeer and moves media frames through
 * them. They are created in the constructor, so they exist before an offer is made; the other side
 * creates nothing. Each sending track keeps a random timestamp base, to which the send methods add
 * the caller's offset, and received frames travel from the track callbacks to the events. Sending
 * returns false once the peer is disposed or when the track was never added.
 */
#include "FileLinkPeer.h"

#include "RtcTrack.h"
#include "SecureRandom.h"
#include "TrackSetup.h"

#include "protocols/VoiceProtocol.h"

namespace Tarnivex::Transport {

using Native::RtcCodec;
using Native::RtcDirection;
using Native::RtcFrameInfo;

FileLinkPeer::FileLinkPeer(const QStringList& iceServers, bool offering, bool voice, bool camera,
                           Core::TimeSource& time)
    : RtcPeer(iceServers, offering, time)
{
    if (!offering)
        return; // only the channels the remote side opens
    try {
        Track(CreateDataChannel(Connection(), "files", false));
        // Camera depends on voice: with voice false the constructor stops here, whatever `camera`
        // says, and just the "files" channel exists.
        if (!voice)
            return;
        Track(CreateDataChannel(Connection(), "voice", false));
        sendingVoice_ = AddSendingTrack(false);
        receivingVoice_ = AddReceivingTrack(false);
        if (!camera)
            return;
        sendingCamera_ = AddSendingTrack(true);
        receivingCamera_ = AddReceivingTrack(true);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so what was already
        // added is released here before the error goes on.
        Dispose();
        throw;
    }
}

FileLinkPeer::~FileLinkPeer()
{
    Dispose(); // before the members the callbacks read go away
}

FileLinkPeer::SendingTrack FileLinkPeer::AddSendingTrack(bool camera)
{
    SendingTrack track;
    track.Ssrc = DrawSsrc();
    track.TimestampBase = SecureRandomBetween(0, 2147483646u);
    const TrackSpec description{RtcDirection::SendOnly,
                                camera ? RtcCodec::H264 : RtcCodec::Opus,
                                camera ? 102 : 111,
                                camera ? QStringLiteral("cam-tech") : QStringLiteral("voice-tech"),
                                camera ? QStringLiteral("video") : QStringLiteral("audio"),
                                {},
                                camera ? H264Profile : OpusProfile};
    track.Handle = AddTrack(Connection(), description, track.Ssrc);
    Native::RtcPacketizerOptions packetizer;
    // The same SSRC and payload type go into the track description and the packetizer, so that the
    // packets match what the SDP announces.
    packetizer.ssrc = track.Ssrc;
    packetizer.cname = camera ? "tarnivex-camera" : "tarnivex-voice";
    packetizer.payloadType = static_cast<std::uint8_t>(description.payloadType);
    packetizer.clockRate = camera ? 90000 : 48000;
    packetizer.sequenceNumber = static_cast<std::uint16_t>(SecureRandomBetween(0, 65534));
    packetizer.timestamp = track.TimestampBase;
    packetizer.maxFragmentSize = 1200;
    track.Handle->SetPacketizer(packetizer);
    // webrtcbin answers retransmission requests and sends the sender reports by itself; GStreamer 1.22 has
    // no pacer for a sending track.
    if (camera)
        track.Handle->OnKeyFrameRequest(
            SinkOf(this, [](FileLinkPeer& peer) { peer.CameraKeyFrameRequested.Raise(peer); }));
    return track;
}

std::shared_ptr<Native::RtcTrack> FileLinkPeer::AddReceivingTrack(bool camera)
{
    auto track =
        AddTrack(Connection(), {RtcDirection::RecvOnly,
                                camera ? RtcCodec::H264 : RtcCodec::Opus,
                                camera ? 103 : 112,
                                camera ? QStringLiteral("cam-client") : QStringLiteral("voice-client"),
                                camera ? QStringLiteral("video") : QStringLiteral("audio"),
                                {},
                                camera ? H264Profile : OpusProfile});
    if (camera)
        track->OnFrame(SinkOf(this, [](FileLinkPeer& peer, QByteArray&& frame, const RtcFrameInfo& info) {
            // Without a subscriber the frame is dropped here and no ReceivedFrame is built.
            if (peer.CameraReceived.HasSubscribers())
                peer.CameraReceived.Raise(peer, ReceivedFrame{std::move(frame), info.timestamp, 0, info.key});
        }));
    else
        track->OnFrame(SinkOf(this, [](FileLinkPeer& peer, QByteArray&& frame, const RtcFrameInfo& info) {
            if (peer.VoiceReceived.HasSubscribers())
                peer.VoiceReceived.Raise(peer, ReceivedFrame{std::move(frame), info.timestamp, 0});
        }));
    return track;
}

std::uint32_t FileLinkPeer::CameraTimestamp(std::uint32_t base, std::int64_t ticks)
{
    // A tick is 100 ns, so 10,000,000 ticks give 90,000 clock units. 333,333 ticks give 2,999,997
    // / 1000 = 2999, and the cast and the addition then wrap modulo 2^32: base 4,294,966,000
    // becomes 1703. Working from the total ticks keeps the rounding from adding up over frames.
    const std::int64_t clock = ticks * 9 / 1000;
    return base + static_cast<std::uint32_t>(clock);
}

bool FileLinkPeer::SendOnTrack(const SendingTrack& track, std::span<const std::uint8_t> bytes,
                               std::uint32_t timestamp)
{
    // Frames are not queued for a track that is not open yet: they are lost and the caller gets
    // false.
    if (!track.Handle || !track.Handle->IsOpen())
        return false;
    track.Handle->SetRtpTimestamp(timestamp);
    return track.Handle->Send(bytes);
}

bool FileLinkPeer::SendVoice(std::span<const std::uint8_t> frame, std::uint32_t offset)
{
    if (IsDisposed() || !sendingVoice_)
        return false;
    // Unsigned addition wraps as RTP timestamps do, so a long call needs no special case. With 20
    // ms frames the caller's offset grows by 960 each time.
    return SendOnTrack(*sendingVoice_, frame, sendingVoice_->TimestampBase + offset);
}

bool FileLinkPeer::SendCamera(std::span<const std::uint8_t> accessUnit, std::int64_t ticks)
{
    if (IsDisposed() || !sendingCamera_)
        return false;
    return SendOnTrack(*sendingCamera_, accessUnit, CameraTimestamp(sendingCamera_->TimestampBase, ticks));
}

void FileLinkPeer::RequestCameraKeyFrame()
{
    if (IsDisposed() || !receivingCamera_)
        return;
    receivingCamera_->RequestKeyFrame();
}

bool FileLinkPeer::SendMicrophoneState(bool on)
{
    return SendOnChannel(QStringLiteral("voice"),
                         Contracts::Voice::VoiceProtocol::FormatState(QStringLiteral("mic"), on));
}

bool FileLinkPeer::SendCameraState(bool on)
{
    // The camera state shares the "voice" channel with the microphone state; the constructor never
    // adds a camera without that channel.
    return SendOnChannel(QStringLiteral("voice"),
                         Contracts::Voice::VoiceProtocol::FormatState(QStringLiteral("cam"), on));
}

} // namespace Tarnivex::Transport
