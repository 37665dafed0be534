#include "RawWebrtcAgent.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <cstring>
#include <stdexcept>

namespace Kestova::Testing::Rtc {

using namespace std::chrono_literals;

namespace {

GstPromise* Wait(GstElement* webrtc, const char* action, gpointer argument)
{
    GstPromise* promise = gst_promise_new();
    if (argument)
        g_signal_emit_by_name(webrtc, action, argument, promise);
    else
        g_signal_emit_by_name(webrtc, action, nullptr, promise);
    gst_promise_wait(promise);
    return promise;
}

using Context = std::pair<RawWebrtcAgent*, int>;
constexpr std::uint32_t RtpSsrc = 0x4B535452; // the test's own RTP

} // namespace

std::string RawWebrtcAgent::Slices(const std::uint8_t* data, std::size_t size)
{
    std::string slices;
    std::vector<std::pair<std::size_t, std::size_t>> nals; // start, header offset
    for (std::size_t i = 0; i + 3 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            nals.emplace_back(i + 3, 0);
            i += 2;
        }
    }
    for (std::size_t n = 0; n < nals.size(); ++n) {
        const std::size_t begin = nals[n].first;
        std::size_t end = n + 1 < nals.size() ? nals[n + 1].first - 3 : size;
        while (end > begin && data[end - 1] == 0 && n + 1 < nals.size())
            --end; // the zero of a four-byte start code
        const int type = data[begin] & 0x1F;
        if (type == 1 || type == 5)
            slices.append(reinterpret_cast<const char*>(data + begin), end - begin);
    }
    return slices;
}

RawWebrtcAgent::RawWebrtcAgent(RawAgentOptions options) : options_(std::move(options))
{
    gst_init(nullptr, nullptr);
    pipeline_ = gst_pipeline_new("agent");
    webrtc_ = gst_element_factory_make("webrtcbin", "agent-webrtc");
    gst_bin_add(GST_BIN(pipeline_), webrtc_);
    g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    if (!options_.turnServer.empty()) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc_, "add-turn-server", options_.turnServer.c_str(), &added);
        if (!added)
            throw std::runtime_error("webrtcbin took no TURN server");
    }
    g_signal_connect(webrtc_, "on-data-channel", G_CALLBACK(OnDataChannel), this);
    g_signal_connect(webrtc_, "pad-added", G_CALLBACK(OnPadAdded), this);
    g_signal_connect(webrtc_, "notify::ice-gathering-state",
                     G_CALLBACK(+[](GstElement*, GParamSpec*, gpointer self) {
                         auto* agent = static_cast<RawWebrtcAgent*>(self);
                         std::lock_guard lock(agent->mutex_);
                         agent->gathered_.notify_all();
                     }),
                     this);
    // Every RTP session the agent makes: count the NACKs that reach it.
    g_signal_connect(
        pipeline_, "deep-element-added",
        G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer self) {
            auto* factory = gst_element_get_factory(element);
            if (!factory || std::strcmp(GST_OBJECT_NAME(factory), "rtpsession") != 0)
                return;
            GObject* session = nullptr;
            g_object_get(element, "internal-session", &session, nullptr);
            if (!session)
                return;
            g_signal_connect(
                session, "on-feedback-rtcp",
                G_CALLBACK(+[](GObject*, guint type, guint fbtype, guint, guint, GstBuffer*, gpointer agent) {
                    if (type == GST_RTCP_TYPE_RTPFB && fbtype == GST_RTCP_RTPFB_TYPE_NACK)
                        ++static_cast<RawWebrtcAgent*>(agent)->nacks_;
                }),
                self);
            g_object_unref(session);
        }),
        this);
    for (int pt : options_.videoPayloadTypes)
        AddVideoSender(pt);
    if (options_.soundPayloadType)
        AddSoundSender(*options_.soundPayloadType);
    if (options_.rtpPayloadType)
        AddRtpSender(*options_.rtpPayloadType);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

RawWebrtcAgent::~RawWebrtcAgent()
{
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    for (auto& [label, channel] : channels_)
        g_object_unref(channel);
    for (auto& [pt, pad] : receivingPads_)
        gst_object_unref(pad);
    gst_object_unref(pipeline_);
}

void RawWebrtcAgent::AddVideoSender(int pt)
{
    const std::string description =
        "videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,framerate=30/1 ! "
        "openh264enc "
        "gop-size=30 slice-mode=1 num-slices=" +
        std::to_string(options_.slices) + " ! rtph264pay name=pay" + std::to_string(pt) +
        " pt=" + std::to_string(pt) +
        " config-interval=-1 aggregate-mode=zero-latency ! capsfilter caps=\"application/x-rtp,media=video,"
        "encoding-name=H264,payload=" +
        std::to_string(pt) + ",clock-rate=90000,rtcp-fb-nack-pli=(boolean)true\"";
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (!bin)
        throw std::runtime_error(error ? error->message : "video sender");
    gst_bin_add(GST_BIN(pipeline_), bin);
    gst_element_link(bin, webrtc_);

    auto context = std::make_unique<Context>(this, pt);
    GstElement* pay = gst_bin_get_by_name(GST_BIN(bin), ("pay" + std::to_string(pt)).c_str());
    GstPad* sink = gst_element_get_static_pad(pay, "sink");
    gst_pad_add_probe(
        sink, GST_PAD_PROBE_TYPE_BUFFER,
        +[](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* c = static_cast<Context*>(data);
            GstMapInfo map;
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                std::lock_guard lock(c->first->mutex_);
                c->first->pendingUnit_[c->second] = Slices(map.data, map.size);
                gst_buffer_unmap(buffer, &map);
            }
            return GST_PAD_PROBE_OK;
        },
        context.get(), nullptr);
    gst_object_unref(sink);
    GstPad* src = gst_element_get_static_pad(pay, "src");
    gst_pad_add_probe(
        src, GST_PAD_PROBE_TYPE_BUFFER,
        +[](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* c = static_cast<Context*>(data);
            GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            auto* agent = c->first;
            std::lock_guard lock(agent->mutex_);
            if (gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
                const auto ts = gst_rtp_buffer_get_timestamp(&rtp);
                gst_rtp_buffer_unmap(&rtp);
                auto pending = agent->pendingUnit_.find(c->second);
                if (pending != agent->pendingUnit_.end()) {
                    agent->sent_[c->second][ts] += pending->second;
                    agent->pendingUnit_.erase(pending);
                }
            }
            const int n = ++agent->packetCount_[c->second];
            if (agent->options_.dropEveryNthVideoPacket > 0 && n > 60 &&
                n % agent->options_.dropEveryNthVideoPacket == 0)
                return GST_PAD_PROBE_DROP;
            return GST_PAD_PROBE_OK;
        },
        context.get(), nullptr);
    CountKeyFrameRequests(src, pt);
    gst_object_unref(src);
    gst_object_unref(pay);
    contexts_.push_back(std::move(context));
}

void RawWebrtcAgent::CountKeyFrameRequests(GstPad* pad, int pt)
{
    auto context = std::make_unique<Context>(this, pt);
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        +[](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* c = static_cast<Context*>(data);
            const GstStructure* s = gst_event_get_structure(GST_PAD_PROBE_INFO_EVENT(info));
            if (s && gst_structure_has_name(s, "GstForceKeyUnit")) {
                std::lock_guard lock(c->first->mutex_);
                ++c->first->keyFrameRequests_[c->second];
            }
            return GST_PAD_PROBE_OK;
        },
        context.get(), nullptr);
    contexts_.push_back(std::move(context));
}

void RawWebrtcAgent::AddRtpSender(int pt)
{
    rtpSource_ = gst_element_factory_make("appsrc", nullptr);
    const std::string caps =
        "application/x-rtp,media=video,encoding-name=H264,payload=" + std::to_string(pt) +
        ",clock-rate=90000,packetization-mode=(string)1,rtcp-fb-nack-pli=(boolean)true,ssrc=(uint)" +
        std::to_string(RtpSsrc); // announced in the answer, so that a PLI naming it is taken
    GstCaps* parsed = gst_caps_from_string(caps.c_str());
    // Blocks the test's writes while 4 MiB wait, so that they go at the pace of the connection.
    g_object_set(rtpSource_, "caps", parsed, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
                 "block", TRUE, "max-bytes", guint64{4} << 20, nullptr);
    gst_caps_unref(parsed);
    gst_bin_add(GST_BIN(pipeline_), rtpSource_);
    gst_element_link(rtpSource_, webrtc_);
    GstPad* src = gst_element_get_static_pad(rtpSource_, "src");
    CountKeyFrameRequests(src, pt);
    gst_object_unref(src);
}

bool RawWebrtcAgent::SendRtp(std::uint32_t timestamp, bool marker, const std::string& payload)
{
    if (!rtpSource_)
        return false;
    GstBuffer* buffer = gst_rtp_buffer_new_allocate(static_cast<guint>(payload.size()), 0, 0);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp)) {
        gst_buffer_unref(buffer);
        return false;
    }
    gst_rtp_buffer_set_payload_type(&rtp, static_cast<guint8>(*options_.rtpPayloadType));
    gst_rtp_buffer_set_seq(&rtp, rtpSequence_++);
    gst_rtp_buffer_set_timestamp(&rtp, timestamp);
    gst_rtp_buffer_set_marker(&rtp, marker);
    gst_rtp_buffer_set_ssrc(&rtp, RtpSsrc);
    std::memcpy(gst_rtp_buffer_get_payload(&rtp), payload.data(), payload.size());
    gst_rtp_buffer_unmap(&rtp);
    return gst_app_src_push_buffer(GST_APP_SRC(rtpSource_), buffer) == GST_FLOW_OK;
}

void RawWebrtcAgent::AddSoundSender(int pt)
{
    const std::string description =
        "audiotestsrc is-live=true wave=sine ! audioconvert ! audioresample ! audio/x-raw,channels=2 ! "
        "opusenc ! "
        "rtpopuspay pt=" +
        std::to_string(pt) +
        " ! capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,payload=" +
        std::to_string(pt) + ",clock-rate=48000,encoding-params=(string)2\"";
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (!bin)
        throw std::runtime_error(error ? error->message : "sound sender");
    gst_bin_add(GST_BIN(pipeline_), bin);
    gst_element_link(bin, webrtc_);
}

std::string RawWebrtcAgent::Answer(const std::string& offer)
{
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new_from_text(offer.c_str(), &sdp);
    auto* remote = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
    gst_promise_unref(Wait(webrtc_, "set-remote-description", remote));
    gst_webrtc_session_description_free(remote);

    // Ask for retransmissions and answer them, as a browser-class sender does.
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(webrtc_, "get-transceivers", &transceivers);
    for (guint i = 0; transceivers && i < transceivers->len; ++i)
        g_object_set(g_array_index(transceivers, GObject*, i), "do-nack", options_.retransmit, nullptr);
    if (transceivers)
        g_array_unref(transceivers);

    GstPromise* created = Wait(webrtc_, "create-answer", nullptr);
    GstWebRTCSessionDescription* answer = nullptr;
    gst_structure_get(gst_promise_get_reply(created), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer,
                      nullptr);
    gst_promise_unref(created);
    if (!answer)
        throw std::runtime_error("webrtcbin made no answer");
    for (guint i = 0; i < gst_sdp_message_medias_len(answer->sdp); ++i) {
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(answer->sdp, i));
        if (options_.maxMessageSize && std::strcmp(gst_sdp_media_get_media(media), "application") == 0)
            gst_sdp_media_add_attribute(media, "max-message-size",
                                        std::to_string(*options_.maxMessageSize).c_str());
    }
    gst_promise_unref(Wait(webrtc_, "set-local-description", answer));
    gst_webrtc_session_description_free(answer);

    {
        std::unique_lock lock(mutex_);
        // The remote side's own bound, not the console's: generous, as on a loaded machine gathering on
        // loopback can take seconds; the wait ends as soon as gathering completes.
        gathered_.wait_for(lock, 30s, [&] {
            GstWebRTCICEGatheringState state;
            g_object_get(webrtc_, "ice-gathering-state", &state, nullptr);
            return state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
        });
    }
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(webrtc_, "local-description", &local, nullptr);
    gchar* text = gst_sdp_message_as_text(local->sdp);
    std::string result = text;
    g_free(text);
    gst_webrtc_session_description_free(local);
    return result;
}

void RawWebrtcAgent::OnDataChannel(GstElement*, GObject* channel, gpointer self)
{
    auto* agent = static_cast<RawWebrtcAgent*>(self);
    gchar* label = nullptr;
    gboolean ordered = TRUE;
    gint maxRetransmits = -1;
    g_object_get(channel, "label", &label, "ordered", &ordered, "max-retransmits", &maxRetransmits, nullptr);
    {
        std::lock_guard lock(agent->mutex_);
        agent->channelInfo_[label] = {ordered != FALSE, maxRetransmits};
        agent->channels_[label] = G_OBJECT(g_object_ref(channel));
    }
    g_free(label);
    g_signal_connect(channel, "on-message-data", G_CALLBACK(OnMessageData), self);
    g_signal_connect(channel, "on-message-string", G_CALLBACK(OnMessageString), self);
}

void RawWebrtcAgent::OnMessageData(GObject* channel, GBytes* bytes, gpointer self)
{
    gsize size = 0;
    const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    static_cast<RawWebrtcAgent*>(self)->Record(channel, std::string(data ? data : "", size), false);
}

void RawWebrtcAgent::OnMessageString(GObject* channel, const gchar* text, gpointer self)
{
    static_cast<RawWebrtcAgent*>(self)->Record(channel, text ? text : "", true);
}

void RawWebrtcAgent::Record(GObject* channel, std::string data, bool text)
{
    receivedBytes_ += static_cast<std::int64_t>(data.size());
    if (options_.keepMessages) {
        gchar* label = nullptr;
        g_object_get(channel, "label", &label, nullptr);
        {
            std::lock_guard lock(mutex_);
            messages_.push_back({label, data, text});
        }
        g_free(label);
    }
    if (options_.echo && !data.empty()) {
        GBytes* bytes = g_bytes_new(data.data(), data.size());
        gst_webrtc_data_channel_send_data_full(GST_WEBRTC_DATA_CHANNEL(channel), bytes, nullptr);
        g_bytes_unref(bytes);
    }
}

void RawWebrtcAgent::OnPadAdded(GstElement*, GstPad* pad, gpointer self)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    auto* agent = static_cast<RawWebrtcAgent*>(self);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    int pt = -1;
    if (caps) {
        gst_structure_get_int(gst_caps_get_structure(caps, 0), "payload", &pt);
        gst_caps_unref(caps);
    }
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    auto context = std::make_unique<Context>(agent, pt);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = +[](GstAppSink* appsink, gpointer data) {
        auto* c = static_cast<Context*>(data);
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (sample && gst_rtp_buffer_map(gst_sample_get_buffer(sample), GST_MAP_READ, &rtp)) {
            const auto ts = gst_rtp_buffer_get_timestamp(&rtp);
            gst_rtp_buffer_unmap(&rtp);
            std::lock_guard lock(c->first->mutex_);
            auto& list = c->first->received_[c->second];
            if (list.empty() || list.back() != ts)
                list.push_back(ts);
        }
        if (sample)
            gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, context.get(), nullptr);
    {
        std::lock_guard lock(agent->mutex_);
        agent->contexts_.push_back(std::move(context));
        agent->receivingPads_[pt] = GST_PAD(gst_object_ref(pad));
    }
    gst_bin_add(GST_BIN(agent->pipeline_), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* input = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, input);
    gst_object_unref(input);
}

std::vector<RawWebrtcAgent::Message> RawWebrtcAgent::Messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

std::map<std::string, RawWebrtcAgent::ChannelInfo> RawWebrtcAgent::Channels() const
{
    std::lock_guard lock(mutex_);
    return channelInfo_;
}

bool RawWebrtcAgent::Send(const std::string& label, const std::string& data)
{
    GObject* channel = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(label);
        if (it == channels_.end())
            return false;
        channel = it->second;
    }
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    const gboolean sent =
        gst_webrtc_data_channel_send_data_full(GST_WEBRTC_DATA_CHANNEL(channel), bytes, nullptr);
    g_bytes_unref(bytes);
    return sent;
}

std::map<std::uint32_t, std::string> RawWebrtcAgent::SentSlices(int pt) const
{
    std::lock_guard lock(mutex_);
    auto it = sent_.find(pt);
    return it == sent_.end() ? std::map<std::uint32_t, std::string>{} : it->second;
}

std::vector<std::uint32_t> RawWebrtcAgent::ReceivedTimestamps(int pt) const
{
    std::lock_guard lock(mutex_);
    auto it = received_.find(pt);
    return it == received_.end() ? std::vector<std::uint32_t>{} : it->second;
}

int RawWebrtcAgent::KeyFrameRequests(int pt) const
{
    std::lock_guard lock(mutex_);
    auto it = keyFrameRequests_.find(pt);
    return it == keyFrameRequests_.end() ? 0 : it->second;
}

int RawWebrtcAgent::RetransmissionRequests() const
{
    int total = 0;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(webrtc_));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        auto* factory = gst_element_get_factory(element);
        if (factory && std::strcmp(GST_OBJECT_NAME(factory), "rtprtxsend") == 0) {
            guint requests = 0;
            g_object_get(element, "num-rtx-requests", &requests, nullptr);
            total += static_cast<int>(requests);
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return total;
}

bool RawWebrtcAgent::RequestKeyFrame(int pt)
{
    GstPad* pad = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = receivingPads_.find(pt);
        if (it == receivingPads_.end())
            return false;
        pad = GST_PAD(gst_object_ref(it->second));
    }
    GstStructure* s =
        gst_structure_new("GstForceKeyUnit", "running-time", GST_TYPE_CLOCK_TIME, GST_CLOCK_TIME_NONE,
                          "all-headers", G_TYPE_BOOLEAN, FALSE, "count", G_TYPE_UINT, 0u, nullptr);
    const gboolean sent = gst_pad_send_event(pad, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, s));
    gst_object_unref(pad);
    return sent;
}

std::string RawWebrtcAgent::ConnectionState() const
{
    GstWebRTCPeerConnectionState state;
    g_object_get(webrtc_, "connection-state", &state, nullptr);
    static const char* names[] = {"new", "connecting", "connected", "disconnected", "failed", "closed"};
    return state >= 0 && state <= 5 ? names[state] : "?";
}

} // namespace Kestova::Testing::Rtc
