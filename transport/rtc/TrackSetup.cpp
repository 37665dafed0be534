#include "TrackSetup.h"

#include "SecureRandom.h"

namespace Tarnivex::Transport {

using Native::Rtc;

std::uint32_t DrawSsrc()
{
    return SecureRandomBetween(1, 2147483646u);
}

int AddTrack(int pc, const TrackSpec& description, std::uint32_t ssrc)
{
    const QByteArray mid = description.mid.toUtf8();
    const QByteArray name = description.name.toUtf8();
    const QByteArray trackId =
        (description.trackId.isEmpty() ? description.mid : description.trackId).toUtf8();
    Rtc::TrackInit init;
    init.direction = description.direction;
    init.codec = description.codec;
    init.payloadType = description.payloadType;
    init.ssrc = ssrc;
    init.mid = mid.constData();
    init.name = name.constData();
    init.msid = "tarnivex";
    init.trackId = trackId.constData();
    init.profile = description.profile;
    return Rtc::Check(Rtc::rtcAddTrackEx(pc, &init), "rtcAddTrackEx");
}

int AddReceivingTrack(int pc, const TrackSpec& description, void* self, Rtc::FrameCallback onFrame)
{
    const int track = AddTrack(pc, description, DrawSsrc());
    if (description.codec == Rtc::H264)
        Rtc::Check(Rtc::rtcSetH264Depacketizer(track, Rtc::LongStartSequence), "rtcSetH264Depacketizer");
    else
        Rtc::Check(Rtc::rtcSetOpusDepacketizer(track), "rtcSetOpusDepacketizer");
    Rtc::Check(Rtc::rtcChainRtcpReceivingSession(track), "rtcChainRtcpReceivingSession");
    Rtc::rtcSetUserPointer(track, self);
    Rtc::Check(Rtc::rtcSetFrameCallback(track, onFrame), "rtcSetFrameCallback");
    return track;
}

int CreateDataChannel(int pc, const char* label, bool motion)
{
    Rtc::DataChannelInit init;
    init.unordered = motion;
    init.unreliable = motion;
    return Rtc::Check(Rtc::rtcCreateDataChannelEx(pc, label, &init), "rtcCreateDataChannelEx");
}

} // namespace Tarnivex::Transport
