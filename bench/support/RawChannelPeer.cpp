/*
 * Drives webrtcbin through an offer and answer exchange, then moves binary messages over its data
 * channels. Offer creates the channels itself and needs a later ApplyAnswer, while Answer gets its
 * channels through the on-data-channel signal. Both routes register a channel with Adopt, which
 * connects OnData, and both take their SDP text from LocalAfterGathering. Signal handlers can run
 * on webrtcbin's own thread, so mutex_ guards the channel list and the byte count is atomic.
 */
#include "RawChannelPeer.h"

#include <gst/sdp/sdp.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace Kestova::Bench {

namespace {

// Turns webrtcbin's asynchronous actions into blocking calls: the promise goes in as the action's
// last argument and the wait lasts until it is answered. The caller owns the returned promise and
// must unref it.
GstPromise* Wait(GstElement* webrtc, const char* action, gpointer argument)
{
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, action, argument, promise);
    gst_promise_wait(promise);
    return promise;
}

// The description in a promise's reply, under `field` ("offer" or "answer").
GstWebRTCSessionDescription* Described(GstPromise* promise, const char* field)
{
    // gst_structure_get hands out a copy of the boxed description, so it outlives the promise
    // released below. This function consumes the caller's promise, and the caller frees the
    // description.
    GstWebRTCSessionDescription* description = nullptr;
    if (const GstStructure* reply = gst_promise_get_reply(promise))
        gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    gst_promise_unref(promise);
    if (!description)
        throw std::runtime_error(std::string("webrtcbin made no ") + field);
    return description;
}

// Announces the console's message size on the data m-line, as the console's peers do.
void AnnounceMessageSize(GstWebRTCSessionDescription* description)
{
    for (guint i = 0; i < gst_sdp_message_medias_len(description->sdp); ++i) {
        // The accessor returns a const pointer into the message, so the cast lets the attribute be
        // added in place. This has to happen before set-local-description, which is given the
        // edited SDP.
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(description->sdp, i));
        if (std::strcmp(gst_sdp_media_get_media(media), "application") == 0)
            gst_sdp_media_add_attribute(media, "max-message-size", "262144");
    }
}

GstWebRTCSessionDescription* Parsed(GstWebRTCSDPType type, const std::string& text)
{
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new_from_text(text.c_str(), &sdp);
    // The description takes ownership of the message, so freeing the description frees both.
    return gst_webrtc_session_description_new(type, sdp);
}

} // namespace

RawChannelPeer::RawChannelPeer(MessageHandler handler, std::set<std::string> echoed)
    : handler_(std::move(handler)), echoed_(std::move(echoed))
{
    gst_init(nullptr, nullptr);
    pipeline_ = gst_pipeline_new(nullptr);
    webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
    if (!webrtc_)
        throw std::runtime_error("no webrtcbin");
    gst_bin_add(GST_BIN(pipeline_), webrtc_);
    g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    g_signal_connect(webrtc_, "on-data-channel",
                     G_CALLBACK(+[](GstElement*, GstWebRTCDataChannel* channel, gpointer self) {
                         static_cast<RawChannelPeer*>(self)->Adopt(channel);
                     }),
                     this);
    g_signal_connect(webrtc_, "notify::ice-gathering-state",
                     G_CALLBACK(+[](GstElement*, GParamSpec*, gpointer self) {
                         auto* peer = static_cast<RawChannelPeer*>(self);
                         // The lock guards no data here. It makes sure the waiter has either not
                         // yet tested the state or is already asleep, so the notification cannot
                         // fall between its test and its sleep and be lost.
                         const std::lock_guard lock(peer->mutex_);
                         peer->gathered_.notify_all();
                     }),
                     this);
    gst_element_set_state(pipeline_, GST_STATE_READY);
}

RawChannelPeer::~RawChannelPeer()
{
    // Stopping the pipeline comes first, then the handlers are disconnected, because they hold raw
    // pointers to the Channel objects that are freed with the list after this body.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    for (const auto& channel : channels_) {
        g_signal_handlers_disconnect_by_data(channel->Object, channel.get());
        g_object_unref(channel->Object);
    }
    gst_object_unref(pipeline_);
}

void RawChannelPeer::Adopt(GstWebRTCDataChannel* object)
{
    gchar* label = nullptr;
    g_object_get(object, "label", &label, nullptr);
    auto channel = std::make_unique<Channel>();
    channel->Peer = this;
    channel->Label = label ? label : "";
    // The list holds its own reference, released in the destructor; the caller's reference is left
    // alone.
    channel->Object = GST_WEBRTC_DATA_CHANNEL(g_object_ref(object));
    channel->Echo = echoed_.count(channel->Label) > 0;
    g_free(label);
    // The raw pointer stays good when the unique_ptr moves into the list, since the Channel itself
    // keeps its heap address.
    g_signal_connect(object, "on-message-data", G_CALLBACK(OnData), channel.get());
    const std::lock_guard lock(mutex_);
    channels_.push_back(std::move(channel));
}

void RawChannelPeer::OnData(GstWebRTCDataChannel* object, GBytes* bytes, gpointer context)
{
    const auto* channel = static_cast<const Channel*>(context);
    gsize size = 0;
    const auto* data = bytes ? static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size)) : nullptr;
    // Bytes are counted before the echo and the handler run. An empty message adds 0 and is not
    // echoed, but still reaches the handler, with a null pointer if it came without bytes.
    channel->Peer->receivedBytes_ += static_cast<std::int64_t>(size);
    if (channel->Echo && size > 0)
        gst_webrtc_data_channel_send_data_full(object, bytes, nullptr);
    if (channel->Peer->handler_)
        channel->Peer->handler_(channel->Label, data, size);
}

std::string RawChannelPeer::LocalAfterGathering()
{
    {
        std::unique_lock lock(mutex_);
        // The predicate reads the state itself, so gathering that finished before this call
        // returns at once. The wait ends after ten seconds in any case, and the description is
        // then read as it stands.
        gathered_.wait_for(lock, std::chrono::seconds(10), [&] {
            GstWebRTCICEGatheringState state{};
            g_object_get(webrtc_, "ice-gathering-state", &state, nullptr);
            return state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
        });
    }
    GstWebRTCSessionDescription* local = nullptr;
    // Read back from webrtcbin, because the description passed to set-local-description was made
    // before gathering and lacks the candidates found since.
    g_object_get(webrtc_, "local-description", &local, nullptr);
    gchar* text = gst_sdp_message_as_text(local->sdp);
    std::string result = text;
    g_free(text);
    gst_webrtc_session_description_free(local);
    return result;
}

std::string RawChannelPeer::Offer(const std::vector<std::string>& labels)
{
    // The channels must exist before create-offer, so that the offer contains a data section for
    // them.
    for (const std::string& label : labels) {
        GstWebRTCDataChannel* channel = nullptr;
        g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), nullptr, &channel);
        if (!channel)
            throw std::runtime_error("webrtcbin made no data channel");
        Adopt(channel);
        // The action signal returned a reference of its own, and Adopt has taken another for the
        // list.
        g_object_unref(channel);
    }
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    GstWebRTCSessionDescription* offer = Described(Wait(webrtc_, "create-offer", nullptr), "offer");
    AnnounceMessageSize(offer);
    gst_promise_unref(Wait(webrtc_, "set-local-description", offer));
    gst_webrtc_session_description_free(offer);
    return LocalAfterGathering();
}

void RawChannelPeer::ApplyAnswer(const std::string& text)
{
    GstWebRTCSessionDescription* answer = Parsed(GST_WEBRTC_SDP_TYPE_ANSWER, text);
    gst_promise_unref(Wait(webrtc_, "set-remote-description", answer));
    gst_webrtc_session_description_free(answer);
}

std::string RawChannelPeer::Answer(const std::string& text)
{
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    GstWebRTCSessionDescription* offer = Parsed(GST_WEBRTC_SDP_TYPE_OFFER, text);
    // The remote offer has to be set first, as create-answer builds its reply from it.
    gst_promise_unref(Wait(webrtc_, "set-remote-description", offer));
    gst_webrtc_session_description_free(offer);
    GstWebRTCSessionDescription* answer = Described(Wait(webrtc_, "create-answer", nullptr), "answer");
    AnnounceMessageSize(answer);
    gst_promise_unref(Wait(webrtc_, "set-local-description", answer));
    gst_webrtc_session_description_free(answer);
    return LocalAfterGathering();
}

// Returns a borrowed pointer, which stays valid after the lock is released because entries leave
// the list only with the peer. With duplicate labels the first one adopted is found.
GstWebRTCDataChannel* RawChannelPeer::Find(const std::string& label) const
{
    const std::lock_guard lock(mutex_);
    for (const auto& channel : channels_)
        if (channel->Label == label)
            return channel->Object;
    return nullptr;
}

bool RawChannelPeer::IsOpen(const std::string& label) const
{
    GstWebRTCDataChannel* channel = Find(label);
    if (!channel)
        return false;
    GstWebRTCDataChannelState state{};
    g_object_get(channel, "ready-state", &state, nullptr);
    return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
}

bool RawChannelPeer::Send(const std::string& label, const void* data, std::size_t size)
{
    GstWebRTCDataChannel* channel = Find(label);
    if (!channel)
        return false;
    // g_bytes_new copies the data, so the caller may reuse its buffer as soon as this returns.
    GBytes* bytes = g_bytes_new(data, size);
    GError* error = nullptr;
    const gboolean sent = gst_webrtc_data_channel_send_data_full(channel, bytes, &error);
    g_bytes_unref(bytes);
    if (error)
        g_error_free(error);
    return sent != FALSE;
}

std::uint64_t RawChannelPeer::Buffered(const std::string& label) const
{
    GstWebRTCDataChannel* channel = Find(label);
    // An unknown label gives 0, the same figure as a channel with nothing queued.
    guint64 amount = 0;
    if (channel)
        g_object_get(channel, "buffered-amount", &amount, nullptr);
    return amount;
}

} // namespace Kestova::Bench
