/*
 * Offers an id-based WebRTC interface with C-style callbacks on top of GStreamer's webrtcbin.
 * Connections, channels and tracks sit in a registry; signal handlers and queued tasks carry the
 * integer id and look the object up again, so a handle removed meanwhile is simply not found.
 * GStreamer's signals arrive on its own threads, and those meant for the user's callbacks are
 * posted to RtcLoop, which calls them inside the connection's Invoke. Description changes run as a
 * chain of steps on that loop and answer through a promise. Closing stops the pipeline but keeps
 * the id valid, while deleting also waits for running callbacks and removes the ids.
 */
#include "RtcEngine.h"
#include "RtcLoop.h"

#include "core/Errors.h"
#include "core/Trace.h"

#include <gst/sdp/sdp.h>

#include <cstring>

namespace Tarnivex::Transport::Native {

using namespace std::chrono_literals;

namespace detail {
// Names the connection whose callback the current thread is in. InCallbackHere compares it by
// address, which lets Teardown and rtcDeletePeerConnection avoid waiting for their own thread.
thread_local const PeerConnection* tlsCallbackOf = nullptr;
}

namespace {

// Each step of webrtcbin's that answers through a promise. The DTLS certificate is made before any offer
// starts (RtcLoop::AfterCertificate), so what is left in a step is SDP work of milliseconds.
constexpr auto PromiseLimit = 5000ms;

void Trace(const std::string& line)
{
    Core::Trace(QString::fromStdString(line));
}

// Gives an empty pointer for an id that is no longer registered. The shared pointer keeps the
// connection alive for as long as the caller uses it, even if another thread deletes it.
std::shared_ptr<PeerConnection> Pc(int id)
{
    return RtcRegistry::Instance().Get<PeerConnection>(id);
}

void PostState(int pcId, int state)
{
    auto pc = Pc(pcId);
    // The exchange stores the new state and drops a repeat in one step, so two threads that report
    // the same state in a row post it once.
    if (!pc || pc->lastPostedState.exchange(state) == state)
        return;
    // The connection may be deleted before the loop gets here, so the task takes the id and looks
    // it up again instead of holding the object.
    RtcLoop::Instance().Post([pcId, state] {
        auto pc = Pc(pcId);
        if (!pc)
            return;
        pc->Invoke([&] {
            if (auto cb = pc->onState.load())
                cb(pcId, state, pc->user.load());
        });
    });
}

void OnConnectionState(GstElement* webrtc, GParamSpec*, gpointer data)
{
    const int id = GPOINTER_TO_INT(data);
    GstWebRTCPeerConnectionState state;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    if (auto pc = Pc(id)) {
        // rtcClosePeerConnection sets and posts Closed itself. A late notification from the
        // stopping pipeline must not overwrite that with an older state.
        if (pc->closed)
            return;
        // GStreamer numbers its states from new = 0 to closed = 5, the order PeerState uses, so a
        // cast is enough.
        pc->state = static_cast<int>(state);
    }
    PostState(id, static_cast<int>(state));
}

void OnGatheringState(GstElement* webrtc, GParamSpec*, gpointer data)
{
    const int id = GPOINTER_TO_INT(data);
    GstWebRTCICEGatheringState state;
    // Read on the signalling thread, so that the task reports the state of this notification and
    // not a later one.
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    RtcLoop::Instance().Post([id, state] {
        auto pc = Pc(id);
        if (!pc)
            return;
        pc->Invoke([&] {
            if (auto cb = pc->onGathering.load())
                cb(id, static_cast<int>(state), pc->user.load());
        });
    });
}

// On the loop: runs `f` with a live channel inside its connection's callback guard.
template <typename F> void InvokeOnChannel(int channelId, F&& f)
{
    auto channel = RtcRegistry::Instance().Get<RtcChannel>(channelId);
    if (!channel)
        return;
    // A channel does not keep its connection alive. Once the connection is gone the call is
    // dropped without an error.
    auto pc = channel->pc.lock();
    if (!pc)
        return;
    pc->Invoke([&] { f(*channel); });
}

void PostMessage(int channelId, std::string payload, bool text)
{
    // Taken before the payload is moved into the task: as arguments of one call, the move and a
    // call to size() would have no fixed order.
    const auto size = payload.size();
    RtcLoop::Instance().Post(
        [channelId, payload = std::move(payload), text] {
            InvokeOnChannel(channelId, [&](RtcChannel& channel) {
                // A size of -1 marks text, which the callback reads up to the NUL that c_str()
                // supplies. A binary message of 5 bytes arrives with size 5 and may contain zero
                // bytes.
                if (auto cb = channel.onMessage.load())
                    cb(channelId, payload.c_str(), text ? -1 : static_cast<int>(payload.size()),
                       channel.user.load());
            });
        },
        size + 1);
}

void OnMessageData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data)
{
    gsize size = 0;
    // g_bytes_get_data may return null for an empty block, and a std::string must not be built
    // from null, so both cases become an empty payload.
    const auto* raw = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    PostMessage(GPOINTER_TO_INT(data), std::string(raw ? raw : "", raw ? size : 0), false);
}

void OnMessageString(GstWebRTCDataChannel*, const gchar* text, gpointer data)
{
    PostMessage(GPOINTER_TO_INT(data), std::string(text ? text : ""), true);
}

void OnChannelState(GstWebRTCDataChannel* dc, GParamSpec*, gpointer data)
{
    GstWebRTCDataChannelState state;
    g_object_get(dc, "ready-state", &state, nullptr);
    // Just the change to open is passed on; connecting, closing and closed end here.
    if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN)
        return;
    const int channelId = GPOINTER_TO_INT(data);
    RtcLoop::Instance().Post([channelId] {
        InvokeOnChannel(channelId, [&](RtcChannel& channel) {
            if (auto cb = channel.onOpen.load())
                cb(channelId, channel.user.load());
        });
    });
}

// Takes over the caller's reference to `dc`, which the RtcChannel destructor releases. The channel
// must be in the registry before the signals are connected, because the handlers know it by its
// id. The connection's own list is what Teardown closes and rtcDeletePeerConnection unregisters.
int RegisterChannel(const std::shared_ptr<PeerConnection>& pc, GstWebRTCDataChannel* dc)
{
    auto channel = std::make_shared<RtcChannel>();
    channel->pc = pc;
    channel->channel = dc;
    const int id = RtcRegistry::Instance().Add(channel);
    g_signal_connect(dc, "on-message-data", G_CALLBACK(OnMessageData), GINT_TO_POINTER(id));
    g_signal_connect(dc, "on-message-string", G_CALLBACK(OnMessageString), GINT_TO_POINTER(id));
    g_signal_connect(dc, "notify::ready-state", G_CALLBACK(OnChannelState), GINT_TO_POINTER(id));
    std::lock_guard lock(pc->members);
    pc->channels.push_back(channel);
    return id;
}

void OnDataChannel(GstElement*, GstWebRTCDataChannel* dc, gpointer data)
{
    const int pcId = GPOINTER_TO_INT(data);
    auto pc = Pc(pcId);
    // A connection under deletion takes no new channels, since one added after its list was
    // emptied would stay in the registry.
    if (!pc || pc->deleted)
        return;
    // The signal only lends the channel, while RegisterChannel keeps a reference of its own, hence
    // the extra ref.
    const int id = RegisterChannel(pc, GST_WEBRTC_DATA_CHANNEL(g_object_ref(dc)));
    RtcLoop::Instance().Post([pcId, id] {
        auto pc = Pc(pcId);
        if (!pc)
            return;
        pc->Invoke([&] {
            if (auto cb = pc->onDataChannel.load())
                cb(pcId, id, pc->user.load());
        });
    });
}

void OnPad(GstElement*, GstPad* pad, gpointer data)
{
    // Media from the remote side leaves webrtcbin through source pads; the sink pads belong to the
    // sending tracks.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    if (auto pc = Pc(GPOINTER_TO_INT(data)))
        OnPadAdded(pc, pad);
}

// Without it webrtcbin, as the offerer, builds jitterbuffers that never ask for a retransmission, even with
// NACK negotiated.
void OnNewJitterbuffer(GstElement*, GstElement* jitterbuffer, guint, guint, gpointer)
{
    g_object_set(jitterbuffer, "do-retransmission", TRUE, nullptr);
}

// Regular RTCP every 5 s holds key-frame requests back behind the last early report: keep it prompt.
constexpr guint64 RtcpMinInterval = 20 * GST_MSECOND;

// The RTP sessions are created deep inside webrtcbin while it runs, so they are caught as they are
// added. The factory name is compared because element names vary, and an element may have no
// factory at all.
void OnDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer)
{
    auto* factory = gst_element_get_factory(element);
    if (factory && std::strcmp(GST_OBJECT_NAME(factory), "rtpsession") == 0)
        g_object_set(element, "rtcp-min-interval", RtcpMinInterval, nullptr);
}

// "stun:host:port" and "turn:user:pass@host:port?transport=udp" become webrtcbin's URI forms.
std::string IceUri(const std::string& url)
{
    // "stun:host:3478" has its first colon at 4 and becomes "stun" + "://" + "host:3478". A URL
    // that already has "://" stays as it is, and one without a colon becomes empty, which
    // ApplyIceServers skips because it matches no scheme. A "?transport=udp" at the end is carried
    // over untouched.
    const auto colon = url.find(':');
    if (colon == std::string::npos)
        return {};
    if (url.compare(colon, 3, "://") == 0)
        return url;
    return url.substr(0, colon) + "://" + url.substr(colon + 1);
}

void ApplyIceServers(GstElement* webrtc, const Rtc::Configuration& config)
{
    // The first STUN entry wins and later ones are ignored, whereas each TURN entry is added. Null
    // entries and other schemes are passed over.
    bool haveStun = false;
    for (int i = 0; i < config.iceServersCount; ++i) {
        if (!config.iceServers || !config.iceServers[i])
            continue;
        const auto uri = IceUri(config.iceServers[i]);
        if (uri.rfind("stun://", 0) == 0 || uri.rfind("stuns://", 0) == 0) {
            if (!haveStun) // webrtcbin takes one STUN server
                g_object_set(webrtc, "stun-server", uri.c_str(), nullptr);
            haveStun = true;
        } else if (uri.rfind("turn://", 0) == 0 || uri.rfind("turns://", 0) == 0) {
            // The signal returns a boolean, so the emission needs a place to write it even though
            // the result is not used.
            gboolean added = FALSE;
            g_signal_emit_by_name(webrtc, "add-turn-server", uri.c_str(), &added);
        }
    }
}

// Runs synchronously on the thread that posts the message. Errors are traced right here, and
// dropping each message keeps the bus queue from growing.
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

void Teardown(const std::shared_ptr<PeerConnection>& pc)
{
    GstElement* pipeline = nullptr;
    std::vector<std::shared_ptr<RtcChannel>> channels;
    {
        std::lock_guard lock(pc->members);
        // Whoever swaps the pointer out first owns the shutdown. Close followed by delete
        // therefore stops the pipeline once, and the destructor finds nothing left to stop.
        std::swap(pipeline, pc->pipeline);
        // A copy of the list is enough: the shared pointers keep the channels alive while they are
        // closed outside the lock.
        channels = pc->channels;
    }
    if (!pipeline)
        return;
    // 1.22's sctpenc hangs a pipeline that stops while it waits for room on a saturated channel: the
    // channels are closed first.
    for (const auto& channel : channels)
        gst_webrtc_data_channel_close(channel->channel);
    // Going to NULL waits for the pipeline's streaming threads to end. The webrtcbin element
    // outlives this, because the connection holds its own reference to it.
    auto stop = [pipeline] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    };
    // A streaming thread cannot stop its own pipeline: the loop does it.
    if (pc->InCallbackHere() && !RtcLoop::Instance().OnLoopThread())
        RtcLoop::Instance().Post(stop);
    else
        stop();
}

std::int64_t RemoteMaxMessageSize(const GstSDPMessage* sdp)
{
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        const auto* media = gst_sdp_message_get_media(sdp, i);
        if (std::strcmp(gst_sdp_media_get_media(media), "application") != 0)
            continue;
        if (const char* value = gst_sdp_media_get_attribute_val(media, "max-message-size")) {
            const auto size = g_ascii_strtoll(value, nullptr, 10);
            // A missing or unreadable number also parses as 0 and is treated like "any size", with
            // our own announced size as the ceiling. A value of 262144 is returned unchanged.
            return size <= 0 ? Rtc::AnnouncedMaxMessageSize : size; // 0: any size
        }
        // A data section without the attribute means 64 KiB by the SDP rules for SCTP; a
        // description without any data section gets the same figure.
        return 65536;
    }
    return 65536;
}

void AnnounceMaxMessageSize(GstSDPMessage* sdp)
{
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        // The getter returns a const pointer into a message that belongs to the caller and may be
        // changed. A size that is already announced is left alone.
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, i));
        if (std::strcmp(gst_sdp_media_get_media(media), "application") == 0 &&
            !gst_sdp_media_get_attribute_val(media, "max-message-size"))
            gst_sdp_media_add_attribute(media, "max-message-size",
                                        std::to_string(Rtc::AnnouncedMaxMessageSize).c_str());
    }
}

// A connection that is still there and open, for a step that runs later on the loop.
std::shared_ptr<PeerConnection> OpenPc(int id)
{
    auto pc = Pc(id);
    return pc && !pc->closed && pc->webrtc ? pc : nullptr;
}

// The caller's side of a description change that runs in steps on the loop: its result, once. Exit waits
// while one is in flight.
struct DescriptionChange {
    DescriptionChange() { RtcLoop::Instance().BeginStep(); }
    // The steps share one object through a shared_ptr. If a step is discarded without running, the
    // last release ends up here, so the caller's promise is still answered and the step count goes
    // down again.
    ~DescriptionChange()
    {
        done.SetValue(RTC_ERR_FAILURE); // a step that never completed it; ignored once completed
        RtcLoop::Instance().EndStep();
    }
    DescriptionChange(const DescriptionChange&) = delete;
    DescriptionChange& operator=(const DescriptionChange&) = delete;
    void Complete(int result) const { done.SetValue(result); }

    Core::AsyncPromise<int> done;
};

// True means the step failed. A null promise stands for a timeout, an "error" field for a refusal,
// and a promise without a reply counts as success, because the set-description steps have nothing
// to return.
bool ReplyFailed(GstPromise* promise, const char* what)
{
    if (!promise) {
        Trace(std::string("WebRTC : pas de réponse à ") + what + " dans le délai.");
        return true;
    }
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (reply && gst_structure_has_field(reply, "error")) {
        GError* error = nullptr;
        // This hands out a copy of the error, which has to be freed below.
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        Trace(std::string("WebRTC : ") + what + " a échoué : " + (error ? error->message : "?"));
        g_clear_error(&error);
        return true;
    }
    return false;
}

int CopyText(const std::string& text, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return RTC_ERR_INVALID;
    // The terminating NUL counts: "host" needs 5 bytes, so a buffer of 4 gives RTC_ERR_TOO_SMALL
    // and stays untouched, while one of 5 is filled and 5 is returned.
    if (static_cast<int>(text.size()) + 1 > size)
        return RTC_ERR_TOO_SMALL;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size()) + 1;
}

// Rebuilds an SDP candidate line from the statistics, where `id` is the name of the field that
// holds the candidate's entry. An empty result tells rtcGetSelectedCandidatePair that the entry is
// missing.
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
    // Foundation and component are fixed at 1 rather than read from the statistics. Protocol
    // "udp", priority 100, port 5000 and type "host" give "a=candidate:1 1 UDP 100 <address> 5000
    // typ host".
    return "a=candidate:1 1 " + transport + " " + std::to_string(priority) + " " + (address ? address : "") +
           " " + std::to_string(port) + " typ " + (type ? type : "host");
}

} // namespace

RtcChannel::~RtcChannel()
{
    if (channel)
        g_object_unref(channel);
}

PeerConnection::~PeerConnection()
{
    // Still set when Teardown never ran, for instance after a failed creation. A pipeline must be
    // in the NULL state before its last reference goes.
    if (pipeline) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    if (webrtc)
        gst_object_unref(webrtc);
}

bool PeerConnection::InCallbackHere() const
{
    return detail::tlsCallbackOf == this;
}

RtcRegistry& RtcRegistry::Instance()
{
    static RtcRegistry registry;
    return registry;
}

int RtcRegistry::Add(std::shared_ptr<RtcHandle> handle)
{
    std::lock_guard lock(mutex_);
    // Ids count upwards and are not handed out again after a removal, so a queued task with an old
    // id finds nothing instead of someone else's handle.
    const int id = next_++;
    handle->id = id;
    handles_.emplace(id, std::move(handle));
    return id;
}

void RtcRegistry::Remove(int id)
{
    // Declared outside the lock so that the handle is destroyed after the mutex is released. Its
    // destructor may stop a pipeline, and the signals this raises can lead back into the registry.
    std::shared_ptr<RtcHandle> handle;
    {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(id);
        if (it == handles_.end())
            return;
        handle = std::move(it->second);
        handles_.erase(it);
    }
}

int Rtc::Check(int result, const char* operation)
{
    // Negative results are errors. Zero and above pass through, since the same check serves
    // functions that return an id or a length.
    if (result >= 0)
        return result;
    throw Core::InvalidOperationError(std::string(operation) + " a échoué (code libdatachannel " +
                                      std::to_string(result) + ").");
}

int Rtc::rtcCreatePeerConnection(const Configuration* config)
{
    if (!config || config->iceServersCount < 0)
        return RTC_ERR_INVALID;
    // The result is not needed: the call makes sure the loop exists before the first GStreamer
    // object is created.
    RtcLoop::Instance();
    auto pc = std::make_shared<PeerConnection>();
    pc->pipeline = gst_pipeline_new(nullptr);
    pc->webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!pc->pipeline || !pc->webrtc) {
        Trace("WebRTC : l'élément webrtcbin est introuvable.");
        if (pc->webrtc)
            gst_object_unref(pc->webrtc);
        // The element was never added to the pipeline and has just been released, so the pointer
        // is cleared to keep the destructor from releasing it again. The pipeline, if there is
        // one, is left to the destructor.
        pc->webrtc = nullptr;
        return RTC_ERR_FAILURE;
    }
    // Must come before gst_bin_add, which would otherwise take the floating reference for the bin
    // and leave us without one.
    gst_object_ref_sink(pc->webrtc); // ours as long as the handle lives, also past the pipeline
    gst_bin_add(GST_BIN(pc->pipeline), pc->webrtc);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pc->pipeline));
    gst_bus_set_sync_handler(bus, DropBusMessage, nullptr, nullptr);
    gst_object_unref(bus);

    // All media share one transport, and received media is buffered for 100 ms. Any policy other
    // than 0 restricts ICE to relayed candidates, which need a TURN server.
    g_object_set(pc->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 100u,
                 "ice-transport-policy",
                 config->iceTransportPolicy == 0 ? GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL
                                                 : GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY,
                 nullptr);
    ApplyIceServers(pc->webrtc, *config);

    // Without connectivity checks on an idle connection, a peer that vanished stays "connected" for minutes.
    GObject* ice = nullptr;
    g_object_get(pc->webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        GObject* agent = nullptr;
        // The ICE object may be an implementation without this property, and reading an unknown
        // one would log a warning. Both objects come back with a reference that has to be dropped.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
            g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
            g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
            g_object_unref(agent);
        }
        g_object_unref(ice);
    }

    // The handle needs its id before the signals are connected, because the handlers receive
    // nothing else to find it by.
    const int id = RtcRegistry::Instance().Add(pc);
    if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(pc->webrtc), "rtpbin")) {
        // Connected "after" so that it runs behind handlers connected the ordinary way, and its
        // value is the one that stays.
        g_signal_connect_after(rtpbin, "new-jitterbuffer", G_CALLBACK(OnNewJitterbuffer), nullptr);
        gst_object_unref(rtpbin);
    }
    g_signal_connect(pc->pipeline, "deep-element-added", G_CALLBACK(OnDeepElementAdded), nullptr);
    g_signal_connect(pc->webrtc, "notify::connection-state", G_CALLBACK(OnConnectionState),
                     GINT_TO_POINTER(id));
    g_signal_connect(pc->webrtc, "notify::ice-gathering-state", G_CALLBACK(OnGatheringState),
                     GINT_TO_POINTER(id));
    g_signal_connect(pc->webrtc, "on-data-channel", G_CALLBACK(OnDataChannel), GINT_TO_POINTER(id));
    g_signal_connect(pc->webrtc, "pad-added", G_CALLBACK(OnPad), GINT_TO_POINTER(id));

    // webrtcbin creates no data channel in the NULL state (it asserts and returns nothing).
    if (gst_element_set_state(pc->pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        // Removing the entry leaves `pc` as the last owner, so returning from here runs the
        // destructor and stops the pipeline.
        RtcRegistry::Instance().Remove(id);
        return RTC_ERR_FAILURE;
    }
    return id;
}

void Rtc::rtcSetUserPointer(int id, void* user)
{
    if (auto handle = RtcRegistry::Instance().Get<RtcHandle>(id))
        handle->user = user;
}

int Rtc::rtcSetStateChangeCallback(int pcId, StateChangeCallback cb)
{
    auto pc = Pc(pcId);
    if (!pc)
        return RTC_ERR_INVALID;
    // The callback is an atomic that is loaded when a task runs, so a new or null value also
    // applies to events already queued.
    pc->onState = cb;
    return RTC_ERR_SUCCESS;
}

int Rtc::rtcSetGatheringStateChangeCallback(int pcId, GatheringStateCallback cb)
{
    auto pc = Pc(pcId);
    if (!pc)
        return RTC_ERR_INVALID;
    pc->onGathering = cb;
    return RTC_ERR_SUCCESS;
}

int Rtc::rtcSetDataChannelCallback(int pcId, DataChannelCallback cb)
{
    auto pc = Pc(pcId);
    if (!pc)
        return RTC_ERR_INVALID;
    pc->onDataChannel = cb;
    return RTC_ERR_SUCCESS;
}

// Creates an offer or answer and sets it as the local description, all in steps on the loop. The
// returned promise gets RTC_ERR_SUCCESS once webrtcbin has accepted it. The caller is not blocked,
// so each step checks with OpenPc that the connection was not closed in between.
Core::AsyncPromise<int> Rtc::rtcSetLocalDescription(int pcId, const char* type)
{
    auto change = std::make_shared<DescriptionChange>();
    auto done = change->done;
    auto pc = Pc(pcId);
    // A null type means an offer here, while rtcSetRemoteDescription reads null as an answer: the
    // defaults suit the offering side.
    const bool offer = !type || std::strcmp(type, "offer") == 0;
    if (!pc || pc->closed || !pc->webrtc || (!offer && std::strcmp(type, "answer") != 0)) {
        change->Complete(RTC_ERR_INVALID);
        return done;
    }
    RtcLoop::Instance().AfterCertificate([pcId, offer, change] {
        auto pc = OpenPc(pcId);
        if (!pc)
            return change->Complete(RTC_ERR_INVALID);
        // The flag lets the first description start the pipeline and later ones skip it.
        if (!pc->playing.exchange(true) &&
            gst_element_set_state(pc->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return change->Complete(RTC_ERR_FAILURE);
        const char* action = offer ? "create-offer" : "create-answer";
        RtcLoop::Instance().Chain(
            [webrtc = pc->webrtc, action](GstPromise* p) {
                g_signal_emit_by_name(webrtc, action, nullptr, p);
            },
            PromiseLimit,
            [pcId, offer, action, change](GstPromise* created) {
                if (ReplyFailed(created, action))
                    return change->Complete(RTC_ERR_FAILURE);
                GstWebRTCSessionDescription* description = nullptr;
                // The description comes out of the reply as a copy, so each path from here on has
                // to free it.
                gst_structure_get(gst_promise_get_reply(created), offer ? "offer" : "answer",
                                  GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
                auto pc = OpenPc(pcId);
                if (!description || !pc) {
                    if (description)
                        gst_webrtc_session_description_free(description);
                    return change->Complete(description ? RTC_ERR_INVALID : RTC_ERR_FAILURE);
                }
                // webrtcbin takes its own send limit from the local description, so the size goes in before
                // it is set.
                AnnounceMaxMessageSize(description->sdp);
                RtcLoop::Instance().Chain(
                    [webrtc = pc->webrtc, description](GstPromise* p) {
                        g_signal_emit_by_name(webrtc, "set-local-description", description, p);
                    },
                    PromiseLimit,
                    [change](GstPromise* set) {
                        change->Complete(ReplyFailed(set, "set-local-description") ? RTC_ERR_FAILURE
                                                                                   : RTC_ERR_SUCCESS);
                    });
                // The start function above captured the bare pointer, so this relies on Chain
                // having emitted the signal before it returned.
                gst_webrtc_session_description_free(description);
            });
    });
    return done;
}

int Rtc::rtcGetLocalDescription(int pcId, char* buffer, int size)
{
    auto pc = Pc(pcId);
    if (!pc || !pc->webrtc)
        return RTC_ERR_INVALID;
    GstWebRTCSessionDescription* description = nullptr;
    g_object_get(pc->webrtc, "local-description", &description, nullptr);
    // No local description has been set yet, which is reported apart from an invalid id.
    if (!description)
        return RTC_ERR_NOT_AVAIL;
    gchar* text = gst_sdp_message_as_text(description->sdp);
    gst_webrtc_session_description_free(description);
    const int result = CopyText(text ? text : "", buffer, size);
    g_free(text);
    return result;
}

Core::AsyncPromise<int> Rtc::rtcSetRemoteDescription(int pcId, const char* sdp, const char* type)
{
    auto change = std::make_shared<DescriptionChange>();
    auto done = change->done;
    auto pc = Pc(pcId);
    const bool answer = !type || std::strcmp(type, "answer") == 0;
    if (!pc || pc->closed || !pc->webrtc || !sdp || (!answer && std::strcmp(type, "offer") != 0)) {
        change->Complete(RTC_ERR_INVALID);
        return done;
    }
    GstSDPMessage* message = nullptr;
    // Parsed before the function returns, so the caller's text need not outlive the call. A
    // description without media sections is refused as unreadable.
    gst_sdp_message_new_from_text(sdp, &message);
    if (!message || gst_sdp_message_medias_len(message) == 0) {
        if (message)
            gst_sdp_message_free(message);
        Trace("WebRTC : la description distante est illisible.");
        change->Complete(RTC_ERR_INVALID);
        return done;
    }
    // Stored at once, not when the description is applied; rtcSendMessage reads it as the remote
    // side's limit.
    pc->remoteMaxMessageSize = RemoteMaxMessageSize(message);
    // The description takes ownership of the parsed message. It is shared between the copies of
    // the steps and freed with the last of them, whether or not they ran.
    std::shared_ptr<GstWebRTCSessionDescription> description(
        gst_webrtc_session_description_new(answer ? GST_WEBRTC_SDP_TYPE_ANSWER : GST_WEBRTC_SDP_TYPE_OFFER,
                                           message),
        &gst_webrtc_session_description_free);
    RtcLoop::Instance().AfterCertificate([pcId, answer, description, change] {
        auto pc = OpenPc(pcId);
        if (!pc)
            return change->Complete(RTC_ERR_INVALID);
        // A remote offer may be the first description this side sees, so it starts the pipeline.
        // An answer follows a local offer, which has already done so.
        if (!answer && !pc->playing.exchange(true))
            gst_element_set_state(pc->pipeline, GST_STATE_PLAYING);
        RtcLoop::Instance().Chain(
            [webrtc = pc->webrtc, description](GstPromise* p) {
                g_signal_emit_by_name(webrtc, "set-remote-description", description.get(), p);
            },
            PromiseLimit,
            [pcId, answer, change](GstPromise* set) {
                if (ReplyFailed(set, "set-remote-description"))
                    return change->Complete(RTC_ERR_FAILURE);
                auto pc = OpenPc(pcId);
                if (!pc)
                    return change->Complete(RTC_ERR_INVALID);
                GstWebRTCSignalingState signaling;
                g_object_get(pc->webrtc, "signaling-state", &signaling, nullptr);
                // An answer that was applied ends the negotiation in the stable state, so anything
                // else means it was not taken. After an offer the state is not stable yet, hence
                // the check for answers alone.
                if (answer && signaling != GST_WEBRTC_SIGNALING_STATE_STABLE) {
                    Trace("WebRTC : la réponse distante a été refusée.");
                    return change->Complete(RTC_ERR_FAILURE);
                }
                change->Complete(RTC_ERR_SUCCESS);
            });
    });
    return done;
}

int Rtc::rtcGetSelectedCandidatePair(int pcId, char* local, int localSize, char* remote, int remoteSize)
{
    auto pc = Pc(pcId);
    if (!pc || pc->closed || !pc->webrtc)
        return RTC_ERR_INVALID;
    GstElement* webrtc = pc->webrtc;
    // Blocks the calling thread until the statistics arrive, for at most PromiseLimit.
    GstPromise* promise = RtcLoop::WaitPromise(
        [&](GstPromise* p) { g_signal_emit_by_name(webrtc, "get-stats", nullptr, p); }, PromiseLimit);
    if (!promise)
        return RTC_ERR_FAILURE;
    const GstStructure* stats = gst_promise_get_reply(promise);
    std::string pairId;
    // The statistics are a structure of structures. The entry that names a selected pair gives the
    // id of that pair, which is itself a field of the same reply.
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
    std::string localText, remoteText;
    const GValue* pairValue = pairId.empty() ? nullptr : gst_structure_get_value(stats, pairId.c_str());
    if (pairValue && GST_VALUE_HOLDS_STRUCTURE(pairValue)) {
        // 1.22 swaps the types of the local and remote candidate entries: only their ids can be trusted.
        const GstStructure* pair = gst_value_get_structure(pairValue);
        localText = CandidateText(stats, gst_structure_get_string(pair, "local-candidate-id"));
        remoteText = CandidateText(stats, gst_structure_get_string(pair, "remote-candidate-id"));
    }
    // The statistics belong to the promise, so the texts were copied into strings before it is
    // released.
    gst_promise_unref(promise);
    if (localText.empty() || remoteText.empty())
        return RTC_ERR_NOT_AVAIL;
    const int first = CopyText(localText, local, localSize);
    if (first < 0)
        return first;
    // If this buffer is too small the error is returned, but the local text has already been
    // written. On success the result is the sum of both lengths with their NULs, such as 60 + 70 =
    // 130.
    const int second = CopyText(remoteText, remote, remoteSize);
    return second < 0 ? second : first + second;
}

int Rtc::rtcClosePeerConnection(int pcId)
{
    auto pc = Pc(pcId);
    if (!pc)
        return RTC_ERR_INVALID;
    // Closing twice succeeds without doing anything. The flag goes up before the teardown, so that
    // OnConnectionState ignores what the stopping pipeline still reports.
    if (pc->closed.exchange(true))
        return RTC_ERR_SUCCESS;
    Teardown(pc);
    pc->state = Closed;
    // The handler for state changes is silent by now, so Closed is reported from here. The handle
    // stays registered, which lets the queued task find it.
    PostState(pcId, Closed);
    return RTC_ERR_SUCCESS;
}

int Rtc::rtcDeletePeerConnection(int pcId)
{
    auto pc = Pc(pcId);
    if (!pc)
        return RTC_ERR_INVALID;
    // Set before the wait, so that OnDataChannel stops registering channels for this connection.
    pc->deleted = true;
    // From inside this connection's own callback the wait would never end, as the callback would
    // wait for itself. The lock lasts for this one statement, since its purpose is the wait alone.
    if (!pc->InCallbackHere())
        std::unique_lock wait(pc->gate); // the callbacks in flight on other threads end first
    pc->closed = true;
    Teardown(pc);
    std::vector<std::shared_ptr<RtcChannel>> channels;
    std::vector<std::shared_ptr<RtcTrack>> tracks;
    {
        std::lock_guard lock(pc->members);
        // The lists are emptied under the lock and unregistered outside it. In contrast to
        // closing, no Closed state is posted, because the id disappears.
        channels.swap(pc->channels);
        tracks.swap(pc->tracks);
    }
    for (auto& c : channels)
        RtcRegistry::Instance().Remove(c->id);
    for (auto& t : tracks)
        RtcRegistry::Instance().Remove(t->id);
    RtcRegistry::Instance().Remove(pcId);
    return RTC_ERR_SUCCESS;
}

int Rtc::rtcCreateDataChannelEx(int pcId, const char* label, const DataChannelInit* init)
{
    auto pc = Pc(pcId);
    if (!pc || pc->closed || !pc->webrtc || !label)
        return RTC_ERR_INVALID;
    DataChannelInit defaults;
    const DataChannelInit& options = init ? *init : defaults;
    GstStructure* settings = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, !options.unordered,
                                               "negotiated", G_TYPE_BOOLEAN, options.negotiated, nullptr);
    // An unreliable channel gets one limit, never both: a positive lifetime wins, otherwise the
    // retransmission count applies, where 0 means each message is sent once. A reliable channel
    // gets neither.
    if (options.unreliable) {
        if (options.maxPacketLifeTime > 0)
            gst_structure_set(settings, "max-packet-lifetime", G_TYPE_INT,
                              static_cast<int>(options.maxPacketLifeTime), nullptr);
        else
            gst_structure_set(settings, "max-retransmits", G_TYPE_INT,
                              static_cast<int>(options.maxRetransmits), nullptr);
    }
    if (options.protocol)
        gst_structure_set(settings, "protocol", G_TYPE_STRING, options.protocol, nullptr);
    if (options.manualStream)
        gst_structure_set(settings, "id", G_TYPE_INT, static_cast<int>(options.stream), nullptr);
    GstWebRTCDataChannel* dc = nullptr;
    g_signal_emit_by_name(pc->webrtc, "create-data-channel", label, settings, &dc);
    gst_structure_free(settings);
    if (!dc)
        return RTC_ERR_FAILURE;
    // The signal returned a reference that is ours, so unlike in OnDataChannel no extra one is
    // taken.
    return RegisterChannel(pc, dc);
}

int Rtc::rtcGetDataChannelLabel(int dcId, char* buffer, int size)
{
    auto channel = RtcRegistry::Instance().Get<RtcChannel>(dcId);
    if (!channel)
        return RTC_ERR_INVALID;
    gchar* label = nullptr;
    g_object_get(channel->channel, "label", &label, nullptr);
    const int result = CopyText(label ? label : "", buffer, size);
    g_free(label);
    return result;
}

int Rtc::rtcSetMessageCallback(int id, MessageCallback cb)
{
    auto channel = RtcRegistry::Instance().Get<RtcChannel>(id);
    if (!channel)
        return RTC_ERR_INVALID;
    channel->onMessage = cb;
    return RTC_ERR_SUCCESS;
}

int Rtc::rtcSetOpenCallback(int id, OpenCallback cb)
{
    auto channel = RtcRegistry::Instance().Get<RtcChannel>(id);
    if (!channel)
        return RTC_ERR_INVALID;
    channel->onOpen = cb;
    return RTC_ERR_SUCCESS;
}

// Accepts a channel or a track id. A channel is asked for its own state, while a track counts as
// open as long as its connection is connected. An unknown id reads as not open.
bool Rtc::rtcIsOpen(int id)
{
    if (auto channel = RtcRegistry::Instance().Get<RtcChannel>(id)) {
        auto pc = channel->pc.lock();
        if (!pc || pc->closed)
            return false;
        GstWebRTCDataChannelState state;
        g_object_get(channel->channel, "ready-state", &state, nullptr);
        return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
    }
    if (auto track = RtcRegistry::Instance().Get<RtcTrack>(id)) {
        auto pc = track->pc.lock();
        return pc && !pc->closed && pc->state == Connected;
    }
    return false;
}

int Rtc::rtcSendMessage(int id, const char* data, int size)
{
    // Tracks share this entry point and have their own sending path; the checks below concern data
    // channels.
    if (auto track = RtcRegistry::Instance().Get<RtcTrack>(id))
        return SendOnTrack(*track, data, size);
    auto channel = RtcRegistry::Instance().Get<RtcChannel>(id);
    if (!channel || size < 0 || (size > 0 && !data))
        return RTC_ERR_INVALID;
    auto pc = channel->pc.lock();
    if (!pc || pc->closed)
        return RTC_ERR_INVALID;
    // webrtcbin reports an empty message as sent and then stalls the channel.
    if (size == 0) {
        Trace("WebRTC : message vide refusé (un canal de données ne transporte pas de message de 0 octet).");
        return RTC_ERR_INVALID;
    }
    std::int64_t limit = pc->remoteMaxMessageSize;
    GObject* sctp = nullptr;
    g_object_get(pc->webrtc, "sctp-transport", &sctp, nullptr);
    if (sctp) {
        guint64 local = 0;
        g_object_get(sctp, "max-message-size", &local, nullptr);
        // The smaller of the two limits applies. With 262144 from the remote side and 65536 from
        // the local transport, 65536 bytes still pass and 65537 are refused. Without a transport
        // object the remote limit stands alone.
        if (local > 0 && static_cast<std::int64_t>(local) < limit)
            limit = static_cast<std::int64_t>(local);
        g_object_unref(sctp);
    }
    if (size > limit) {
        Trace(QStringLiteral(
                  "WebRTC : message de %1 octets refusé, le pair accepte au plus %2 octets par message.")
                  .arg(size)
                  .arg(limit)
                  .toStdString());
        return RTC_ERR_INVALID;
    }
    // g_bytes_new copies the data, so the caller may reuse its buffer as soon as this returns. The
    // message goes out as binary, even if it holds text.
    GBytes* bytes = g_bytes_new(data, static_cast<gsize>(size));
    GError* error = nullptr;
    const gboolean sent = gst_webrtc_data_channel_send_data_full(channel->channel, bytes, &error);
    g_bytes_unref(bytes);
    if (!sent) {
        Trace(std::string("WebRTC : l'envoi a échoué : ") + (error ? error->message : "?"));
        g_clear_error(&error);
        return RTC_ERR_FAILURE;
    }
    return RTC_ERR_SUCCESS;
}

int Rtc::rtcGetBufferedAmount(int id)
{
    auto channel = RtcRegistry::Instance().Get<RtcChannel>(id);
    if (!channel)
        return RTC_ERR_INVALID;
    guint64 amount = 0;
    g_object_get(channel->channel, "buffered-amount", &amount, nullptr);
    // Capped at INT32_MAX, because a larger amount could turn negative in the cast and be mistaken
    // for an error code.
    return amount > static_cast<guint64>(INT32_MAX) ? INT32_MAX : static_cast<int>(amount);
}

} // namespace Tarnivex::Transport::Native
