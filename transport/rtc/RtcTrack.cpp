/*
 * Ties each media track to webrtcbin: it turns encoded frames into RTP on the way out and RTP back
 * into frames on the way in. A sending track gets a branch of appsrc, payloader and capsfilter
 * when it is added, and Send pushes frames into it, stamped so that the payloader writes the
 * wanted RTP timestamp. A receiving track starts as a bare transceiver; once webrtcbin exposes the
 * pad, an appsink feeds its packets through the depacketizer to the frame sink. Tracks must
 * therefore be added before their pads appear, and the packetizer set before the first frame is
 * sent. Key-frame requests run against the media: caught at the appsrc when sending, sent into
 * webrtcbin's pad when receiving.
 */
#include "RtcLoop.h"
#include "RtcSignals.h"

#include "core/Trace.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <sstream>

namespace Tarnivex::Transport::Native {

namespace {

constexpr const char* TransportCcUri =
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
// Structure name of the event in both directions: UpstreamEvent looks for it and RequestKeyFrame
// builds it.
constexpr const char* ForceKeyUnit = "GstForceKeyUnit";

bool IsVideo(RtcCodec codec)
{
    return codec == RtcCodec::H264;
}

// Returns -1 when the caps carry no payload type. AddTrack accepts 0 to 127 only, so -1 matches no
// track and the pad ends in a fakesink.
int CapsPayloadType(GstPad* pad)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // A pad has no current caps until its caps event has passed; the query then tells what it
    // could carry. ANY and empty caps both have size 0, hence the size test before the first
    // structure is read.
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    int payload = -1;
    if (caps && gst_caps_get_size(caps) > 0)
        gst_structure_get_int(gst_caps_get_structure(caps, 0), "payload", &payload);
    if (caps)
        gst_caps_unref(caps);
    return payload;
}

// The new element carries a floating reference, which the bin takes over when the element is
// added; until then a caller that gives up must unref it. Null when the plugin is not installed.
GstElement* Make(const char* factory)
{
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element)
        Core::Trace(
            QStringLiteral("WebRTC : l'élément %1 est introuvable.").arg(QString::fromLatin1(factory)));
    return element;
}

RtcError TrackFailed(const char* what)
{
    return RtcError(RtcError::Kind::Failure, std::string("WebRTC : ") + what + " a échoué.");
}

RtcError TrackRefused(const char* what)
{
    return RtcError(RtcError::Kind::Invalid, std::string("WebRTC : ") + what + " refusé.");
}

} // namespace

// The caller owns the returned caps and must unref them.
GstCaps* TrackCaps(const RtcTrackOptions& init)
{
    const bool video = IsVideo(init.codec);
    GstStructure* s =
        gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, video ? "video" : "audio",
                          "encoding-name", G_TYPE_STRING, video ? "H264" : "OPUS", "payload", G_TYPE_INT,
                          init.payloadType, "clock-rate", G_TYPE_INT, video ? 90000 : 48000, nullptr);
    if (!video) // webrtcbin writes "OPUS/48000" without it, and peers then refuse the codec
        gst_structure_set(s, "encoding-params", G_TYPE_STRING, "2", nullptr);
    // Each "name=value" item becomes a string field: "a=1;b=xy==" gives a="1" and b="xy==", since
    // only the first equals sign splits. Items with no equals sign, or with nothing before it, are
    // skipped, and an empty profile adds no field.
    std::stringstream profile(init.profile);
    for (std::string item; std::getline(profile, item, ';');) {
        const auto equals = item.find('=');
        if (equals != std::string::npos && equals > 0)
            gst_structure_set(s, item.substr(0, equals).c_str(), G_TYPE_STRING,
                              item.substr(equals + 1).c_str(), nullptr);
    }
    if (video)
        gst_structure_set(s, "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, "rtcp-fb-ccm-fir", G_TYPE_BOOLEAN,
                          TRUE, nullptr);
    // Without transport-wide congestion control a browser-class sender keeps its video near 300 kbit/s.
    gst_structure_set(s, "rtcp-fb-transport-cc", G_TYPE_BOOLEAN, TRUE, "extmap-1", G_TYPE_STRING,
                      TransportCcUri, nullptr);
    if (!init.mid.empty())
        gst_structure_set(s, "a-mid", G_TYPE_STRING, init.mid.c_str(), nullptr);
    GstCaps* caps = gst_caps_new_empty();
    // The caps take ownership of the structure, so it is not freed here.
    gst_caps_append_structure(caps, s);
    return caps;
}

// A key-frame request from the remote side (PLI or FIR) reaches the sending branch as an upstream event.
GstPadProbeReturn RtcSignals::UpstreamEvent(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    // The probe sees every upstream event on the pad, and custom ones serve other purposes too, so
    // both type and name are checked. Each path returns OK, so the event still travels on.
    if (GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_UPSTREAM)
        return GST_PAD_PROBE_OK;
    const GstStructure* s = gst_event_get_structure(event);
    if (!s || !gst_structure_has_name(s, ForceKeyUnit))
        return GST_PAD_PROBE_OK;
    // Passes a copy of the weak reference, because the probe keeps its own until it is removed.
    // The sink runs later on the loop, not on the thread that delivered the event.
    PostSink(*static_cast<std::weak_ptr<RtcTrack>*>(data), &RtcTrack::onKeyFrameRequest_);
    return GST_PAD_PROBE_OK;
}

// Runs on the appsink's streaming thread, once per packet. A packet that can't be mapped, or whose
// track is gone, is dropped with OK: an error return would stop the flow on this branch.
GstFlowReturn RtcSignals::Sample(GstElement* sink, gpointer data)
{
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_OK;
    // This strong reference must last through Push, because the depacketizer's callbacks hold a
    // bare pointer to the track.
    auto track = LockData<RtcTrack>(data);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (track && buffer && gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
        RtpPacketView packet;
        // The payload points into the mapped buffer without a copy, so the unmap has to come after
        // Push.
        packet.payload = {static_cast<const std::uint8_t*>(gst_rtp_buffer_get_payload(&rtp)),
                          gst_rtp_buffer_get_payload_len(&rtp)};
        packet.marker = gst_rtp_buffer_get_marker(&rtp);
        packet.timestamp = gst_rtp_buffer_get_timestamp(&rtp);
        packet.sequence = gst_rtp_buffer_get_seq(&rtp);
        RtcCounters::Count(&RtcCounters::packets);
        RtcCounters::Count(&RtcCounters::packetLocks); // the track's own depacketizer lock
        std::lock_guard lock(track->receiving_);
        std::visit(
            [&](auto& depacketizer) {
                // A track that doesn't receive holds std::monostate, which has no Push; the
                // compile-time test lets the visitor accept it and do nothing.
                if constexpr (!std::is_same_v<std::decay_t<decltype(depacketizer)>, std::monostate>)
                    depacketizer.Push(packet);
            },
            track->depacketizer_);
        gst_rtp_buffer_unmap(&rtp);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// Sets the usual RTP clock for the codec, which SetPacketizer may replace later. Only a receiving
// track gets a depacketizer.
RtcTrack::RtcTrack(Private, std::weak_ptr<RtcPeerConnection> connection, const RtcTrackOptions& options)
    : connection_(std::move(connection)), direction_(options.direction), codec_(options.codec),
      payloadType_(options.payloadType), clockRate_(IsVideo(options.codec) ? 90000 : 48000)
{
    if (direction_ != RtcDirection::RecvOnly)
        return;
    // The depacketizer lives as long as the track, so its sinks may hold the track itself.
    if (IsVideo(codec_))
        depacketizer_.emplace<H264Depacketizer>(
            [this](QByteArray&& frame, std::uint32_t timestamp, bool key) {
                Deliver(std::move(frame), timestamp, key);
            },
            [this] {
                // The unit is lost: the picture that follows needs a key frame.
                Core::Trace(QStringLiteral("WebRTC : unité d'accès de plus de %1 octets écartée sur la piste "
                                           "%2 ; une image clé est demandée.")
                                .arg(H264Depacketizer::MaxUnitBytes)
                                .arg(payloadType_));
                // Takes padLock_ and not receiving_, so it can be called while Sample holds
                // receiving_ around Push.
                RequestKeyFrame();
            });
    else
        depacketizer_.emplace<OpusDepacketizer>(
            [this](QByteArray&& frame, std::uint32_t timestamp, bool key) {
                Deliver(std::move(frame), timestamp, key);
            });
}

// Both references belong to the track: the pad's from Receive, the transceiver's from Build. The
// source and payloader are owned by the pipeline's bin and are not released here.
RtcTrack::~RtcTrack()
{
    if (sourcePad_)
        gst_object_unref(sourcePad_);
    if (transceiver_)
        gst_object_unref(transceiver_);
}

bool RtcTrack::IsOpen() const
{
    auto connection = connection_.lock();
    return connection && connection->IsConnected();
}

// Passes a finished frame to the sink through the connection's gate, so nothing is delivered once
// the connection is closed. The local shared_ptr keeps the connection alive during the call. The
// counters go up even when no sink is set.
void RtcTrack::Deliver(QByteArray&& frame, std::uint32_t timestamp, bool key)
{
    auto connection = connection_.lock();
    if (!connection)
        return;
    RtcCounters::Count(&RtcCounters::units);
    RtcCounters::Count(&RtcCounters::unitLocks); // the connection's gate
    connection->Invoke([&] {
        if (onFrame_)
            onFrame_(std::move(frame), RtcFrameInfo{timestamp, key});
    });
}

// The track joins the list last, so a Build that throws leaves no entry for OnPadAdded to find.
std::shared_ptr<RtcTrack> RtcPeerConnection::AddTrack(const RtcTrackOptions& options)
{
    if (closed_ || !webrtc_)
        throw TrackRefused("la piste");
    // An RTP payload type is a 7-bit field, hence the limit of 127.
    if ((options.direction != RtcDirection::SendOnly && options.direction != RtcDirection::RecvOnly) ||
        (options.codec != RtcCodec::H264 && options.codec != RtcCodec::Opus) || options.payloadType < 0 ||
        options.payloadType > 127)
        throw TrackRefused("la description de la piste");
    auto track = std::make_shared<RtcTrack>(RtcTrack::Private{}, weak_from_this(), options);
    track->Build(*this, options);
    // Only a sending track has a source. The probe sits at the head of the branch, where a request
    // from webrtcbin arrives after passing the capsfilter and payloader. Its weak reference is
    // freed when the probe goes.
    if (track->source_) {
        GstPad* pad = gst_element_get_static_pad(track->source_, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &RtcSignals::UpstreamEvent, WeakData(track),
                          &FreeWeakNotify<RtcTrack>);
        gst_object_unref(pad);
    }
    std::lock_guard lock(members_);
    tracks_.push_back(track);
    return track;
}

// Creates the track's GStreamer side, or throws RtcError. The caps from TrackCaps are owned here
// and must be released on each way out. A receiving track stops after its transceiver, since its
// pad comes later through OnPadAdded.
void RtcTrack::Build(RtcPeerConnection& pc, const RtcTrackOptions& init)
{
    const bool video = IsVideo(init.codec);
    GstCaps* caps = TrackCaps(init);
    if (init.direction == RtcDirection::RecvOnly) {
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_signal_emit_by_name(pc.webrtc_, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                              caps, &transceiver);
        gst_caps_unref(caps);
        if (!transceiver)
            throw TrackFailed("l'ajout de la piste");
        g_object_set(transceiver, "do-nack", video ? TRUE : FALSE, nullptr);
        transceiver_ = transceiver;
        return;
    }
    GstElement* source = Make("appsrc");
    GstElement* payloader = Make(video ? "rtph264pay" : "rtpopuspay");
    GstElement* filter = Make("capsfilter");
    if (!source || !payloader || !filter) {
        // The elements are not in the bin yet, so nobody else would free them. Past
        // gst_bin_add_many the pipeline owns them, and later failures leave them alone.
        for (auto* e : {source, payloader, filter})
            if (e)
                gst_object_unref(e);
        gst_caps_unref(caps);
        throw TrackFailed("l'ajout de la piste");
    }
    // What Send must be given: H.264 as a byte stream with one whole access unit per buffer, or 48
    // kHz stereo Opus packets.
    GstCaps* input =
        gst_caps_from_string(video ? "video/"
                                     "x-h264,stream-format=byte-stream,alignment=au,profile=constrained-"
                                     "baseline,level=(string)3.1"
                                   : "audio/x-opus,rate=48000,channels=2,channel-mapping-family=0");
    // Send sets the timestamps itself, so appsrc must not stamp buffers on arrival, and its format
    // must be time for the PTS to be understood.
    g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE, "caps", input,
                 nullptr);
    gst_caps_unref(input);
    g_object_set(payloader, "pt", static_cast<guint>(init.payloadType), nullptr);
    if (video) {
        // -1 repeats the SPS and PPS with every IDR frame, so that a receiver can start or recover
        // at any key frame.
        g_object_set(payloader, "config-interval", -1, nullptr);
        gst_util_set_object_arg(G_OBJECT(payloader), "aggregate-mode", "zero-latency");
    }
    // The payloader makes the format parameters itself: the branch only pins the payload type; the
    // transceiver's preferences carry the full description into the offer.
    GstCaps* basic =
        gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, video ? "video" : "audio",
                            "encoding-name", G_TYPE_STRING, video ? "H264" : "OPUS", "payload", G_TYPE_INT,
                            init.payloadType, "clock-rate", G_TYPE_INT, video ? 90000 : 48000, nullptr);
    g_object_set(filter, "caps", basic, nullptr);
    gst_caps_unref(basic);
    gst_bin_add_many(GST_BIN(pc.pipeline_), source, payloader, filter, nullptr);
    // Requesting the pad makes webrtcbin create the transceiver, which is read back from the pad
    // below.
    GstPad* sink = gst_element_request_pad_simple(pc.webrtc_, "sink_%u");
    GstPad* filtered = gst_element_get_static_pad(filter, "src");
    const bool linked = sink && gst_element_link_many(source, payloader, filter, nullptr) &&
                        gst_pad_link(filtered, sink) == GST_PAD_LINK_OK;
    gst_object_unref(filtered);
    if (!linked) {
        if (sink)
            gst_object_unref(sink);
        gst_caps_unref(caps);
        throw TrackFailed("le branchement de la piste");
    }
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink, "transceiver", &transceiver, nullptr);
    gst_object_unref(sink);
    if (!transceiver) {
        gst_caps_unref(caps);
        throw TrackFailed("l'ajout de la piste");
    }
    // webrtcbin's retransmission sender keeps its own history of sent packets; rtpbin sends the sender
    // reports by itself.
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "do-nack",
                 video ? TRUE : FALSE, "codec-preferences", caps, nullptr);
    gst_caps_unref(caps);
    transceiver_ = transceiver;
    // Set only once everything is linked: Send and SetPacketizer take a null here to mean that the
    // track can't send.
    source_ = source;
    payloader_ = payloader;
    // Elements added to a running pipeline stay stopped until told to follow it. This comes last
    // so that no element runs in an unlinked branch.
    for (auto* e : {source, payloader, filter})
        gst_element_sync_state_with_parent(e);
}

// Gives a new webrtcbin pad somewhere to flow: the appsink of the receiving track with the same
// payload type, or a fakesink. Left unlinked, the pad would return a not-linked error upstream. If
// two receiving tracks share a payload type, the one added last gets the pad.
void RtcPeerConnection::OnPadAdded(GstPad* pad)
{
    // Under BUNDLE the pad's transceiver can name the wrong m-line: the payload type tells the tracks apart.
    const int payload = CapsPayloadType(pad);
    std::shared_ptr<RtcTrack> track;
    GstElement* pipeline = nullptr;
    {
        std::lock_guard lock(members_);
        for (auto& t : tracks_)
            if (t->direction_ == RtcDirection::RecvOnly && t->payloadType_ == payload)
                track = t;
        // Our own reference keeps the pipeline valid to the end of the method, even if the
        // connection lets go of it meanwhile.
        if (pipeline_)
            pipeline = GST_ELEMENT(gst_object_ref(pipeline_));
    }
    if (!pipeline)
        return;
    GstElement* sink = track ? Make("appsink") : Make("fakesink");
    if (!sink) {
        gst_object_unref(pipeline);
        return;
    }
    // Without sync, packets are passed on as they arrive instead of waiting for the clock; without
    // async, a sink joining a running pipeline doesn't hold its state change until a first buffer.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    if (track) {
        // Stored before the link is made, so that a loss in the very first packets can already ask
        // for a key frame.
        track->Receive(pad);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* appsink, gpointer data) {
            return RtcSignals::Sample(GST_ELEMENT(appsink), data);
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, WeakData(track),
                                   &FreeWeakNotify<RtcTrack>);
    }
    gst_bin_add(GST_BIN(pipeline), sink);
    // Started before linking: a pad that is not yet active refuses buffers.
    gst_element_sync_state_with_parent(sink);
    GstPad* input = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, input);
    gst_object_unref(input);
    gst_object_unref(pipeline);
}

// Keeps a reference for RequestKeyFrame. A later pad for the same track replaces the earlier one.
void RtcTrack::Receive(GstPad* pad)
{
    std::lock_guard lock(padLock_);
    if (sourcePad_)
        gst_object_unref(sourcePad_);
    sourcePad_ = GST_PAD(gst_object_ref(pad));
}

// Call before the first Send. The same starting timestamp goes to elapsed_, nextTimestamp_ and the
// payloader's offset; Send's arithmetic relies on all three agreeing. A zero clock rate is refused
// because Send divides by it.
void RtcTrack::SetPacketizer(const RtcPacketizerOptions& init)
{
    if (direction_ != RtcDirection::SendOnly || !payloader_ || init.clockRate == 0)
        throw TrackRefused("le paquetage de la piste");
    {
        std::lock_guard lock(sending_);
        elapsed_ = RtpElapsed(init.timestamp);
    }
    clockRate_ = init.clockRate;
    nextTimestamp_ = init.timestamp;
    // The capsfilter made in Build still pins the payload type given to AddTrack. The casts
    // matter: variadic arguments must have exactly the property's type.
    g_object_set(payloader_, "pt", static_cast<guint>(init.payloadType), "ssrc", init.ssrc,
                 "timestamp-offset", init.timestamp, "seqnum-offset", static_cast<gint>(init.sequenceNumber),
                 nullptr);
    // A fragment limit of 1200 gives an MTU of 1212. Zero or less keeps the payloader's current
    // MTU.
    if (init.maxFragmentSize > 0) // the payloader's MTU counts the 12-byte RTP header
        g_object_set(payloader_, "mtu", static_cast<guint>(init.maxFragmentSize) + 12u, nullptr);
}

// Sends one frame at the time held in nextTimestamp_. True means that appsrc accepted it, not that
// it has left. An empty frame succeeds without advancing elapsed_.
bool RtcTrack::Send(std::span<const std::uint8_t> frame)
{
    if (direction_ != RtcDirection::SendOnly || !source_)
        return false;
    if (frame.empty())
        return true; // nothing to put on the wire
    // The payloader writes offset + running time × clock rate, rounded down: the PTS is chosen so that the
    // frame goes out with exactly the RTP timestamp asked for.
    std::uint64_t elapsed = 0;
    {
        std::lock_guard lock(sending_);
        elapsed = elapsed_.Advance(nextTimestamp_.load());
    }
    // Copies the frame, so the caller may reuse its memory on return.
    GstBuffer* buffer = gst_buffer_new_memdup(frame.data(), frame.size());
    // Rounding up offsets the payloader's rounding down. 3000 ticks at 90,000 Hz are 33,333,333.3
    // ns: a PTS of 33,333,334 converts back to 3000, while 33,333,333 would give 2999.
    GST_BUFFER_PTS(buffer) =
        gst_util_uint64_scale_int_ceil(elapsed, GST_SECOND, static_cast<gint>(clockRate_));
    // Decode and presentation order are the same, as constrained baseline has no B-frames.
    GST_BUFFER_DTS(buffer) = GST_BUFFER_PTS(buffer);
    // The push takes ownership of the buffer, even when it fails.
    return gst_app_src_push_buffer(GST_APP_SRC(source_), buffer) == GST_FLOW_OK;
}

// False on a sending track or before webrtcbin has exposed the pad. True means only that the event
// was handled; the key frame itself may still not come.
bool RtcTrack::RequestKeyFrame()
{
    if (direction_ != RtcDirection::RecvOnly)
        return false;
    GstPad* pad = nullptr;
    {
        // Only the reference is taken under the lock. The event is sent outside it, so webrtcbin's
        // handling never runs with padLock_ held.
        std::lock_guard lock(padLock_);
        if (sourcePad_)
            pad = GST_PAD(gst_object_ref(sourcePad_));
    }
    if (!pad)
        return false;
    // all-headers FALSE: webrtcbin answers with a PLI (TRUE would send a FIR).
    GstStructure* s =
        gst_structure_new(ForceKeyUnit, "running-time", GST_TYPE_CLOCK_TIME, GST_CLOCK_TIME_NONE,
                          "all-headers", G_TYPE_BOOLEAN, FALSE, "count", G_TYPE_UINT, 0u, nullptr);
    // The event owns the structure and the call consumes the event, so only the pad is left to
    // release.
    const gboolean sent = gst_pad_send_event(pad, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, s));
    gst_object_unref(pad);
    return sent;
}

} // namespace Tarnivex::Transport::Native
