#pragma once

#include "Rtc.h"

#include <QString>

#include <cstdint>

namespace Tarnivex::Transport {

// The SDP format parameters the console offers for its tracks.
inline constexpr const char* H264Profile =
    "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f";
inline constexpr const char* OpusProfile = "minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1";

struct TrackSpec {
    int direction = Native::Rtc::RecvOnly;
    int codec = Native::Rtc::H264;
    int payloadType = 0;
    QString mid;
    QString name;
    QString trackId; // empty: the mid
    const char* profile = nullptr;
};

// A random SSRC, from 1 to 2,147,483,646.
std::uint32_t DrawSsrc();

// Adds the track (rtcAddTrackEx through Rtc::Check, msid "tarnivex") and returns its handle.
int AddTrack(int pc, const TrackSpec& description, std::uint32_t ssrc);

// A receiving track: its depacketizer, RTCP session, user pointer and frame callback.
int AddReceivingTrack(int pc, const TrackSpec& description, void* self, Native::Rtc::FrameCallback onFrame);

// Creates a data channel: reliable and ordered, or (motion) unordered and never retransmitted.
int CreateDataChannel(int pc, const char* label, bool motion);

} // namespace Tarnivex::Transport
