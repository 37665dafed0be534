#pragma once

// What the binding is asked to build: a connection's ICE servers, a data channel, a track, a sending track's
// packetizer, and what a received frame carries beside its bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tarnivex::Transport::Native {

enum class RtcDirection { SendOnly = 1, RecvOnly = 2 };
enum class RtcCodec { H264 = 0, Opus = 128 };
enum class RtcGatheringState { New = 0, InProgress = 1, Complete = 2 };
enum class RtcDescriptionType { Offer, Answer };

struct RtcConfiguration {
    // "stun:host:port" and "turn:user:pass@host:port?transport=udp"; webrtcbin takes the first STUN server.
    std::vector<std::string> iceServers;
    bool relayOnly = false;
};

struct RtcDataChannelOptions {
    bool unordered = false;
    bool unreliable = false;
    std::uint32_t maxPacketLifeTime = 0;
    std::uint32_t maxRetransmits = 0;
    std::string protocol;
    bool negotiated = false;
    std::optional<std::uint16_t> stream;
};

struct RtcTrackOptions {
    RtcDirection direction = RtcDirection::RecvOnly;
    RtcCodec codec = RtcCodec::H264;
    int payloadType = 0;
    std::uint32_t ssrc = 0;
    std::string mid;
    std::string name;
    std::string msid;
    std::string trackId;
    std::string profile; // SDP format parameters, "key=value;key=value"
};

struct RtcPacketizerOptions {
    std::uint32_t ssrc = 0;
    std::string cname;
    std::uint8_t payloadType = 0;
    std::uint32_t clockRate = 0;
    std::uint16_t sequenceNumber = 0;
    std::uint32_t timestamp = 0;
    std::uint16_t maxFragmentSize = 0;
};

struct RtcFrameInfo {
    std::uint32_t timestamp = 0;
    bool key = false; // an H.264 unit that holds an IDR slice, marked by the depacketizer
};

// The selected candidate pair, each side as an SDP candidate line.
struct RtcCandidatePair {
    std::string local;
    std::string remote;
};

} // namespace Tarnivex::Transport::Native
