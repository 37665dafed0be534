#include "FileLinkPeer.h"

#include "SecureRandom.h"
#include "TrackSetup.h"

#include "protocols/VoiceProtocol.h"

namespace Tarnivex::Transport {

using Native::Rtc;

FileLinkPeer::FileLinkPeer(const QStringList& iceServers, bool offering, bool voice, bool camera,
                           Core::TimeSource& time)
    : RtcPeer(iceServers, offering, time)
{
    if (!offering)
        return; // only the channels the remote side opens
    try {
        Track(CreateDataChannel(Connection(), "files", false));
        if (!voice)
            return;
        Track(CreateDataChannel(Connection(), "voice", false));
        sendingVoice_ = AddSendingTrack(false);
        receivingVoice_ = AddReceivingTrack(Connection(),
                                            {Rtc::RecvOnly,
                                             Rtc::Opus,
                                             112,
                                             QStringLiteral("voice-client"),
                                             QStringLiteral("audio"),
                                             {},
                                             OpusProfile},
                                            SelfHandle(), &FileLinkPeer::OnFrame);
        if (!camera)
            return;
        sendingCamera_ = AddSendingTrack(true);
        receivingCamera_ = AddReceivingTrack(Connection(),
                                             {Rtc::RecvOnly,
                                              Rtc::H264,
                                              103,
                                              QStringLiteral("cam-client"),
                                              QStringLiteral("video"),
                                              {},
                                              H264Profile},
                                             SelfHandle(), &FileLinkPeer::OnFrame);
    } catch (...) {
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
    const TrackSpec description{Rtc::SendOnly,
                                camera ? Rtc::H264 : Rtc::Opus,
                                camera ? 102 : 111,
                                camera ? QStringLiteral("cam-tech") : QStringLiteral("voice-tech"),
                                camera ? QStringLiteral("video") : QStringLiteral("audio"),
                                {},
                                camera ? H264Profile : OpusProfile};
    track.Handle = AddTrack(Connection(), description, track.Ssrc);
    Rtc::PacketizerInit packetizer;
    packetizer.ssrc = track.Ssrc;
    packetizer.cname = camera ? "tarnivex-camera" : "tarnivex-voice";
    packetizer.payloadType = static_cast<std::uint8_t>(description.payloadType);
    packetizer.clockRate = camera ? 90000 : 48000;
    packetizer.sequenceNumber = static_cast<std::uint16_t>(SecureRandomBetween(0, 65534));
    packetizer.timestamp = track.TimestampBase;
    packetizer.maxFragmentSize = 1200;
    if (camera) {
        packetizer.nalSeparator = Rtc::StartSequence;
        Rtc::Check(Rtc::rtcSetH264Packetizer(track.Handle, &packetizer), "rtcSetH264Packetizer");
    } else {
        Rtc::Check(Rtc::rtcSetOpusPacketizer(track.Handle, &packetizer), "rtcSetOpusPacketizer");
    }
    Rtc::Check(Rtc::rtcChainRtcpSrReporter(track.Handle), "rtcChainRtcpSrReporter");
    if (camera) {
        Rtc::Check(Rtc::rtcChainRtcpNackResponder(track.Handle, 512), "rtcChainRtcpNackResponder");
        Rtc::rtcSetUserPointer(track.Handle, SelfHandle());
        Rtc::Check(Rtc::rtcChainPliHandler(track.Handle, &FileLinkPeer::OnPli), "rtcChainPliHandler");
        Rtc::rtcChainPacingHandler(track.Handle, 2'000'000.0, 5);
    }
    return track;
}

std::uint32_t FileLinkPeer::CameraTimestamp(std::uint32_t base, std::int64_t ticks)
{
    const std::int64_t clock = ticks * 9 / 1000;
    return base + static_cast<std::uint32_t>(clock);
}

bool FileLinkPeer::SendOnTrack(const SendingTrack& track, std::span<const std::uint8_t> bytes,
                               std::uint32_t timestamp)
{
    if (!Rtc::rtcIsOpen(track.Handle))
        return false;
    Rtc::rtcSetTrackRtpTimestamp(track.Handle, timestamp);
    const auto* data = bytes.empty() ? nullptr : reinterpret_cast<const char*>(bytes.data());
    return Rtc::rtcSendMessage(track.Handle, data, static_cast<int>(bytes.size())) >= 0;
}

bool FileLinkPeer::SendVoice(std::span<const std::uint8_t> frame, std::uint32_t offset)
{
    if (IsDisposed() || !sendingVoice_)
        return false;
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
    if (IsDisposed() || receivingCamera_ < 0)
        return;
    Rtc::rtcRequestKeyframe(receivingCamera_);
}

bool FileLinkPeer::SendMicrophoneState(bool on)
{
    return SendOnChannel(QStringLiteral("voice"),
                         Contracts::Voice::VoiceProtocol::FormatState(QStringLiteral("mic"), on));
}

bool FileLinkPeer::SendCameraState(bool on)
{
    return SendOnChannel(QStringLiteral("voice"),
                         Contracts::Voice::VoiceProtocol::FormatState(QStringLiteral("cam"), on));
}

void FileLinkPeer::OnFrame(int track, const char* data, int size, Rtc::FrameInfo* info, void* user)
{
    const QByteArray frame = size > 0 && data ? QByteArray(data, size) : QByteArray();
    const std::uint32_t timestamp = info ? info->timestamp : 0;
    Guard([&] {
        auto* peer = From<FileLinkPeer>(user);
        if (!peer)
            return;
        if (track == peer->receivingVoice_ && peer->VoiceReceived.HasSubscribers())
            peer->VoiceReceived.Raise(*peer, ReceivedFrame{frame, timestamp, 0});
        else if (track == peer->receivingCamera_ && peer->CameraReceived.HasSubscribers())
            peer->CameraReceived.Raise(*peer, ReceivedFrame{frame, timestamp, 0, info && info->key});
    });
}

void FileLinkPeer::OnPli(int track, void* user)
{
    Guard([&] {
        auto* peer = From<FileLinkPeer>(user);
        if (peer && peer->sendingCamera_ && track == peer->sendingCamera_->Handle)
            peer->CameraKeyFrameRequested.Raise(*peer);
    });
}

} // namespace Tarnivex::Transport
