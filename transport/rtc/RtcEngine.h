#pragma once

// What stands behind the binding's handles: one GStreamer pipeline with a webrtcbin per peer connection, its
// data channels and its tracks. Internal to the binding.

#define GST_USE_UNSTABLE_API
#include "Rtc.h"
#include "RtpDepacketizer.h"
#include "RtpElapsed.h"

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace Tarnivex::Transport::Native {

struct PeerConnection;

struct RtcHandle {
    virtual ~RtcHandle() = default;
    int id = 0;
    std::atomic<void*> user{nullptr};
};

struct RtcChannel final : RtcHandle {
    ~RtcChannel() override;
    std::weak_ptr<PeerConnection> pc;
    GstWebRTCDataChannel* channel = nullptr;
    std::atomic<Rtc::MessageCallback> onMessage{nullptr};
    std::atomic<Rtc::OpenCallback> onOpen{nullptr};
};

struct RtcTrack final : RtcHandle {
    ~RtcTrack() override;
    std::weak_ptr<PeerConnection> pc;
    int direction = 0;
    int codec = 0;
    int payloadType = 0;
    std::string mid;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    // Sending: appsrc ! payloader ! capsfilter ! webrtcbin.
    GstElement* source = nullptr;
    GstElement* payloader = nullptr;
    std::uint32_t timestampOffset = 0;
    std::uint32_t clockRate = 0;
    std::atomic<std::uint32_t> nextTimestamp{0};
    std::mutex sending; // the elapsed time, if frames come from more than one thread
    RtpElapsed elapsed;
    std::atomic<Rtc::PliHandlerCallback> onPli{nullptr};
    // Receiving: webrtcbin's src pad ! appsink, depacketized by us.
    std::mutex receiving; // the depacketizer, on the streaming thread
    std::mutex padLock;   // the source pad; key-frame requests may come from inside a frame callback
    GstPad* sourcePad = nullptr;
    std::variant<std::monostate, H264Depacketizer, OpusDepacketizer> depacketizer;
    std::atomic<Rtc::FrameCallback> onFrame{nullptr};
};

struct PeerConnection final : RtcHandle, std::enable_shared_from_this<PeerConnection> {
    ~PeerConnection() override;

    // Runs a callback of the console unless the connection was deleted; rtcDeletePeerConnection waits for
    // the callbacks in flight on other threads.
    template <typename F> void Invoke(F&& f);
    bool InCallbackHere() const;

    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    std::atomic<Rtc::StateChangeCallback> onState{nullptr};
    std::atomic<Rtc::GatheringStateCallback> onGathering{nullptr};
    std::atomic<Rtc::DataChannelCallback> onDataChannel{nullptr};
    std::atomic<int> state{Rtc::New};
    std::atomic<int> lastPostedState{-1};
    std::atomic<bool> deleted{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> playing{false};
    // What the remote description allows in one message: none announced means 65,536 bytes.
    std::atomic<std::int64_t> remoteMaxMessageSize{65536};
    std::shared_mutex gate;

    std::mutex members;
    std::vector<std::shared_ptr<RtcChannel>> channels;
    std::vector<std::shared_ptr<RtcTrack>> tracks;
};

// The live handles, by value.
class RtcRegistry {
public:
    static RtcRegistry& Instance();
    int Add(std::shared_ptr<RtcHandle> handle);
    void Remove(int id);
    template <typename T> std::shared_ptr<T> Get(int id)
    {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(id);
        return it == handles_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
    }

private:
    std::mutex mutex_;
    std::unordered_map<int, std::shared_ptr<RtcHandle>> handles_;
    int next_ = 1;
};

namespace detail {
extern thread_local const PeerConnection* tlsCallbackOf;
}

template <typename F> void PeerConnection::Invoke(F&& f)
{
    if (deleted)
        return;
    std::shared_lock lock(gate);
    if (deleted)
        return;
    const auto* outer = detail::tlsCallbackOf;
    detail::tlsCallbackOf = this;
    try {
        f();
    } catch (...) {
    }
    detail::tlsCallbackOf = outer;
}

// Track set-up and media flow (RtcTracks.cpp).
int AddTrack(const std::shared_ptr<PeerConnection>& pc, const Rtc::TrackInit& init);
void OnPadAdded(const std::shared_ptr<PeerConnection>& pc, GstPad* pad);
int SendOnTrack(RtcTrack& track, const char* data, int size);
int SetPacketizer(RtcTrack& track, const Rtc::PacketizerInit& init, int codec);
int RequestKeyFrame(RtcTrack& track);

// The caps that describe a track to webrtcbin (payload type, format parameters, mid, feedback).
GstCaps* TrackCaps(const Rtc::TrackInit& init);

} // namespace Tarnivex::Transport::Native
