#pragma once

#include "RtcOptions.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace Tarnivex::Transport {

namespace Native {
class RtcDataChannel;
class RtcPeerConnection;
class RtcTrack;
} // namespace Native

// The SDP format parameters the console offers for its tracks.
inline constexpr const char* H264Profile =
    "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f";
inline constexpr const char* OpusProfile = "minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1";

struct TrackSpec {
    Native::RtcDirection direction = Native::RtcDirection::RecvOnly;
    Native::RtcCodec codec = Native::RtcCodec::H264;
    int payloadType = 0;
    QString mid;
    QString name;
    QString trackId; // empty: the mid
    const char* profile = nullptr;
};

// A random SSRC, from 1 to 2,147,483,646.
std::uint32_t DrawSsrc();

// Adds the track (msid "tarnivex"); a receiving one depacketizes what arrives. Raises Native::RtcError.
std::shared_ptr<Native::RtcTrack> AddTrack(Native::RtcPeerConnection& pc, const TrackSpec& description,
                                           std::uint32_t ssrc = DrawSsrc());

// Creates a data channel: reliable and ordered, or (motion) unordered and never retransmitted.
std::shared_ptr<Native::RtcDataChannel> CreateDataChannel(Native::RtcPeerConnection& pc, const char* label,
                                                          bool motion);

} // namespace Tarnivex::Transport
