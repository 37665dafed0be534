/*
 * Translates the console's track and channel descriptions into the native connection's option
 * structures, then lets that connection create the objects.
 */
#include "TrackSetup.h"

#include "RtcDataChannel.h"
#include "RtcTrack.h"
#include "SecureRandom.h"

namespace Tarnivex::Transport {

std::uint32_t DrawSsrc()
{
    // The upper end is 2^31 - 2, so the value also stays positive as a signed 32-bit integer; 0 is
    // never drawn.
    return SecureRandomBetween(1, 2147483646u);
}

std::shared_ptr<Native::RtcTrack> AddTrack(Native::RtcPeerConnection& pc, const TrackSpec& description,
                                           std::uint32_t ssrc)
{
    Native::RtcTrackOptions init;
    init.direction = description.direction;
    init.codec = description.codec;
    init.payloadType = description.payloadType;
    init.ssrc = ssrc;
    init.mid = description.mid.toStdString();
    init.name = description.name.toStdString();
    init.msid = "tarnivex";
    init.trackId = (description.trackId.isEmpty() ? description.mid : description.trackId).toStdString();
    // A missing profile is passed on as empty text, not as a null pointer.
    init.profile = description.profile ? description.profile : "";
    return pc.AddTrack(init);
}

std::shared_ptr<Native::RtcDataChannel> CreateDataChannel(Native::RtcPeerConnection& pc, const char* label,
                                                          bool motion)
{
    Native::RtcDataChannelOptions init;
    // One flag drives both options, so a channel made here is never unordered yet reliable, or the
    // reverse.
    init.unordered = motion;
    init.unreliable = motion;
    return pc.CreateDataChannel(label, init);
}

} // namespace Tarnivex::Transport
