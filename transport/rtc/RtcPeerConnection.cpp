/*
 * Drives one webrtcbin inside its own pipeline. Signal handlers run on webrtcbin's threads, lock
 * the connection weakly and post the sinks to RtcLoop; description changes run there too, as
 * chained promise steps whose outcome reaches the caller through an AsyncPromise. Create must come
 * first, the first local description or remote offer sets the pipeline playing, and Close ends it
 * for good. The flag closed_ is checked again at the start of the later steps, because a close can
 * fall between any two of them, while members_ guards the pipeline pointer and the channel and
 * track lists.
 */
#include "RtcLoop.h"
#include "RtcSignals.h"
#include "SdpAttributes.h"

#include "core/Trace.h"
#include "core/UnexpectedErrors.h"

#include <gst/sdp/sdp.h>

#include <cstring>

namespace Tarnivex::Transport::Native {

using namespace std::chrono_literals;

namespace detail {
// The connection whose callback is running on this thread, compared by InCallbackHere. Close needs
// it to tell a call from inside its own sink from a call on another thread.
thread_local const RtcPeerConnection* tlsCallbackOf = nullptr;

// Must be called from inside a catch block, since it reports the exception currently being
// handled.
void ReportSinkError()
{
    Core::UnexpectedErrors::ReportTask(std::current_exception());
}
} // namespace detail

namespace {

// Each step of webrtcbin's that answers through a promise. The DTLS certificate is made before any offer
// starts (RtcLoop::AfterCertificate), so what is left in a step is SDP work of milliseconds.
constexpr auto PromiseLimit = 5000ms;

void Trace(const std::string& line)
{
    Core::Trace(QString::fromStdString(line));
}

// The notify signal carries no value, so the state is read back from the element. Once the
// connection is closed, late changes are dropped here.
void OnConnectionState(GstElement* webrtc, GParamSpec*, gpointer data)
{
    auto connection = LockData<RtcPeerConnection>(data);
    if (!connection || connection->IsClosed())
        return;
    GstWebRTCPeerConnectionState state;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    RtcSignals::State(connection, ToPeerState(static_cast<int>(state)));
}

void OnGatheringState(GstElement* webrtc, GParamSpec*, gpointer data)
{
    GstWebRTCICEGatheringState state;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    // The state is read on the signal's thread and travels with the work, so the loop reports this
    // change even if the property has moved on. The cast holds because both enums number new, in
    // progress and complete as 0, 1 and 2.
    RtcLoop::Instance().Post([connection = *static_cast<std::weak_ptr<RtcPeerConnection>*>(data), state] {
        if (auto live = connection.lock())
            RtcSignals::Gathering(live, static_cast<RtcGatheringState>(state));
    });
}

void RemoteChannelOpened(GstElement*, GstWebRTCDataChannel* dc, gpointer data)
{
    if (auto connection = LockData<RtcPeerConnection>(data))
        RtcSignals::RemoteChannel(connection, dc);
}

void PadAdded(GstElement*, GstPad* pad, gpointer data)
{
    // Sink pads belong to sending tracks; only source pads bring received media.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    if (auto connection = LockData<RtcPeerConnection>(data))
        RtcSignals::Pad(connection, pad);
}

// Without it webrtcbin, as the offerer, builds jitterbuffers that never ask for a retransmission, even with
// NACK negotiated.
void OnNewJitterbuffer(GstElement*, GstElement* jitterbuffer, guint, guint, gpointer)
{
    g_object_set(jitterbuffer, "do-retransmission", TRUE, nullptr);
}

// Regular RTCP every 5 s holds key-frame requests back behind the last early report: keep it prompt.
constexpr guint64 RtcpMinInterval = 20 * GST_MSECOND;

// rtpbin creates its sessions on demand, deep inside the pipeline, so they are caught as they are
// added and recognised by factory name, which does not vary as element names do.
void OnDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer)
{
    auto* factory = gst_element_get_factory(element);
    if (factory && std::strcmp(GST_OBJECT_NAME(factory), "rtpsession") == 0)
        g_object_set(element, "rtcp-min-interval", RtcpMinInterval, nullptr);
}

// With two STUN servers and two TURN servers in the list, the first STUN and both TURN servers are
// used. A URI with another scheme is skipped without an error.
void ApplyIceServers(GstElement* webrtc, const RtcConfiguration& config)
{
    bool haveStun = false;
    for (const auto& server : config.iceServers) {
        const auto uri = IceUri(server);
        if (uri.rfind("stun://", 0) == 0 || uri.rfind("stuns://", 0) == 0) {
            if (!haveStun) // webrtcbin takes one STUN server
                g_object_set(webrtc, "stun-server", uri.c_str(), nullptr);
            haveStun = true;
        } else if (uri.rfind("turn://", 0) == 0 || uri.rfind("turns://", 0) == 0) {
            gboolean added = FALSE;
            g_signal_emit_by_name(webrtc, "add-turn-server", uri.c_str(), &added);
        }
    }
}

// Runs on whichever thread posts the message. An error is only traced: it changes no state here,
// and the connection state signal remains what tells the application about a lost peer.
GstBusSyncReply DropBusMessage(GstBus*, GstMessage* message, gpointer)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gchar* detail = nullptr;
        gst_message_parse_error(message, &error, &detail);
        Trace(std::string("WebRTC : erreur du pipeline (") + GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) +
              ") : " + (error ? error->message : "?") + " " + (detail ? detail : ""));
        g_clear_error(&error);
        g_free(detail);
    }
    return GST_BUS_DROP;
}

// The media sections are edited in place inside the message, hence the const_cast. Only data
// channel sections count, and a size already present is kept.
void AnnounceMaxMessageSize(GstSDPMessage* sdp)
{
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, i));
        if (std::strcmp(gst_sdp_media_get_media(media), "application") == 0 &&
            !gst_sdp_media_get_attribute_val(media, "max-message-size"))
            gst_sdp_media_add_attribute(media, "max-message-size",
                                        std::to_string(RtcPeerConnection::AnnouncedMaxMessageSize).c_str());
    }
}

// Kind Invalid: the call cannot be accepted in this state or with this input. Failed is for a step
// that was started and went wrong.
RtcError Refused(const char* what)
{
    return RtcError(RtcError::Kind::Invalid, std::string("WebRTC : ") + what + " refusé.");
}

RtcError Failed(const char* what)
{
    return RtcError(RtcError::Kind::Failure, std::string("WebRTC : ") + what + " a échoué.");
}

// The caller's side of a description change that runs in steps on the loop: its result, once. Exit waits
// while one is in flight.
struct DescriptionChange {
    // Construction and destruction pair BeginStep with EndStep, so copying is forbidden. The steps
    // share one object by shared pointer, and the count drops when the last step holding it is
    // destroyed.
    DescriptionChange() { RtcLoop::Instance().BeginStep(); }
    ~DescriptionChange()
    {
        Fail(Failed("le changement de description")); // a step that never completed it; ignored once done
        RtcLoop::Instance().EndStep();
    }
    DescriptionChange(const DescriptionChange&) = delete;
    DescriptionChange& operator=(const DescriptionChange&) = delete;
    void Succeed() const { done.SetValue(true); }
    void Fail(const RtcError& error) const { done.SetError(std::make_exception_ptr(error)); }

    Core::AsyncPromise<bool> done;
};

bool ReplyFailed(GstPromise* promise, const char* what)
{
    // Null means the time limit passed, as Chain and WaitPromise define it.
    if (!promise) {
        Trace(std::string("WebRTC : pas de réponse à ") + what + " dans le délai.");
        return true;
    }
    const GstStructure* reply = gst_promise_get_reply(promise);
    // A missing reply, or one without an error field, counts as success: the set-description
    // actions have nothing else to return.
    if (reply && gst_structure_has_field(reply, "error")) {
        GError* error = nullptr;
        // gst_structure_get hands out a copy of the error, which is freed below.
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        Trace(std::string("WebRTC : ") + what + " a échoué : " + (error ? error->message : "?"));
        g_clear_error(&error);
        return true;
    }
    return false;
}

// Rebuilds a candidate line from a stats entry, with foundation and component fixed at 1. Protocol
// udp, priority 100, port 5000 and type relay give "a=candidate:1 1 UDP 100 ADDRESS 5000 typ
// relay". RtcPeer::IsRelayed searches for that last part, so its wording must stay. An unknown id
// gives an empty string, and a missing type reads as host.
std::string CandidateText(const GstStructure* stats, const char* id)
{
    if (!id)
        return {};
    const GstStructure* candidate = nullptr;
    const GValue* value = gst_structure_get_value(stats, id);
    if (value && GST_VALUE_HOLDS_STRUCTURE(value))
        candidate = gst_value_get_structure(value);
    if (!candidate)
        return {};
    const char* address = gst_structure_get_string(candidate, "address");
    const char* type = gst_structure_get_string(candidate, "candidate-type");
    const char* protocol = gst_structure_get_string(candidate, "protocol");
    guint port = 0, priority = 0;
    gst_structure_get_uint(candidate, "port", &port);
    gst_structure_get_uint(candidate, "priority", &priority);
    std::string transport = protocol ? protocol : "udp";
    for (auto& c : transport)
        c = static_cast<char>(g_ascii_toupper(c));
    return "a=candidate:1 1 " + transport + " " + std::to_string(priority) + " " + (address ? address : "") +
           " " + std::to_string(port) + " typ " + (type ? type : "host");
}

} // namespace

// What the signals hand on, with access to the objects.
void RtcSignals::State(const std::shared_ptr<RtcPeerConnection>& connection, PeerState state)
{
    // The stored state changes at once on the signal's thread; the sink hears of it later, on the
    // loop.
    connection->state_ = state;
    connection->PostState(state);
}

void RtcSignals::Gathering(const std::shared_ptr<RtcPeerConnection>& connection, RtcGatheringState state)
{
    connection->Invoke([&] {
        if (connection->onGathering_)
            connection->onGathering_(state);
    });
}

void RtcSignals::RemoteChannel(const std::shared_ptr<RtcPeerConnection>& connection, GstWebRTCDataChannel* dc)
{
    if (connection->IsClosed())
        return;
    // The signal only lends its channel, so a reference is taken for Register. Its handlers are
    // connected before this signal returns, not on the loop, so that messages arriving in between
    // are not missed.
    auto channel = connection->Register(GST_WEBRTC_DATA_CHANNEL(g_object_ref(dc)));
    // The work owns the channel but holds the connection weakly, so a queued announcement does not
    // keep a dropped connection alive.
    RtcLoop::Instance().Post([weak = std::weak_ptr<RtcPeerConnection>(connection), channel] {
        auto live = weak.lock();
        if (!live)
            return;
        live->Invoke([&] {
            if (live->onDataChannel_)
                live->onDataChannel_(channel);
        });
    });
}

RtcPeerConnection::RtcPeerConnection(Private) {}

RtcPeerConnection::~RtcPeerConnection()
{
    // Still set only when Teardown has not taken it, as when Create throws. GStreamer requires an
    // element to be in the NULL state before its last reference goes.
    if (pipeline_) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
    if (webrtc_)
        gst_object_unref(webrtc_);
}

bool RtcPeerConnection::InCallbackHere() const
{
    return detail::tlsCallbackOf == this;
}

std::shared_ptr<RtcPeerConnection> RtcPeerConnection::Create(const RtcConfiguration& config)
{
    // Starts GStreamer, which has to happen before the first element is made.
    RtcLoop::Instance();
    auto pc = std::make_shared<RtcPeerConnection>(Private{});
    pc->pipeline_ = gst_pipeline_new(nullptr);
    pc->webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
    if (!pc->pipeline_ || !pc->webrtc_) {
        Trace("WebRTC : l'élément webrtcbin est introuvable.");
        if (pc->webrtc_)
            gst_object_unref(pc->webrtc_);
        // Cleared so that the destructor does not release it a second time; a pipeline that was
        // created is left to the destructor.
        pc->webrtc_ = nullptr;
        throw Failed("la création de la connexion");
    }
    gst_object_ref_sink(pc->webrtc_); // ours as long as the connection lives, also past the pipeline
    gst_bin_add(GST_BIN(pc->pipeline_), pc->webrtc_);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pc->pipeline_));
    gst_bus_set_sync_handler(bus, DropBusMessage, nullptr, nullptr);
    gst_object_unref(bus);

    // One bundled transport carries all media and data, and the jitterbuffers hold 100 ms. These
    // go in before the element leaves the NULL state.
    g_object_set(pc->webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 100u,
                 "ice-transport-policy",
                 config.relayOnly ? GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY
                                  : GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL,
                 nullptr);
    ApplyIceServers(pc->webrtc_, config);

    // Without connectivity checks on an idle connection, a peer that vanished stays "connected" for minutes.
    GObject* ice = nullptr;
    g_object_get(pc->webrtc_, "ice-agent", &ice, nullptr);
    if (ice) {
        GObject* agent = nullptr;
        // Asking GObject for a property that does not exist logs a warning, so the ICE object is
        // checked first. Without an inner agent the keepalive setting is simply left out.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
            g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
            g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
            g_object_unref(agent);
        }
        g_object_unref(ice);
    }

    if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(pc->webrtc_), "rtpbin")) {
        // Connected to run after the ordinary handlers, so that its value stands over one they
        // set.
        g_signal_connect_after(rtpbin, "new-jitterbuffer", G_CALLBACK(OnNewJitterbuffer), nullptr);
        gst_object_unref(rtpbin);
    }
    // Connected before the pipeline starts, so that no RTP session is created unseen.
    g_signal_connect(pc->pipeline_, "deep-element-added", G_CALLBACK(OnDeepElementAdded), nullptr);
    // These handlers hold the connection weakly; a strong hold would make a cycle, as the
    // connection owns the element that owns the handlers.
    ConnectWeak(pc->webrtc_, "notify::connection-state", OnConnectionState, pc);
    ConnectWeak(pc->webrtc_, "notify::ice-gathering-state", OnGatheringState, pc);
    ConnectWeak(pc->webrtc_, "on-data-channel", RemoteChannelOpened, pc);
    ConnectWeak(pc->webrtc_, "pad-added", PadAdded, pc);

    // webrtcbin creates no data channel in the NULL state (it asserts and returns nothing).
    if (gst_element_set_state(pc->pipeline_, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE)
        throw Failed("la mise en route de la connexion");
    return pc;
}

void RtcPeerConnection::PostState(PeerState state)
{
    // The exchange is atomic, so two threads reporting the same state post it once. Connected,
    // connected, disconnected gives two calls of the sink; a return to connected after that gives
    // a third.
    if (lastPostedState_.exchange(static_cast<int>(state)) == static_cast<int>(state))
        return;
    RtcLoop::Instance().Post([weak = weak_from_this(), state] {
        auto live = weak.lock();
        if (!live)
            return;
        live->Invoke([&] {
            if (live->onState_)
                live->onState_(state);
        });
    });
}

// Shared by channels made here and those the remote side opens. The caller passes a reference it
// owns. Each handler holds the channel weakly, and channels_ keeps it alive until Close even if
// the application lets it go.
std::shared_ptr<RtcDataChannel> RtcPeerConnection::Register(GstWebRTCDataChannel* dc)
{
    auto channel = std::make_shared<RtcDataChannel>(RtcDataChannel::Private{}, weak_from_this(), dc);
    ConnectWeak(
        dc, "on-message-data",
        +[](GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
            gsize size = 0;
            // An empty message may come with no data pointer, and then yields an empty array.
            // Otherwise the bytes are copied, since they belong to the signal and may be gone when
            // the loop runs.
            const auto* raw = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
            if (auto live = LockData<RtcDataChannel>(data))
                RtcSignals::ChannelMessage(live, QByteArray(raw, raw ? static_cast<qsizetype>(size) : 0),
                                           false);
        },
        channel);
    ConnectWeak(
        dc, "on-message-string",
        +[](GstWebRTCDataChannel*, const gchar* text, gpointer data) {
            if (auto live = LockData<RtcDataChannel>(data))
                RtcSignals::ChannelMessage(live, QByteArray(text ? text : ""), true);
        },
        channel);
    ConnectWeak(
        dc, "notify::ready-state",
        +[](GstWebRTCDataChannel* channel, GParamSpec*, gpointer data) {
            GstWebRTCDataChannelState state;
            g_object_get(channel, "ready-state", &state, nullptr);
            // Only the change to open is passed on from here.
            if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN)
                return;
            if (auto live = LockData<RtcDataChannel>(data))
                RtcSignals::ChannelOpen(live);
        },
        channel);
    std::lock_guard lock(members_);
    channels_.push_back(channel);
    return channel;
}

void RtcPeerConnection::Teardown()
{
    GstElement* pipeline = nullptr;
    std::vector<std::shared_ptr<RtcDataChannel>> channels;
    {
        std::lock_guard lock(members_);
        // Taking the pointer under the lock makes the teardown happen once: a second call finds
        // null and leaves. The channels are copied, so they can be closed without holding the
        // lock.
        std::swap(pipeline, pipeline_);
        channels = channels_;
    }
    if (!pipeline)
        return;
    // 1.22's sctpenc hangs a pipeline that stops while it waits for room on a saturated channel: the
    // channels are closed first.
    for (const auto& channel : channels)
        gst_webrtc_data_channel_close(channel->channel_);
    // Captures only the pipeline, with its reference, so it can still run on the loop after the
    // connection has been destroyed.
    auto stop = [pipeline] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    };
    // A streaming thread cannot stop its own pipeline: the loop does it.
    if (InCallbackHere() && !RtcLoop::Instance().OnLoopThread())
        RtcLoop::Instance().Post(stop);
    else
        stop();
}

void RtcPeerConnection::Close()
{
    // Set before anything else, so that calls arriving from now on are refused while the teardown
    // runs.
    if (closed_.exchange(true))
        return;
    // The gate is taken and released at once: it only serves as a wait. A sink that closes its own
    // connection must skip it, or it would wait for itself to end.
    if (!InCallbackHere())
        std::unique_lock wait(gate_); // the sinks in flight on other threads end first
    Teardown();
    state_ = PeerState::Closed;
    // Declared outside the locked block, so the last references to channels and tracks go after
    // members_ is released and their destructors do not run under it.
    std::vector<std::shared_ptr<RtcDataChannel>> channels;
    std::vector<std::shared_ptr<RtcTrack>> tracks;
    {
        std::lock_guard lock(members_);
        channels.swap(channels_);
        tracks.swap(tracks_);
    }
}

// Runs on the loop as certificate, pipeline start, create-offer or create-answer, then
// set-local-description. The caller gets the promise at once, and refusals come through it too
// instead of being thrown.
Core::AsyncPromise<bool> RtcPeerConnection::SetLocalDescription(RtcDescriptionType type)
{
    auto change = std::make_shared<DescriptionChange>();
    // The promise is copied out and the change stays with the steps alone. If they are all
    // dropped, its destructor fails the promise and the caller is not left waiting.
    auto done = change->done;
    if (closed_ || !webrtc_) {
        change->Fail(Refused("la description locale"));
        return done;
    }
    const bool offer = type == RtcDescriptionType::Offer;
    RtcLoop::Instance().AfterCertificate([weak = weak_from_this(), offer, change] {
        auto pc = weak.lock();
        if (!pc || pc->closed_)
            return change->Fail(Refused("la description locale"));
        // The exchange lets only the first description start the pipeline; renegotiation finds it
        // playing.
        if (!pc->playing_.exchange(true) &&
            gst_element_set_state(pc->pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return change->Fail(Failed("la mise en route du pipeline"));
        const char* action = offer ? "create-offer" : "create-answer";
        RtcLoop::Instance().Chain(
            [webrtc = pc->webrtc_, action](GstPromise* p) {
                g_signal_emit_by_name(webrtc, action, nullptr, p);
            },
            PromiseLimit,
            [weak, offer, action, change](GstPromise* created) {
                if (ReplyFailed(created, action))
                    return change->Fail(Failed(action));
                GstWebRTCSessionDescription* description = nullptr;
                // The structure hands out its own copy of the description, which this step has to
                // free on each way out.
                gst_structure_get(gst_promise_get_reply(created), offer ? "offer" : "answer",
                                  GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
                auto pc = weak.lock();
                if (!description || !pc || pc->closed_) {
                    if (description)
                        gst_webrtc_session_description_free(description);
                    return change->Fail(description ? Refused("la description locale") : Failed(action));
                }
                // webrtcbin takes its own send limit from the local description, so the size goes in before
                // it is set.
                AnnounceMaxMessageSize(description->sdp);
                RtcLoop::Instance().Chain(
                    [webrtc = pc->webrtc_, description](GstPromise* p) {
                        g_signal_emit_by_name(webrtc, "set-local-description", description, p);
                    },
                    PromiseLimit,
                    [change](GstPromise* set) {
                        if (ReplyFailed(set, "set-local-description"))
                            change->Fail(Failed("set-local-description"));
                        else
                            change->Succeed();
                    });
                gst_webrtc_session_description_free(description);
            });
    });
    return done;
}

// Gives what webrtcbin holds right now, or nothing before a description was set. Candidates are
// added as they are found, so a caller that wants them in the text waits for gathering first.
std::optional<std::string> RtcPeerConnection::LocalDescription() const
{
    if (!webrtc_)
        return std::nullopt;
    GstWebRTCSessionDescription* description = nullptr;
    g_object_get(webrtc_, "local-description", &description, nullptr);
    if (!description)
        return std::nullopt;
    gchar* text = gst_sdp_message_as_text(description->sdp);
    gst_webrtc_session_description_free(description);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

Core::AsyncPromise<bool> RtcPeerConnection::SetRemoteDescription(const std::string& sdp,
                                                                 RtcDescriptionType type)
{
    auto change = std::make_shared<DescriptionChange>();
    auto done = change->done;
    if (closed_ || !webrtc_) {
        change->Fail(Refused("la description distante"));
        return done;
    }
    const bool answer = type == RtcDescriptionType::Answer;
    GstSDPMessage* message = nullptr;
    // Parsed on the caller's thread, so unreadable text fails before any work is queued. A text
    // without a media section can still parse, so an empty media list is refused as well.
    gst_sdp_message_new_from_text(sdp.c_str(), &message);
    if (!message || gst_sdp_message_medias_len(message) == 0) {
        if (message)
            gst_sdp_message_free(message);
        Trace("WebRTC : la description distante est illisible.");
        change->Fail(Refused("la description distante"));
        return done;
    }
    // Kept for SendLimit, which takes the smaller of this and the local limit.
    remoteMaxMessageSize_ = RemoteMaxMessageSize(message);
    // The description takes over the parsed message, so only this is freed. It is shared because
    // std::function needs copyable captures and the signal is emitted later, on the loop.
    std::shared_ptr<GstWebRTCSessionDescription> description(
        gst_webrtc_session_description_new(answer ? GST_WEBRTC_SDP_TYPE_ANSWER : GST_WEBRTC_SDP_TYPE_OFFER,
                                           message),
        &gst_webrtc_session_description_free);
    RtcLoop::Instance().AfterCertificate([weak = weak_from_this(), answer, description, change] {
        auto pc = weak.lock();
        if (!pc || pc->closed_)
            return change->Fail(Refused("la description distante"));
        // A remote offer can be the first description, so it starts the pipeline; for an answer,
        // our own offer has already done so.
        if (!answer && !pc->playing_.exchange(true))
            gst_element_set_state(pc->pipeline_, GST_STATE_PLAYING);
        RtcLoop::Instance().Chain(
            [webrtc = pc->webrtc_, description](GstPromise* p) {
                g_signal_emit_by_name(webrtc, "set-remote-description", description.get(), p);
            },
            PromiseLimit,
            [weak, answer, change](GstPromise* set) {
                if (ReplyFailed(set, "set-remote-description"))
                    return change->Fail(Failed("set-remote-description"));
                auto pc = weak.lock();
                if (!pc || pc->closed_)
                    return change->Fail(Refused("la description distante"));
                GstWebRTCSignalingState signaling;
                g_object_get(pc->webrtc_, "signaling-state", &signaling, nullptr);
                // A reply without an error is not enough for an answer: only a signaling state
                // back at stable shows that it was applied.
                if (answer && signaling != GST_WEBRTC_SIGNALING_STATE_STABLE) {
                    Trace("WebRTC : la réponse distante a été refusée.");
                    return change->Fail(Failed("set-remote-description"));
                }
                change->Succeed();
            });
    });
    return done;
}

// Blocks the calling thread for up to PromiseLimit while the stats are collected, so it must not
// be called on a webrtcbin thread.
std::optional<RtcCandidatePair> RtcPeerConnection::SelectedCandidatePair() const
{
    if (closed_ || !webrtc_)
        return std::nullopt;
    GstElement* webrtc = webrtc_;
    GstPromise* promise = RtcLoop::WaitPromise(
        [&](GstPromise* p) { g_signal_emit_by_name(webrtc, "get-stats", nullptr, p); }, PromiseLimit);
    if (!promise)
        return std::nullopt;
    const GstStructure* stats = gst_promise_get_reply(promise);
    std::string pairId;
    // The stats are one structure holding a structure per entry. The first entry that names a
    // selected pair decides; with no reply or no such entry, pairId stays empty and nothing below
    // is looked up.
    for (int i = 0; stats && i < gst_structure_n_fields(stats); ++i) {
        const GValue* value = gst_structure_get_value(stats, gst_structure_nth_field_name(stats, i));
        if (!GST_VALUE_HOLDS_STRUCTURE(value))
            continue;
        const GstStructure* entry = gst_value_get_structure(value);
        if (const char* selected = gst_structure_get_string(entry, "selected-candidate-pair-id")) {
            pairId = selected;
            break;
        }
    }
    RtcCandidatePair pair;
    const GValue* pairValue = pairId.empty() ? nullptr : gst_structure_get_value(stats, pairId.c_str());
    if (pairValue && GST_VALUE_HOLDS_STRUCTURE(pairValue)) {
        // 1.22 swaps the types of the local and remote candidate entries: only their ids can be trusted.
        const GstStructure* selected = gst_value_get_structure(pairValue);
        pair.local = CandidateText(stats, gst_structure_get_string(selected, "local-candidate-id"));
        pair.remote = CandidateText(stats, gst_structure_get_string(selected, "remote-candidate-id"));
    }
    // The promise owns the reply and every string in it, so it is released only after both
    // candidates have been copied into the pair.
    gst_promise_unref(promise);
    // Half a pair counts as none, so a caller never sees one side empty.
    if (pair.local.empty() || pair.remote.empty())
        return std::nullopt;
    return pair;
}

// Unlike the description changes, this reports a refusal by throwing. The channel is returned
// before it is open; ChannelOpen follows from its ready state.
std::shared_ptr<RtcDataChannel> RtcPeerConnection::CreateDataChannel(const std::string& label,
                                                                     const RtcDataChannelOptions& options)
{
    if (closed_ || !webrtc_)
        throw Refused("le canal de données");
    GstStructure* settings = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, !options.unordered,
                                               "negotiated", G_TYPE_BOOLEAN, options.negotiated, nullptr);
    if (options.unreliable) {
        // WebRTC allows one of the two limits, so a lifetime above 0 wins over the retransmit
        // count. With both at 0 the channel gets max-retransmits 0, and a lost message is not sent
        // again. On a reliable channel both values are ignored.
        if (options.maxPacketLifeTime > 0)
            gst_structure_set(settings, "max-packet-lifetime", G_TYPE_INT,
                              static_cast<int>(options.maxPacketLifeTime), nullptr);
        else
            gst_structure_set(settings, "max-retransmits", G_TYPE_INT,
                              static_cast<int>(options.maxRetransmits), nullptr);
    }
    if (!options.protocol.empty())
        gst_structure_set(settings, "protocol", G_TYPE_STRING, options.protocol.c_str(), nullptr);
    if (options.stream)
        gst_structure_set(settings, "id", G_TYPE_INT, static_cast<int>(*options.stream), nullptr);
    GstWebRTCDataChannel* dc = nullptr;
    // The action returns a reference owned by the caller, which goes on to Register; the settings
    // stay ours and are freed here.
    g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), settings, &dc);
    gst_structure_free(settings);
    if (!dc)
        throw Failed("la création du canal de données");
    return Register(dc);
}

// The smaller of what the remote side accepts and what the local SCTP transport allows: 262144 and
// 65536 give 65536. A local value of 0 sets no limit, and before the transport exists the remote
// value stands alone.
std::int64_t RtcPeerConnection::SendLimit() const
{
    std::int64_t limit = remoteMaxMessageSize_;
    GObject* sctp = nullptr;
    g_object_get(webrtc_, "sctp-transport", &sctp, nullptr);
    if (sctp) {
        guint64 local = 0;
        g_object_get(sctp, "max-message-size", &local, nullptr);
        if (local > 0 && static_cast<std::int64_t>(local) < limit)
            limit = static_cast<std::int64_t>(local);
        g_object_unref(sctp);
    }
    return limit;
}

} // namespace Tarnivex::Transport::Native
