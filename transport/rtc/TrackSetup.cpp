#include "TrackSetup.h"

#include "SecureRandom.h"

namespace Tarnivex::Transport {

using Native::Rtc;

std::uint32_t DrawSsrc()
{
    return SecureRandomBetween(1, 2147483646u);
}

int AddTrack(int pc, const TrackSpec& spec, std::uint32_t ssrc)
{
    const QByteArray mid = spec.mid.toUtf8();
    const QByteArray name = spec.name.toUtf8();
    const QByteArray trackId = (spec.trackId.isEmpty() ? spec.mid : spec.trackId).toUtf8();
    Rtc::TrackInit init;
    init.direction = spec.direction;
    init.codec = spec.codec;
    init.payloadType = spec.payloadType;
    init.ssrc = ssrc;
    init.mid = mid.constData();
    init.name = name.constData();
    init.msid = "tarnivex";
    init.trackId = trackId.constData();
    init.profile = spec.profile;
    return Rtc::Check(Rtc::rtcAddTrackEx(pc, &init), "rtcAddTrackEx");
}

int AddReceivingTrack(int pc, const TrackSpec& spec, void* self, Rtc::FrameCallback onFrame)
{
    const int track = AddTrack(pc, spec, DrawSsrc());
    if (spec.codec == Rtc::H264)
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
