/*
 * Builds the GStreamer branches that carry one track's media through webrtcbin and exposes them as
 * functions keyed by an integer id. A sending track runs from rtcAddTrackEx through a packetizer
 * setup to SendOnTrack, which stamps each frame and pushes it into appsrc. A receiving track gets
 * its appsink only when OnPadAdded matches a new pad by payload type; OnSample then feeds packets
 * to the depacketizer, which hands finished units to DeliverFrame. GStreamer callbacks hold the id
 * rather than a pointer, so a track missing from the registry is simply not found. Separate locks
 * cover the timestamp state, the depacketizer and the source pad.
 */
#include "RtcEngine.h"
#include "RtcLoop.h"

#include "core/Trace.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <cstring>
#include <sstream>

namespace Tarnivex::Transport::Native {

namespace {

constexpr const char* TransportCcUri =
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
// One structure name serves both directions: OnUpstreamEvent looks for it on sending tracks and
// RequestKeyFrame sends it on receiving ones.
constexpr const char* ForceKeyUnit = "GstForceKeyUnit";

bool IsVideo(int codec)
{
    return codec == Rtc::H264;
}

// Moves the request off the thread that carried the event and onto the loop. Only the id is
// captured, so a track or connection that has gone by the time the task runs ends it quietly.
void PostPli(int trackId)
{
    RtcLoop::Instance().Post([trackId] {
        auto track = RtcRegistry::Instance().Get<RtcTrack>(trackId);
        auto pc = track ? track->pc.lock() : nullptr;
        if (!pc)
            return;
        // The lambda captures locals by reference, so this relies on Invoke finishing the call
        // before it returns.
        pc->Invoke([&] {
            if (auto cb = track->onPli.load())
                cb(trackId, track->user.load());
        });
    });
}

// A key-frame request from the remote side (PLI or FIR) reaches the sending branch as an upstream event.
GstPadProbeReturn OnUpstreamEvent(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    // Custom upstream events serve many purposes, so the structure name decides whether this one
    // is a key-frame request. The event still belongs to the probe info and is not released here.
    if (GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_UPSTREAM) {
        const GstStructure* s = gst_event_get_structure(event);
        if (s && gst_structure_has_name(s, ForceKeyUnit))
            PostPli(GPOINTER_TO_INT(data));
    }
    // The event is only observed: OK lets it travel on to appsrc.
    return GST_PAD_PROBE_OK;
}

// Handles one RTP packet for each new-sample signal, on the streaming thread. The sample is pulled
// before the track is looked up, so packets for a vanished track still leave appsink's queue
// instead of piling up there.
GstFlowReturn OnSample(GstAppSink* sink, gpointer data)
{
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    auto track = RtcRegistry::Instance().Get<RtcTrack>(GPOINTER_TO_INT(data));
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (track && buffer && gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
        RtpPacketView packet;
        // The view points into the mapped buffer and is valid only until the unmap below; a
        // depacketizer must copy whatever it keeps after Push.
        packet.payload = {static_cast<const std::uint8_t*>(gst_rtp_buffer_get_payload(&rtp)),
                          gst_rtp_buffer_get_payload_len(&rtp)};
        packet.marker = gst_rtp_buffer_get_marker(&rtp);
        packet.timestamp = gst_rtp_buffer_get_timestamp(&rtp);
        packet.sequence = gst_rtp_buffer_get_seq(&rtp);
        // The same lock guards the emplace calls that install a depacketizer, so one is never
        // replaced in the middle of a packet.
        std::lock_guard lock(track->receiving);
        std::visit(
            [&](auto& depacketizer) {
                // Until a depacketizer is set the variant holds monostate and packets are dropped.
                // The decay is needed because decltype of the parameter is a reference type, which
                // would never equal monostate.
                if constexpr (!std::is_same_v<std::decay_t<decltype(depacketizer)>, std::monostate>)
                    depacketizer.Push(packet);
            },
            track->depacketizer);
        gst_rtp_buffer_unmap(&rtp);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// The frame callback carries the size as an int.
static_assert(H264Depacketizer::MaxUnitBytes <= static_cast<std::size_t>(INT32_MAX));

// Last step of reception: finds the track again by id and calls the frame callback through the
// connection's Invoke.
void DeliverFrame(int trackId, std::vector<std::uint8_t>&& frame, std::uint32_t timestamp, bool key)
{
    auto track = RtcRegistry::Instance().Get<RtcTrack>(trackId);
    auto pc = track ? track->pc.lock() : nullptr;
    if (!pc)
        return;
    pc->Invoke([&] {
        if (auto cb = track->onFrame.load()) {
            Rtc::FrameInfo info{timestamp, key};
            // The frame bytes and info live only for the duration of this call; a callback that
            // needs them later has to copy them.
            cb(trackId, reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()), &info,
               track->user.load());
        }
    });
}

// Reads the payload type from the first caps structure, falling back to a caps query when nothing
// has been negotiated yet. The result stays -1 if no number is found, which matches no track
// because AddTrack admits only 0 to 127.
int CapsPayloadType(GstPad* pad)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    int payload = -1;
    if (caps && gst_caps_get_size(caps) > 0)
        gst_structure_get_int(gst_caps_get_structure(caps, 0), "payload", &payload);
    if (caps)
        gst_caps_unref(caps);
    return payload;
}

// Returns a floating reference, or null with a trace when the factory or its plugin is missing.
// Adding the element to a bin hands over ownership; before that, the caller must release it.
GstElement* Make(const char* factory)
{
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element)
        Core::Trace(
            QStringLiteral("WebRTC : l'élément %1 est introuvable.").arg(QString::fromLatin1(factory)));
    return element;
}

} // namespace

// Drops the two references the track owns. The source and payloader pointers are borrowed:
// AddTrack gave those elements to the pipeline's bin.
RtcTrack::~RtcTrack()
{
    if (sourcePad)
        gst_object_unref(sourcePad);
    if (transceiver)
        gst_object_unref(transceiver);
}

// Describes the track as RTP caps, from which webrtcbin writes the media section of the SDP. The
// caller owns the returned caps.
GstCaps* TrackCaps(const Rtc::TrackInit& init)
{
    const bool video = IsVideo(init.codec);
    GstStructure* s =
        gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, video ? "video" : "audio",
                          "encoding-name", G_TYPE_STRING, video ? "H264" : "OPUS", "payload", G_TYPE_INT,
                          init.payloadType, "clock-rate", G_TYPE_INT, video ? 90000 : 48000, nullptr);
    if (!video) // webrtcbin writes "OPUS/48000" without it, and peers then refuse the codec
        gst_structure_set(s, "encoding-params", G_TYPE_STRING, "2", nullptr);
    // Each "name=value" item becomes a string field:
    // "packetization-mode=1;profile-level-id=42e01f" gives two. The split is at the first '=', so
    // a value may contain others; items with no '=' or with an empty name are skipped, and spaces
    // are not trimmed.
    std::stringstream profile(init.profile ? init.profile : "");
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
    if (init.mid && *init.mid)
        gst_structure_set(s, "a-mid", G_TYPE_STRING, init.mid, nullptr);
    GstCaps* caps = gst_caps_new_empty();
    // The caps take ownership of the structure, so it is not freed separately.
    gst_caps_append_structure(caps, s);
    return caps;
}

// Creates the transceiver, plus the sending elements if needed, and returns the registry id or an
// RTC_ERR code. Registration comes last, so a track whose setup fails never gets an id.
int AddTrack(const std::shared_ptr<PeerConnection>& pc, const Rtc::TrackInit& init)
{
    if ((init.direction != Rtc::SendOnly && init.direction != Rtc::RecvOnly) ||
        (init.codec != Rtc::H264 && init.codec != Rtc::Opus) || init.payloadType < 0 ||
        init.payloadType > 127)
        return RTC_ERR_INVALID;
    auto track = std::make_shared<RtcTrack>();
    track->pc = pc;
    track->direction = init.direction;
    track->codec = init.codec;
    track->payloadType = init.payloadType;
    track->mid = init.mid ? init.mid : "";
    track->clockRate = IsVideo(init.codec) ? 90000 : 48000;
    GstCaps* caps = TrackCaps(init);

    if (init.direction == Rtc::RecvOnly) {
        // The signal returns a reference that the track keeps until its destructor. It does not
        // consume the caps, hence the unref on both outcomes.
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_signal_emit_by_name(pc->webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                              caps, &transceiver);
        gst_caps_unref(caps);
        if (!transceiver)
            return RTC_ERR_FAILURE;
        g_object_set(transceiver, "do-nack", IsVideo(init.codec) ? TRUE : FALSE, nullptr);
        track->transceiver = transceiver;
    } else {
        const bool video = IsVideo(init.codec);
        GstElement* source = Make("appsrc");
        GstElement* payloader = Make(video ? "rtph264pay" : "rtpopuspay");
        GstElement* filter = Make("capsfilter");
        // Nothing is in a bin yet, so whichever elements were created must be released by hand.
        if (!source || !payloader || !filter) {
            for (auto* e : {source, payloader, filter})
                if (e)
                    gst_object_unref(e);
            gst_caps_unref(caps);
            return RTC_ERR_FAILURE;
        }
        // With byte-stream and alignment=au, each pushed buffer must be one whole access unit with
        // start codes.
        GstCaps* input =
            gst_caps_from_string(video ? "video/"
                                         "x-h264,stream-format=byte-stream,alignment=au,profile=constrained-"
                                         "baseline,level=(string)3.1"
                                       : "audio/x-opus,rate=48000,channels=2,channel-mapping-family=0");
        // SendOnTrack sets the timestamps itself; do-timestamp would replace them with arrival
        // times and lose the requested RTP values.
        g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE, "caps", input,
                     nullptr);
        gst_caps_unref(input);
        g_object_set(payloader, "pt", static_cast<guint>(init.payloadType), nullptr);
        if (video) {
            // -1 repeats SPS and PPS before each IDR frame, so a receiver that joins late can
            // start decoding at any key frame. The zero-latency mode bundles small NAL units
            // without holding back a picture.
            g_object_set(payloader, "config-interval", -1, nullptr);
            gst_util_set_object_arg(G_OBJECT(payloader), "aggregate-mode", "zero-latency");
        }
        // The payloader makes the format parameters itself: the branch only pins the payload type; the
        // transceiver's preferences carry the full description into the offer.
        GstCaps* basic = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING,
                                             video ? "video" : "audio", "encoding-name", G_TYPE_STRING,
                                             video ? "H264" : "OPUS", "payload", G_TYPE_INT, init.payloadType,
                                             "clock-rate", G_TYPE_INT, video ? 90000 : 48000, nullptr);
        g_object_set(filter, "caps", basic, nullptr);
        gst_caps_unref(basic);
        // The bin takes over the three elements, and this comes before linking because linked
        // elements must share a parent.
        gst_bin_add_many(GST_BIN(pc->pipeline), source, payloader, filter, nullptr);
        // Requesting the sink pad makes webrtcbin create the matching transceiver, which is read
        // back from the pad below.
        GstPad* sink = gst_element_request_pad_simple(pc->webrtc, "sink_%u");
        GstPad* filtered = gst_element_get_static_pad(filter, "src");
        const bool linked = sink && gst_element_link_many(source, payloader, filter, nullptr) &&
                            gst_pad_link(filtered, sink) == GST_PAD_LINK_OK;
        gst_object_unref(filtered);
        if (!linked) {
            if (sink)
                gst_object_unref(sink);
            gst_caps_unref(caps);
            return RTC_ERR_FAILURE;
        }
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_object_get(sink, "transceiver", &transceiver, nullptr);
        gst_object_unref(sink);
        if (!transceiver) {
            gst_caps_unref(caps);
            return RTC_ERR_FAILURE;
        }
        // The property keeps its own hold on the caps, so the local reference can be dropped right
        // after.
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "do-nack",
                     video ? TRUE : FALSE, "codec-preferences", caps, nullptr);
        gst_caps_unref(caps);
        track->transceiver = transceiver;
        track->source = source;
        track->payloader = payloader;
        // The pipeline may already be running, while new elements start in the NULL state and
        // would refuse data until they catch up.
        for (auto* e : {source, payloader, filter})
            gst_element_sync_state_with_parent(e);
    }
    const int id = RtcRegistry::Instance().Add(track);
    // The probe is installed after registration because its user data is the id. An integer needs
    // no destroy notifier.
    if (track->source) {
        GstPad* pad = gst_element_get_static_pad(track->source, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, OnUpstreamEvent, GINT_TO_POINTER(id),
                          nullptr);
        gst_object_unref(pad);
    }
    // OnPadAdded walks this list under the same lock.
    std::lock_guard lock(pc->members);
    pc->tracks.push_back(track);
    return id;
}

void OnPadAdded(const std::shared_ptr<PeerConnection>& pc, GstPad* pad)
{
    // Under BUNDLE the pad's transceiver can name the wrong m-line: the payload type tells the tracks apart.
    const int payload = CapsPayloadType(pad);
    std::shared_ptr<RtcTrack> track;
    GstElement* pipeline = nullptr;
    {
        std::lock_guard lock(pc->members);
        for (auto& t : pc->tracks)
            if (t->direction == Rtc::RecvOnly && t->payloadType == payload)
                track = t;
        // The extra reference keeps the pipeline alive once the lock is released, even if the
        // connection lets go of it meanwhile.
        if (pc->pipeline)
            pipeline = GST_ELEMENT(gst_object_ref(pc->pipeline));
    }
    if (!pipeline)
        return;
    // A pad that matches no track still needs a consumer: left unlinked, it would return a
    // not-linked error to the elements feeding it.
    GstElement* sink = track ? Make("appsink") : Make("fakesink");
    if (!sink) {
        gst_object_unref(pipeline);
        return;
    }
    // Packets are handed over as they arrive instead of waiting for the clock, and the sink's
    // state change does not wait for a first buffer.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    if (track) {
        {
            // A track may be given another pad later; the old reference is released and
            // RequestKeyFrame uses the newest one.
            std::lock_guard lock(track->padLock);
            if (track->sourcePad)
                gst_object_unref(track->sourcePad);
            track->sourcePad = GST_PAD(gst_object_ref(pad));
        }
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = OnSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, GINT_TO_POINTER(track->id), nullptr);
    }
    // Linking comes last, so the sink is already in the pipeline's state when the first packet
    // reaches it.
    gst_bin_add(GST_BIN(pipeline), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* input = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, input);
    gst_object_unref(input);
    gst_object_unref(pipeline);
}

// Sets the RTP numbering of a sending track. The codec argument comes from the entry point, so the
// Opus call is refused on an H264 track. A zero clock rate is refused because SendOnTrack divides
// by it.
int SetPacketizer(RtcTrack& track, const Rtc::PacketizerInit& init, int codec)
{
    if (track.direction != Rtc::SendOnly || track.codec != codec || !track.payloader || init.clockRate == 0)
        return RTC_ERR_INVALID;
    track.timestampOffset = init.timestamp;
    {
        std::lock_guard lock(track.sending);
        // The elapsed counter, the next timestamp and the payloader's offset all start from the
        // same value, so elapsed time 0 goes out as exactly init.timestamp.
        track.elapsed = RtpElapsed(init.timestamp);
    }
    track.clockRate = init.clockRate;
    track.nextTimestamp = init.timestamp;
    g_object_set(track.payloader, "pt", static_cast<guint>(init.payloadType), "ssrc", init.ssrc,
                 "timestamp-offset", init.timestamp, "seqnum-offset", static_cast<gint>(init.sequenceNumber),
                 nullptr);
    // A fragment limit of 1200 gives an MTU of 1212; 0 or less leaves the payloader's default.
    if (init.maxFragmentSize > 0) // the payloader's MTU counts the 12-byte RTP header
        g_object_set(track.payloader, "mtu", static_cast<guint>(init.maxFragmentSize) + 12u, nullptr);
    return RTC_ERR_SUCCESS;
}

int SendOnTrack(RtcTrack& track, const char* data, int size)
{
    if (track.direction != Rtc::SendOnly || !track.source || size < 0 || (size > 0 && !data))
        return RTC_ERR_INVALID;
    if (size == 0)
        return RTC_ERR_SUCCESS; // nothing to put on the wire
    // The payloader writes offset + running time × clock rate, rounded down: the PTS is chosen so that the
    // frame goes out with exactly the RTP timestamp asked for.
    std::uint64_t elapsed = 0;
    {
        // The lock keeps concurrent senders from advancing the elapsed time at once.
        std::lock_guard lock(track.sending);
        elapsed = track.elapsed.Advance(track.nextTimestamp.load());
    }
    // The bytes are copied, so the caller may reuse its buffer as soon as this returns.
    GstBuffer* buffer = gst_buffer_new_memdup(data, static_cast<gsize>(size));
    // At 90000 Hz, 3000 ticks are 33333333.3 ns. Rounded up to 33333334, they convert back to
    // 3000; rounded down, they would come out as 2999.
    GST_BUFFER_PTS(buffer) =
        gst_util_uint64_scale_int_ceil(elapsed, GST_SECOND, static_cast<gint>(track.clockRate));
    GST_BUFFER_DTS(buffer) = GST_BUFFER_PTS(buffer);
    // The push takes ownership of the buffer even when it fails, so there is no unref on either
    // path.
    const GstFlowReturn flow = gst_app_src_push_buffer(GST_APP_SRC(track.source), buffer);
    return flow == GST_FLOW_OK ? RTC_ERR_SUCCESS : RTC_ERR_FAILURE;
}

// Sends a force-key-unit event upstream into webrtcbin through the stored pad. Before OnPadAdded
// has supplied one, the answer is RTC_ERR_NOT_AVAIL.
int RequestKeyFrame(RtcTrack& track)
{
    GstPad* pad = nullptr;
    {
        // The lock covers only taking a reference; the event is sent outside it, so OnPadAdded is
        // not blocked meanwhile.
        std::lock_guard lock(track.padLock);
        if (track.sourcePad)
            pad = GST_PAD(gst_object_ref(track.sourcePad));
    }
    if (!pad)
        return RTC_ERR_NOT_AVAIL;
    // all-headers FALSE: webrtcbin answers with a PLI (TRUE would send a FIR).
    GstStructure* s =
        gst_structure_new(ForceKeyUnit, "running-time", GST_TYPE_CLOCK_TIME, GST_CLOCK_TIME_NONE,
                          "all-headers", G_TYPE_BOOLEAN, FALSE, "count", G_TYPE_UINT, 0u, nullptr);
    // The event owns the structure and the send consumes the event, so only the pad reference
    // remains to be released.
    const gboolean sent = gst_pad_send_event(pad, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, s));
    gst_object_unref(pad);
    return sent ? RTC_ERR_SUCCESS : RTC_ERR_FAILURE;
}

// The entry points of the media tracks.

namespace {
// The returned shared pointer keeps the track alive for the rest of the entry point, even if it
// leaves the registry meanwhile.
std::shared_ptr<RtcTrack> TrackOf(int id)
{
    return RtcRegistry::Instance().Get<RtcTrack>(id);
}
} // namespace

int Rtc::rtcAddTrackEx(int pcId, const TrackInit* init)
{
    auto pc = RtcRegistry::Instance().Get<PeerConnection>(pcId);
    if (!pc || pc->closed || !pc->webrtc || !init)
        return RTC_ERR_INVALID;
    return AddTrack(pc, *init);
}

int Rtc::rtcSetH264Packetizer(int id, const PacketizerInit* init)
{
    auto track = TrackOf(id);
    return track && init ? SetPacketizer(*track, *init, H264) : RTC_ERR_INVALID;
}

int Rtc::rtcSetOpusPacketizer(int id, const PacketizerInit* init)
{
    auto track = TrackOf(id);
    return track && init ? SetPacketizer(*track, *init, Opus) : RTC_ERR_INVALID;
}

// rtpbin sends sender reports and keeps the receiving RTCP session of every track by itself.
int Rtc::rtcChainRtcpSrReporter(int id)
{
    // Nothing is set up here; the call only confirms that the id names a track.
    return TrackOf(id) ? RTC_ERR_SUCCESS : RTC_ERR_INVALID;
}

int Rtc::rtcChainRtcpReceivingSession(int id)
{
    return TrackOf(id) ? RTC_ERR_SUCCESS : RTC_ERR_INVALID;
}

// webrtcbin's retransmission sender keeps its own history of sent packets.
int Rtc::rtcChainRtcpNackResponder(int id, unsigned)
{
    auto track = TrackOf(id);
    if (!track || !track->transceiver)
        return RTC_ERR_INVALID;
    // Matters mostly for audio, since AddTrack already turns this on for video.
    g_object_set(track->transceiver, "do-nack", TRUE, nullptr);
    return RTC_ERR_SUCCESS;
}

int Rtc::rtcChainPliHandler(int id, PliHandlerCallback cb)
{
    auto track = TrackOf(id);
    if (!track || track->direction != SendOnly)
        return RTC_ERR_INVALID;
    // Replaces any earlier handler. A null one switches notification off, as PostPli tests it
    // before calling.
    track->onPli = cb;
    return RTC_ERR_SUCCESS;
}

// GStreamer 1.22 has no pacer for a sending track: the packets of an access unit leave as they are made.
int Rtc::rtcChainPacingHandler(int id, double, int)
{
    return TrackOf(id) ? RTC_ERR_NOT_AVAIL : RTC_ERR_INVALID;
}

int Rtc::rtcSetTrackRtpTimestamp(int id, std::uint32_t timestamp)
{
    auto track = TrackOf(id);
    if (!track || track->direction != SendOnly)
        return RTC_ERR_INVALID;
    // SendOnTrack reads this value but does not advance it, so it has to be set before each frame
    // that needs a new timestamp.
    track->nextTimestamp = timestamp;
    return RTC_ERR_SUCCESS;
}

int Rtc::rtcSetH264Depacketizer(int id, int nalSeparator)
{
    auto track = TrackOf(id);
    if (!track || track->direction != RecvOnly || track->codec != H264 ||
        (nalSeparator != LongStartSequence && nalSeparator != StartSequence))
        return RTC_ERR_INVALID;
    // The emplace destroys the previous depacketizer along with any unit it had partly gathered.
    // The callbacks capture the id because a shared pointer stored inside the track would keep the
    // track alive forever.
    std::lock_guard lock(track->receiving);
    track->depacketizer.emplace<H264Depacketizer>(
        [id](std::vector<std::uint8_t>&& frame, std::uint32_t timestamp, bool key) {
            DeliverFrame(id, std::move(frame), timestamp, key);
        },
        [id] {
            // The unit is lost: the picture that follows needs a key frame.
            Core::Trace(
                QStringLiteral("WebRTC : unité d'accès de plus de %1 octets écartée sur la piste %2 ; "
                               "une image clé est demandée.")
                    .arg(H264Depacketizer::MaxUnitBytes)
                    .arg(id));
            // Can run while OnSample holds the receiving lock. RequestKeyFrame takes only padLock,
            // so it does not wait on a lock its own thread already owns.
            if (auto track = TrackOf(id))
                RequestKeyFrame(*track);
        });
    return RTC_ERR_SUCCESS;
}

int Rtc::rtcSetOpusDepacketizer(int id)
{
    auto track = TrackOf(id);
    if (!track || track->direction != RecvOnly || track->codec != Opus)
        return RTC_ERR_INVALID;
    std::lock_guard lock(track->receiving);
    // No loss handler is passed, unlike for H264: Opus has no key frames to ask for.
    track->depacketizer.emplace<OpusDepacketizer>(
        [id](std::vector<std::uint8_t>&& frame, std::uint32_t timestamp, bool key) {
            DeliverFrame(id, std::move(frame), timestamp, key);
        });
    return RTC_ERR_SUCCESS;
}

int Rtc::rtcSetFrameCallback(int id, FrameCallback cb)
{
    auto track = TrackOf(id);
    if (!track)
        return RTC_ERR_INVALID;
    // A null callback stops delivery, while packets are still pulled and depacketized.
    track->onFrame = cb;
    return RTC_ERR_SUCCESS;
}

int Rtc::rtcRequestKeyframe(int id)
{
    auto track = TrackOf(id);
    if (!track || track->direction != RecvOnly)
        return RTC_ERR_INVALID;
    return RequestKeyFrame(*track);
}

} // namespace Tarnivex::Transport::Native
