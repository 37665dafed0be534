#pragma once

// The console's binding to the WebRTC engine (GStreamer webrtcbin over libnice): a peer connection, held by
// shared_ptr, with the data channels and tracks it makes (RtcDataChannel, RtcTrack). Failures to build come
// back as RtcError; what may simply not be there (no description yet, a message refused) as a value.
//
// Threads: the binding runs its own GLib main loop on a thread of its own (RtcLoop). webrtcbin's signals only
// copy what they carry and queue it to that loop, so the state, gathering, data-channel, message,
// channel-open and key-frame request sinks all run there, one after the other, in the order webrtcbin raised
// them; a track's frame sink runs on its streaming thread. Any thread may call in, sinks included. Each sink
// is set once, before the description changes start (or, for a channel the remote side opens, from the
// data-channel sink), and is called through the connection's gate: once Close has returned, no sink of the
// connection, its channels or its tracks runs or starts (unless Close was called from inside one; that one
// finishes first).

#include "PeerState.h"
#include "RtcOptions.h"

#include "core/AsyncPromise.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace Tarnivex::Transport::Native {

class RtcDataChannel;
class RtcTrack;

class RtcPeerConnection final : public std::enable_shared_from_this<RtcPeerConnection> {
    struct Private {};

public:
    using StateSink = std::function<void(PeerState)>;
    using GatheringSink = std::function<void(RtcGatheringState)>;
    using DataChannelSink = std::function<void(const std::shared_ptr<RtcDataChannel>&)>;

    // Sends at most this many bytes in one message; announced in every offer as a=max-message-size.
    static constexpr int AnnouncedMaxMessageSize = 262144;

    // One pipeline with a webrtcbin (max-bundle, jitterbuffer latency 100 ms), already in READY so that data
    // channels can be created at once. RtcError when webrtcbin is missing or refuses.
    static std::shared_ptr<RtcPeerConnection> Create(const RtcConfiguration& config);
    explicit RtcPeerConnection(Private);
    ~RtcPeerConnection();
    RtcPeerConnection(const RtcPeerConnection&) = delete;
    RtcPeerConnection& operator=(const RtcPeerConnection&) = delete;

    void OnStateChange(StateSink sink) { onState_ = std::move(sink); }
    void OnGatheringStateChange(GatheringSink sink) { onGathering_ = std::move(sink); }
    // A data channel the remote side opened.
    void OnDataChannel(DataChannelSink sink) { onDataChannel_ = std::move(sink); }

    // The two description changes never wait on the caller's thread: they run on the binding's loop (after
    // the process's DTLS certificate exists) and complete the promise with true, or with an RtcError.
    Core::AsyncPromise<bool> SetLocalDescription(RtcDescriptionType type);
    Core::AsyncPromise<bool> SetRemoteDescription(const std::string& sdp, RtcDescriptionType type);
    // The whole local SDP, none before it is set.
    std::optional<std::string> LocalDescription() const;
    // None until a pair is selected. Waits (at most 5 s) for webrtcbin's statistics: never on its threads.
    std::optional<RtcCandidatePair> SelectedCandidatePair() const;

    // RtcError when the connection is closed or webrtcbin refuses.
    std::shared_ptr<RtcDataChannel> CreateDataChannel(const std::string& label,
                                                      const RtcDataChannelOptions& options = {});
    std::shared_ptr<RtcTrack> AddTrack(const RtcTrackOptions& options);

    bool IsClosed() const { return closed_.load(); }
    bool IsConnected() const { return !closed_ && state_.load() == PeerState::Connected; }
    // Stops the pipeline and lets go of the channels and tracks; waits for the sinks in flight on other
    // threads. Idempotent.
    void Close();

private:
    friend class RtcDataChannel;
    friend class RtcTrack;
    friend struct RtcSignals;

    // Runs a sink unless the connection is closed; Close waits for the sinks in flight on other threads.
    template <typename F> void Invoke(F&& f);
    bool InCallbackHere() const;
    void PostState(PeerState state);
    std::shared_ptr<RtcDataChannel> Register(GstWebRTCDataChannel* channel);
    void OnPadAdded(GstPad* pad);
    void Teardown();
    std::int64_t SendLimit() const;

    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    StateSink onState_;
    GatheringSink onGathering_;
    DataChannelSink onDataChannel_;
    std::atomic<PeerState> state_{PeerState::New};
    std::atomic<int> lastPostedState_{-1};
    std::atomic<bool> closed_{false};
    std::atomic<bool> playing_{false};
    // What the remote description allows in one message: none announced means 65,536 bytes.
    std::atomic<std::int64_t> remoteMaxMessageSize_{65536};
    std::shared_mutex gate_;

    mutable std::mutex members_;
    std::vector<std::shared_ptr<RtcDataChannel>> channels_;
    std::vector<std::shared_ptr<RtcTrack>> tracks_;
};

namespace detail {
extern thread_local const RtcPeerConnection* tlsCallbackOf;
void ReportSinkError();
} // namespace detail

template <typename F> void RtcPeerConnection::Invoke(F&& f)
{
    if (closed_)
        return;
    std::shared_lock lock(gate_);
    if (closed_)
        return;
    const auto* outer = detail::tlsCallbackOf;
    detail::tlsCallbackOf = this;
    try {
        f();
    } catch (...) {
        detail::ReportSinkError();
    }
    detail::tlsCallbackOf = outer;
}

} // namespace Tarnivex::Transport::Native
