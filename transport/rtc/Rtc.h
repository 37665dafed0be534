#pragma once

// The console's whole binding to the WebRTC engine (GStreamer webrtcbin over libnice).
//
// The peers talk to the engine only through these entry points: every peer connection, data channel and
// track is a 32-bit handle, every result of zero or more is a value and every negative result is one of
// the error codes below. The peer attaches an opaque user pointer to each handle and gets it back in every
// callback; it stores there the handle of the peer object, never an object address.
//
// Threads: the binding runs its own GLib main loop on a thread of its own. webrtcbin's signals only copy
// what they carry and queue it to that loop, so the state, gathering, data-channel, message and key-frame
// request callbacks all run there, one after the other, in the order webrtcbin raised them; frame callbacks
// run on the receiving track's streaming thread. Any thread may call the entry points, callbacks included.
// Once rtcDeletePeerConnection has returned, no callback of that connection runs or starts (unless it was
// called from inside one of them; that one finishes first).

#include "core/AsyncPromise.h"
#include "core/Errors.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Tarnivex::Transport::Native {

enum RtcError : int {
    RTC_ERR_SUCCESS = 0,
    RTC_ERR_INVALID = -1,   // a bad argument or handle, or a message the channel cannot carry
    RTC_ERR_FAILURE = -2,   // the engine refused or failed the operation
    RTC_ERR_NOT_AVAIL = -3, // nothing available (no selected pair yet, no description)
    RTC_ERR_TOO_SMALL = -4, // the caller's buffer is too small
};

class Rtc {
public:
    struct Configuration {
        const char** iceServers = nullptr;
        int iceServersCount = 0;
        int iceTransportPolicy = 0; // 0: every kind of candidate
        bool disableAutoNegotiation = false;
    };

    struct DataChannelInit {
        bool unordered = false;
        bool unreliable = false;
        std::uint32_t maxPacketLifeTime = 0;
        std::uint32_t maxRetransmits = 0;
        const char* protocol = nullptr;
        bool negotiated = false;
        bool manualStream = false;
        std::uint16_t stream = 0;
    };

    struct TrackInit {
        std::int32_t direction = 0;
        std::int32_t codec = 0;
        std::int32_t payloadType = 0;
        std::uint32_t ssrc = 0;
        const char* mid = nullptr;
        const char* name = nullptr;
        const char* msid = nullptr;
        const char* trackId = nullptr;
        const char* profile = nullptr;
    };

    struct PacketizerInit {
        std::uint32_t ssrc = 0;
        const char* cname = nullptr;
        std::uint8_t payloadType = 0;
        std::uint32_t clockRate = 0;
        std::uint16_t sequenceNumber = 0;
        std::uint32_t timestamp = 0;
        std::uint16_t maxFragmentSize = 0;
        std::int32_t nalSeparator = 0;
    };

    struct FrameInfo {
        std::uint32_t timestamp = 0;
        bool key = false; // an H.264 unit that holds an IDR slice, marked by the depacketizer
    };

    enum State { New = 0, Connecting = 1, Connected = 2, Disconnected = 3, Failed = 4, Closed = 5 };
    enum GatheringState { GatheringNew = 0, GatheringInProgress = 1, GatheringComplete = 2 };
    enum Direction { SendOnly = 1, RecvOnly = 2 };
    enum Codec { H264 = 0, Opus = 128 };
    enum NalSeparator { LongStartSequence = 1, StartSequence = 3 };

    // Sends at most this many bytes in one message; announced in every offer as a=max-message-size.
    static constexpr int AnnouncedMaxMessageSize = 262144;

    using StateChangeCallback = void (*)(int pc, int state, void* user);
    using GatheringStateCallback = void (*)(int pc, int state, void* user);
    using DataChannelCallback = void (*)(int pc, int dc, void* user);
    using MessageCallback = void (*)(int id, const char* message, int size, void* user);
    using OpenCallback = void (*)(int id, void* user);
    using FrameCallback = void (*)(int track, const char* data, int size, FrameInfo* info, void* user);
    using PliHandlerCallback = void (*)(int track, void* user);

    // Zero or more comes back unchanged; a negative result raises Core::InvalidOperationError.
    static int Check(int result, const char* operation);

    static int rtcCreatePeerConnection(const Configuration* config);
    static void rtcSetUserPointer(int id, void* user);
    static int rtcSetStateChangeCallback(int pc, StateChangeCallback cb);
    static int rtcSetGatheringStateChangeCallback(int pc, GatheringStateCallback cb);
    static int rtcSetDataChannelCallback(int pc, DataChannelCallback cb);
    // The two description changes never wait on the caller's thread: they run on the binding's loop (after
    // the process's DTLS certificate exists) and complete the promise with their result, zero or an error.
    static Core::AsyncPromise<int> rtcSetLocalDescription(int pc, const char* type);
    static int rtcGetLocalDescription(int pc, char* buffer, int size);
    static Core::AsyncPromise<int> rtcSetRemoteDescription(int pc, const char* sdp, const char* type);
    static int rtcGetSelectedCandidatePair(int pc, char* local, int localSize, char* remote, int remoteSize);
    static int rtcClosePeerConnection(int pc);
    static int rtcDeletePeerConnection(int pc);

    static int rtcCreateDataChannelEx(int pc, const char* label, const DataChannelInit* init);
    static int rtcGetDataChannelLabel(int dc, char* buffer, int size);
    static int rtcSetMessageCallback(int id, MessageCallback cb);
    // Called on the binding's loop when the channel becomes open.
    static int rtcSetOpenCallback(int id, OpenCallback cb);
    static bool rtcIsOpen(int id);
    static int rtcSendMessage(int id, const char* data, int size);
    static int rtcGetBufferedAmount(int id);

    static int rtcAddTrackEx(int pc, const TrackInit* init);
    static int rtcSetH264Packetizer(int track, const PacketizerInit* init);
    static int rtcSetOpusPacketizer(int track, const PacketizerInit* init);
    static int rtcChainRtcpSrReporter(int track);
    static int rtcChainRtcpNackResponder(int track, unsigned maxStoredPacketsCount);
    static int rtcChainPliHandler(int track, PliHandlerCallback cb);
    static int rtcChainPacingHandler(int track, double bitsPerSecond, int sendIntervalMs);
    static int rtcSetTrackRtpTimestamp(int track, std::uint32_t timestamp);
    static int rtcSetH264Depacketizer(int track, int nalSeparator);
    static int rtcSetOpusDepacketizer(int track);
    static int rtcChainRtcpReceivingSession(int track);
    static int rtcSetFrameCallback(int track, FrameCallback cb);
    static int rtcRequestKeyframe(int track);
};

} // namespace Tarnivex::Transport::Native
