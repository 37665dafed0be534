/*
 * Plays the computer's end of a WebRTC screen or file link: it answers an offer with generated
 * video and sound, records what the console sends and replies to its control messages. Agent keeps
 * the sessions by id, and a Session enters that map once its answer has been made. Session::Answer
 * builds a GStreamer pipeline around a webrtcbin; from then on callbacks on GStreamer's threads
 * adopt channels, handle messages and drain received media. Received messages, buffer counts and
 * the channel list are shared between those threads and Report behind the session's lock_.
 * Teardown ends the file transfers, then the pointer thread, then the pipeline, and releases the
 * channels last.
 */
#include "Agent.h"
#include "FolderService.h"

#include <gst/video/video.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>

namespace Tarnivex::AgentDouble {

using namespace std::chrono_literals;

namespace {

// Applies to each of the three promise steps of an answer separately, not to their sum. The
// gathering at the end has its own limit of 5 s.
constexpr auto Limit = 10s;
// A fixed offset lets the "pong" reply work out the RTP timestamp that the payloader would write.
// AddVideo and OnMessage must go on using the same value.
constexpr guint32 VideoTimestampOffset = 1000000;

// The agent's messages, written with this double's own code: {"v":1,"t":<type>,...members}.
QByteArray Envelope(const char* type, const QByteArray& members = {})
{
    // The members are spliced in as they are, so they must already be valid JSON without outer
    // braces. Envelope("pos", "\"x\":1") gives {"v":1,"t":"pos","x":1}.
    QByteArray m = "{\"v\":1,\"t\":\"" + QByteArray(type) + "\"";
    if (!members.isEmpty())
        m += "," + members;
    return m + "}";
}

// A 16 x 16 arrow, BGRA, zlib-compressed and Base64-encoded.
QByteArray ArrowShape()
{
    // Zero bytes mean zero alpha, so the pixels that the loop does not reach stay transparent.
    QByteArray bgra(16 * 16 * 4, '\0');
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x <= y && x < 11; ++x) {
            // Four bytes per pixel, row after row: the pixel at x 2, y 5 starts at byte (5 * 16 +
            // 2) * 4 = 328.
            char* p = bgra.data() + (y * 16 + x) * 4;
            // Black outline on the left column, the diagonal and the bottom row, white inside.
            // Since x stops at 10, the diagonal ends at row 10 and the rows below it are 11 pixels
            // wide.
            const bool edge = x == 0 || x == y || y == 15;
            p[0] = p[1] = p[2] = edge ? 0 : char(255);
            p[3] = char(255);
        }
    // qCompress puts the length in front of a zlib stream.
    const QByteArray zlib = qCompress(bgra).mid(4);
    return Envelope("shape", "\"w\":16,\"h\":16,\"hx\":0,\"hy\":0,\"px\":\"" + zlib.toBase64() + "\"");
}

QString ChannelLabel(GstWebRTCDataChannel* channel)
{
    // g_object_get hands out a copy of the string that the caller must free. A channel without a
    // label gives an empty QString.
    gchar* label = nullptr;
    g_object_get(channel, "label", &label, nullptr);
    QString text = QString::fromUtf8(label);
    g_free(label);
    return text;
}

} // namespace

// One link to a console, from the offer to its teardown. The signal handlers and pad probes hold a
// plain pointer to the session, so it must stay at one address, and its destructor has to stop the
// pipeline before the members go away.
class Session {
public:
    Session(Agent& agent, LinkKind kind, QString id) : agent_(agent), kind_(kind), id_(std::move(id)) {}
    ~Session()
    {
        // The file transfers end first: a sending thread must not be left waiting on a stopped pipeline.
        std::shared_ptr<FileExchange> files;
        {
            // Taken out under the lock but stopped after it is released: the transfers call Send
            // and Buffered, which need lock_ themselves, so stopping them with the lock held could
            // block for good.
            const std::lock_guard lock(lock_);
            files = std::move(files_);
        }
        if (files)
            files->Stop();
        {
            // After this no channel opening starts the pointer's thread again.
            const std::lock_guard guard(pointerLock_);
            // OnOpen tests this flag under the same mutex. Either its thread is already in
            // pointer_ and is joined below, or it is not started at all.
            stopping_ = true;
        }
        if (pointer_.joinable())
            pointer_.join();
        if (pipeline_) {
            // Going to NULL ends the streaming threads, and with them the probes that use this
            // session. The channels are released after that.
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
        }
        for (auto& [label, c] : channels_)
            g_object_unref(c);
    }

    // Returns the local description, or nullopt with error set. Meant for one call per session, as
    // it creates the pipeline; after a failure the session is only partly built and can just be
    // destroyed.
    std::optional<QString> Answer(const QString& offerText, QString& error);

    bool StopScreen(int screen)
    {
        const std::lock_guard lock(lock_);
        auto it = valves_.find(screen);
        if (it == valves_.end())
            return false;
        // The valve sits in front of the encoder, so its frames stop while the track stays
        // negotiated. Nothing here opens it again. On a file link the camera is registered as
        // screen 0 and is stopped the same way.
        g_object_set(it->second, "drop", TRUE, nullptr);
        return true;
    }

    bool IgnoreKeyFrameRequests(int screen, int count)
    {
        if (screen < 0 || screen >= int(ignoredKeyFrameRequests_.size()) || count < 0)
            return false;
        // Replaces the remaining count and does not add to it, so 0 ends the ignoring at once.
        ignoredKeyFrameRequests_[std::size_t(screen)] = count;
        return true;
    }

    // Sends bytes as a binary message, even when they hold JSON. Returns false when no channel has
    // that label or the channel refuses the data. Must be called without lock_, because Channel
    // takes it and the mutex is not recursive.
    bool Send(const QString& label, const QByteArray& bytes)
    {
        GstWebRTCDataChannel* channel = Channel(label);
        if (!channel)
            return false;
        GBytes* b = g_bytes_new(bytes.constData(), size_t(bytes.size()));
        GError* e = nullptr;
        const gboolean ok = gst_webrtc_data_channel_send_data_full(channel, b, &e);
        g_bytes_unref(b);
        // Gives back the reference from Channel, which kept the channel alive while it was used
        // outside the lock.
        g_object_unref(channel);
        if (e)
            g_error_free(e);
        return ok;
    }

    // Bytes sent on that channel and not yet handed to the network (0 without the channel).
    std::uint64_t Buffered(const QString& label)
    {
        GstWebRTCDataChannel* channel = Channel(label);
        if (!channel)
            return 0;
        guint64 amount = 0;
        g_object_get(channel, "buffered-amount", &amount, nullptr);
        g_object_unref(channel);
        return amount;
    }

    QJsonObject Report() const
    {
        // Channel and webrtcbin properties are read without lock_: webrtcbin holds a channel's lock while
        // it hands over a message, and the message handler takes lock_.
        QJsonObject media;
        QJsonArray messages;
        std::vector<std::pair<QString, GstWebRTCDataChannel*>> adopted;
        {
            const std::lock_guard lock(lock_);
            // JSON keys are strings, so payload type 96 appears as "96". The count is cast because
            // QJsonValue has no unsigned 64-bit type.
            for (const auto& [pt, count] : mediaBuffers_)
                media.insert(QString::number(pt), qint64(count));
            for (const auto& m : received_)
                messages.append(QJsonObject{{u"channel"_qs, m.Channel},
                                            {u"binary"_qs, m.Binary},
                                            {u"size"_qs, m.Size},
                                            {u"base64"_qs, QString::fromLatin1(m.Data.toBase64())}});
            // The extra reference keeps the channel valid after the lock is released. It is
            // dropped in the loop below, once the state has been read.
            for (const auto& [label, c] : channels_)
                adopted.emplace_back(label, GST_WEBRTC_DATA_CHANNEL(g_object_ref(c)));
        }
        QJsonArray channels;
        for (const auto& [label, c] : adopted) {
            GstWebRTCDataChannelState state{};
            g_object_get(c, "ready-state", &state, nullptr);
            channels.append(
                QJsonObject{{u"label"_qs, label}, {u"open"_qs, state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN}});
            g_object_unref(c);
        }
        GstWebRTCPeerConnectionState state{};
        if (webrtc_)
            g_object_get(webrtc_, "connection-state", &state, nullptr);
        // Ordered like the values of GstWebRTCPeerConnectionState, which serve as the index: 2
        // gives "connected". A value of 6 or more is reported as "new", as is a session that has
        // no webrtcbin yet.
        static const char* const states[] = {"new",          "connecting", "connected",
                                             "disconnected", "failed",     "closed"};
        return {{u"id"_qs, id_},
                {u"kind"_qs, kind_ == LinkKind::Screen ? u"screen"_qs : u"file-link"_qs},
                {u"state"_qs, QString::fromLatin1(states[int(state) < 6 ? int(state) : 0])},
                {u"keyFrameRequests"_qs, keyFrameRequests_.load()},
                {u"media"_qs, media},
                {u"channels"_qs, channels},
                {u"messages"_qs, messages}};
    }

private:
    // The channel with that label (a reference of the caller's own), or nullptr.
    GstWebRTCDataChannel* Channel(const QString& label)
    {
        // The first match wins, so with two channels of the same label the one adopted earlier is
        // used. Channels stay in the list after closing, until the session ends.
        const std::lock_guard lock(lock_);
        for (const auto& [l, c] : channels_)
            if (l == label)
                return GST_WEBRTC_DATA_CHANNEL(g_object_ref(c));
        return nullptr;
    }

    bool AddVideo(guint mline, int pt, int screen, QSize size);
    bool AddAudio(guint mline, int pt, int frequency);
    // A sending bin parsed from the description and added to the pipeline (nullptr when it does not parse).
    GstElement* AddSender(const QString& description);
    // Links the bin's source to webrtcbin's sink for that m-line and starts it.
    bool LinkToMline(GstElement* bin, guint mline);
    void Adopt(GstWebRTCDataChannel* channel);
    // The file transfers of a link that has ended (called on one of its threads).
    void EndFiles();
    void OnOpen(GstWebRTCDataChannel* channel);
    void OnMessage(GstWebRTCDataChannel* channel, const QByteArray& data, bool binary);
    void OnPad(GstPad* pad);
    void MovePointer();
    // The "resolutions" of a screen, and the answer to a console's "resolution".
    void SendResolutions(int screen);
    void ChangeResolution(const QJsonObject& message);

    // The session reads screens, modes and folder settings through this reference for as long as
    // it lives, so the agent must outlive it.
    Agent& agent_;
    LinkKind kind_;
    QString id_;
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    mutable std::mutex lock_;
    std::vector<std::pair<QString, GstWebRTCDataChannel*>> channels_; // by label, read when adopted
    // Grows for the whole life of the session; every Report lists it from the start.
    std::vector<ReceivedMessage> received_;
    // Shared ownership lets a message handler finish with its own copy while the destructor takes
    // this one away.
    std::shared_ptr<FileExchange> files_; // with a served folder: the file transfers of this link
    // Received buffers by payload type. Pads whose caps name no payload are counted under -1.
    std::map<int, guint64> mediaBuffers_;
    // Borrowed pointers: AddVideo gives its reference back, and the bin in the pipeline keeps the
    // valve alive.
    std::map<int, GstElement*> valves_;
    std::map<int, QSize> resolutions_; // screens set to another mode than their own size
    std::atomic<int> keyFrameRequests_{0};
    // Per screen: how many more key-frame requests its encoder never sees (a sender that ignores them).
    std::array<std::atomic<int>, 4> ignoredKeyFrameRequests_{};
    // Data for the key-frame probes, which are registered without a destroy function. The session
    // therefore owns it and must keep it until the pipeline has stopped.
    std::map<int, std::unique_ptr<std::pair<Session*, int>>> screenContexts_;
    // Atomic because MovePointer polls it without taking pointerLock_.
    std::atomic<bool> stopping_{false};
    std::mutex pointerLock_; // guards starting the pointer's thread against a second start and the end
    std::thread pointer_;
};

// Builds one test picture sender and links it to the given m-line; false when the description does
// not parse or the pad does not link. The closing caps name codec and payload type for webrtcbin,
// and pt has to match in both places. With config-interval=-1 the H.264 parameter sets go out with
// every IDR frame, so a receiver can start at any of them. Screen 1 at 30 frames a second gets a
// bar pattern with speed 3 and a gop-size of 1200.
bool Session::AddVideo(guint mline, int pt, int screen, QSize size)
{
    const QString description =
        QStringLiteral(
            "videotestsrc is-live=true %3 ! "
            "video/x-raw,width=%1,height=%2,framerate=%6/1 ! videoconvert ! valve name=valve ! "
            "openh264enc complexity=low gop-size=%7 ! "
            "video/x-h264,profile=constrained-baseline,stream-format=byte-stream,alignment=au ! "
            "rtph264pay config-interval=-1 aggregate-mode=zero-latency pt=%4 timestamp-offset=%5 ! "
            "capsfilter "
            "caps=\"application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,payload=%4\"")
            .arg(size.width())
            .arg(size.height())
            .arg(agent_.Solid() ? QStringLiteral("pattern=solid-color foreground-color=%1")
                                      .arg(Agent::SolidColour(screen))
                                : QStringLiteral("pattern=smpte horizontal-speed=%1").arg(2 + screen))
            .arg(pt)
            .arg(VideoTimestampOffset)
            .arg(agent_.Fps())
            .arg(agent_.Fps() * 40); // a key frame every 40 s, and one on each request
    GstElement* bin = AddSender(description);
    if (!bin)
        return false;
    // The lookup by name returns a new reference, which is released below once the pointer is
    // stored.
    GstElement* valve = gst_bin_get_by_name(GST_BIN(bin), "valve");
    {
        const std::lock_guard lock(lock_);
        valves_[screen] = valve;
    }
    gst_object_unref(valve);
    // A key-frame request (PLI or FIR) reaches the encoder as an upstream event; count it for tests, or
    // drop it while the script says to ignore it.
    auto& context = screenContexts_[screen];
    context = std::make_unique<std::pair<Session*, int>>(this, screen);
    GstPad* src = gst_element_get_static_pad(bin, "src");
    gst_pad_add_probe(
        src, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            // Other upstream events must pass untouched.
            if (!gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info)))
                return GST_PAD_PROBE_OK;
            const auto [self, screen] = *static_cast<std::pair<Session*, int>*>(data);
            auto& ignored = self->ignoredKeyFrameRequests_[std::size_t(screen)];
            // Takes one off the count without going below zero, even if the script sets a new
            // count at the same moment: a failed exchange reloads left and tries again. With a
            // count of 2, the first two requests are dropped and the third reaches the encoder.
            // Dropped requests are not added to keyFrameRequests_.
            for (int left = ignored.load(); left > 0;)
                if (ignored.compare_exchange_weak(left, left - 1))
                    return GST_PAD_PROBE_DROP;
            ++self->keyFrameRequests_;
            return GST_PAD_PROBE_OK;
        },
        context.get(), nullptr);
    gst_object_unref(src);
    return LinkToMline(bin, mline);
}

// Sends a sine tone as Opus. Apart from the payload type, the frequency is all that differs
// between the computer's sound at 440 Hz and the voice at 660 Hz.
bool Session::AddAudio(guint mline, int pt, int frequency)
{
    const QString description =
        QStringLiteral(
            "audiotestsrc is-live=true wave=sine freq=%1 volume=0.2 ! audioconvert ! audioresample ! "
            "audio/x-raw,rate=48000,channels=2 ! opusenc ! rtpopuspay pt=%2 ! "
            "capsfilter "
            "caps=\"application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=%2\"")
            .arg(frequency)
            .arg(pt);
    GstElement* bin = AddSender(description);
    return bin && LinkToMline(bin, mline);
}

GstElement* Session::AddSender(const QString& description)
{
    GError* e = nullptr;
    // TRUE makes ghost pads for unlinked pads, which gives the bin the "src" pad that AddVideo and
    // LinkToMline ask for.
    GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &e);
    if (!bin) {
        g_clear_error(&e);
        return nullptr;
    }
    // The pipeline takes ownership here, so callers get a borrowed pointer and must not release
    // it.
    gst_bin_add(GST_BIN(pipeline_), bin);
    return bin;
}

bool Session::LinkToMline(GstElement* bin, guint mline)
{
    GstPad* src = gst_element_get_static_pad(bin, "src");
    const std::string name = "sink_" + std::to_string(mline);
    GstPad* sink = gst_element_request_pad_simple(webrtc_, name.c_str());
    const bool linked = sink && gst_pad_link(src, sink) == GST_PAD_LINK_OK;
    gst_object_unref(src);
    if (sink)
        gst_object_unref(sink);
    // The pipeline is already playing when senders are added. Without this the new bin would stay
    // in its initial state and send nothing.
    gst_element_sync_state_with_parent(bin);
    return linked;
}

void Session::OnPad(GstPad* pad)
{
    // webrtcbin also announces the sink pads that LinkToMline requests. Received media arrives on
    // source pads alone.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    int pt = -1;
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        gst_structure_get_int(gst_caps_get_structure(caps, 0), "payload", &pt);
        gst_caps_unref(caps);
    }
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // Without sync, buffers are consumed as they arrive and not at their timestamps. Without
    // async, the sink does not wait for a first buffer when it changes state inside the running
    // pipeline.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline_), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* in = gst_element_get_static_pad(sink, "sink");
    // Added before the pads are linked, so the first buffer is counted too. The pair is allocated
    // for this probe and freed by its destroy function.
    gst_pad_add_probe(
        in, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            auto* entry = static_cast<std::pair<Session*, int>*>(data);
            const std::lock_guard lock(entry->first->lock_);
            ++entry->first->mediaBuffers_[entry->second];
            return GST_PAD_PROBE_OK;
        },
        new std::pair<Session*, int>(this, pt),
        [](gpointer d) { delete static_cast<std::pair<Session*, int>*>(d); });
    gst_pad_link(pad, in);
    gst_object_unref(in);
}

void Session::EndFiles()
{
    std::shared_ptr<FileExchange> files;
    {
        // Copies the pointer and leaves files_ set. A closing channel and a failed connection can
        // both lead here, and the destructor still calls Stop itself.
        const std::lock_guard lock(lock_);
        files = files_;
    }
    if (files)
        FileExchange::StopLater(std::move(files));
}

// Takes over the caller's reference, which the destructor releases. Connects the handlers, lists
// the channel, then looks at its state.
void Session::Adopt(GstWebRTCDataChannel* channel)
{
    // The console closed its "files" channel, or the link failed: its uploads are kept for the next link.
    if (ChannelLabel(channel) == u"files")
        g_signal_connect(channel, "on-close",
                         G_CALLBACK(+[](GstWebRTCDataChannel*, Session* s) { s->EndFiles(); }), this);
    g_signal_connect(channel, "on-open",
                     G_CALLBACK(+[](GstWebRTCDataChannel* c, Session* s) { s->OnOpen(c); }), this);
    g_signal_connect(channel, "on-message-data",
                     G_CALLBACK(+[](GstWebRTCDataChannel* c, GBytes* b, Session* s) {
                         gsize size = 0;
                         const auto* data = static_cast<const char*>(g_bytes_get_data(b, &size));
                         s->OnMessage(c, QByteArray(data, qsizetype(size)), true);
                     }),
                     this);
    g_signal_connect(channel, "on-message-string",
                     G_CALLBACK(+[](GstWebRTCDataChannel* c, gchar* t, Session* s) {
                         s->OnMessage(c, QByteArray(t), false);
                     }),
                     this);
    {
        // Listed before the direct OnOpen call below, because the first Send from there finds the
        // channel by its label.
        const std::lock_guard lock(lock_);
        channels_.emplace_back(ChannelLabel(channel), channel);
    }
    GstWebRTCDataChannelState state{};
    g_object_get(channel, "ready-state", &state, nullptr);
    // A channel that was open before its handler was connected gives no further signal, so OnOpen
    // is called by hand. Both ways may run for one channel, which OnOpen has to bear.
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN)
        OnOpen(channel);
}

// Sends what the console expects first on each kind of channel. Nothing is sent on "files" here,
// as that side waits for the console's "hello".
void Session::OnOpen(GstWebRTCDataChannel* channel)
{
    const QString label = ChannelLabel(channel);
    if (label == u"screen-feedback") {
        QByteArray screens;
        int x = 0;
        // Screens are laid out side by side from left to right: after a first screen 1920 wide,
        // the second starts at x 1920. The first one is marked with "p":1.
        for (int i = 0; i < agent_.Screens().size(); ++i) {
            const QSize s = agent_.Screens()[i];
            screens +=
                (i ? "," : "") + QStringLiteral("{\"i\":%1,\"x\":%2,\"y\":0,\"w\":%3,\"h\":%4,\"p\":%5}")
                                     .arg(i)
                                     .arg(x)
                                     .arg(s.width())
                                     .arg(s.height())
                                     .arg(i == 0 ? 1 : 0)
                                     .toUtf8();
            x += s.width();
        }
        QByteArray offers;
        // Each offer becomes a member of its own after the "screens" array. The leading comma
        // belongs to the entry, so an empty list adds nothing and the JSON stays valid.
        for (const QString& offer : agent_.Offers())
            offers += ",\"" + offer.toUtf8() + "\":1";
        const bool resolutions = !agent_.Modes().isEmpty();
        // Announced under the same condition under which OnMessage accepts a "resolution" request:
        // at least one mode is configured.
        if (resolutions)
            offers += ",\"res\":1";
        Send(label, Envelope("layout", "\"screens\":[" + screens + "]" + offers));
        if (resolutions)
            for (int i = 0; i < agent_.Screens().size(); ++i)
                SendResolutions(i);
    } else if (label == u"pointer-shape") {
        Send(label, ArrowShape());
    } else if (label == u"pointer-motion") {
        // A channel can be seen open twice (when it is adopted and by its own signal), on two threads, and
        // while the session ends: a second thread assigned over a running one would end the process.
        const std::lock_guard guard(pointerLock_);
        if (!stopping_ && !pointer_.joinable())
            pointer_ = std::thread([this] { MovePointer(); });
    }
}

void Session::MovePointer()
{
    // The pointer goes round a circle on screen 0, ten positions a second.
    const QSize screen = agent_.Screens().value(0, QSize(1280, 720));
    qint64 sequence = 0;
    while (!stopping_) {
        const double angle = double(sequence) / 10.0;
        // The radius is a quarter of the width here and a quarter of the height below. On 1280 x
        // 720 the path starts at (960, 360), and at 0.1 radian a step one round takes about 63
        // positions.
        const int x = int(screen.width() / 2 + std::cos(angle) * screen.width() / 4);
        const int y = int(screen.height() / 2 + std::sin(angle) * screen.height() / 4);
        // Raised before sending, so the first message carries "s":1. The result of Send is
        // ignored: a closed channel does not end the thread, stopping_ does.
        ++sequence;
        Send(u"pointer-motion"_qs,
             Envelope("pos", QStringLiteral("\"x\":%1,\"y\":%2,\"w\":%3,\"h\":%4,\"vis\":1,"
                                            "\"s\":%5,\"i\":0")
                                 .arg(x)
                                 .arg(y)
                                 .arg(screen.width())
                                 .arg(screen.height())
                                 .arg(sequence)
                                 .toUtf8()));
        // The pause of 100 ms is cut into ten slices, so the destructor's join waits for about one
        // slice and not for the whole pause.
        for (int i = 0; i < 10 && !stopping_; ++i)
            std::this_thread::sleep_for(10ms);
    }
}

// Records every message first and then replies by label and type. A message that matches no branch
// leaves nothing but its record.
void Session::OnMessage(GstWebRTCDataChannel* channel, const QByteArray& data, bool binary)
{
    const QString label = ChannelLabel(channel);
    const bool fileData = label == u"files" && data.startsWith('\x02');
    std::shared_ptr<FileExchange> files;
    {
        // The full size is stored next to the bytes, so a data frame of 1000 bytes is kept as 17
        // bytes with size 1000.
        const std::lock_guard lock(lock_);
        files = files_;
        // A served file's content is not kept twice: its data frames are recorded by their header.
        received_.push_back({label, binary, files && fileData ? data.left(17) : data, data.size()});
    }
    if (label == u"files") {
        // Without a served folder a data frame falls through to the next check, where its first
        // byte 0x02 ends the handling.
        if (fileData && files) {
            files->OnData(data);
            return;
        }
        // A control frame: 0x01, then the control as JSON. Answer a "hello" with this side's capabilities.
        if (data.size() < 2 || data[0] != 0x01)
            return;
        // Text that is not a JSON object gives an empty object and no error, so its "t" reads as
        // an empty string.
        const QJsonObject control = QJsonDocument::fromJson(data.mid(1)).object();
        // The file exchange sees a control first; what it does not take goes on to the "hello" and
        // folder replies below.
        if (files && files->OnControl(control))
            return;
        if (control.value(u"t").toString() == u"hello") {
            const QByteArray id = control.value(u"id").toString().toUtf8();
            // The two values differ in the lowest bit alone, which is set when a folder is served.
            const QByteArray caps = agent_.FilesRoot().isEmpty() ? "6" : "7";
            // Framed like the controls that come in: the byte 0x01, then the JSON.
            Send(label, "\x01" + Envelope("hello", "\"id\":\"" + id + "\",\"caps\":" + caps));
        } else if (!agent_.FilesRoot().isEmpty()) {
            if (const auto answer = AnswerFolderRequest(agent_.FilesRoot(), control))
                Send(label, *answer);
        }
        return;
    }
    const QJsonObject message = QJsonDocument::fromJson(data).object();
    const QString type = message.value(u"t").toString();
    if (label == u"screen-feedback" && type == u"ping") {
        // One clock per screen: the RTP timestamp its payloader would give a frame now.
        GstClock* clock = gst_element_get_clock(pipeline_);
        guint64 running = 0;
        if (clock) {
            running = gst_clock_get_time(clock) - gst_element_get_base_time(pipeline_);
            gst_object_unref(clock);
        }
        // Running time in 90 kHz units plus the payloader's offset: after 2 s that is 180000 +
        // 1000000 = 1180000. The cast to 32 bits wraps as RTP timestamps do, and the scale
        // function keeps the multiplication from overflowing.
        const auto rtp = guint32(VideoTimestampOffset + gst_util_uint64_scale(running, 90000, GST_SECOND));
        QByteArray clocks;
        // One value serves all screens, because their senders share the pipeline's clock and the
        // same offset.
        for (int i = 0; i < agent_.Screens().size(); ++i)
            clocks += (i ? "," : "") +
                      QStringLiteral("{\"i\":%1,\"r\":%2,\"enc\":\"openh264\"}").arg(i).arg(rtp).toUtf8();
        // The id is echoed so that the console can match the reply to its ping.
        Send(label, Envelope("pong", "\"id\":" + QByteArray::number(message.value(u"id").toInteger()) +
                                         ",\"s\":[" + clocks + "]"));
    } else if (label == u"screen-feedback" && type == u"resolution" && !agent_.Modes().isEmpty()) {
        ChangeResolution(message);
    } else if (label == u"pointer-shape" && type == u"refresh") {
        Send(label, ArrowShape());
    }
}

// Reports the current size of a screen and the modes it can take. The members "ow" and "oh" are
// present only while the screen is set to something other than its own size.
void Session::SendResolutions(int screen)
{
    const QSize own = agent_.Screens().value(screen);
    QSize current = own;
    std::optional<QSize> original;
    {
        // The values are copied out here because Send, further down, takes lock_ itself.
        const std::lock_guard lock(lock_);
        if (const auto it = resolutions_.find(screen); it != resolutions_.end()) {
            current = it->second;
            original = own;
        }
    }
    // The screen's own size leads the list. With an own size of 1920 x 1080 and one mode of 1280 x
    // 720, "m" is [[1920,1080],[1280,720]].
    QByteArray modes = "[" + QByteArray::number(own.width()) + "," + QByteArray::number(own.height()) + "]";
    for (const QSize& m : agent_.Modes())
        modes += ",[" + QByteArray::number(m.width()) + "," + QByteArray::number(m.height()) + "]";
    QByteArray body = "\"s\":" + QByteArray::number(screen) +
                      ",\"w\":" + QByteArray::number(current.width()) +
                      ",\"h\":" + QByteArray::number(current.height());
    if (original)
        body += ",\"ow\":" + QByteArray::number(original->width()) +
                ",\"oh\":" + QByteArray::number(original->height());
    Send(u"screen-feedback"_qs, Envelope("resolutions", body + ",\"m\":[" + modes + "]"));
}

// Keeps the chosen size for reporting and confirms it. The running video senders are not touched,
// so the picture keeps the size it was started with.
void Session::ChangeResolution(const QJsonObject& message)
{
    // A mode it offers (or back to its own size) is taken at once; anything else is refused with a reason.
    const int screen = message.value(u"s").toInt(-1);
    // An index outside the list, including the -1 of a missing "s", yields a default QSize, which
    // is not valid and leads to the refusal below.
    const QSize own = agent_.Screens().value(screen);
    const QByteArray s = QByteArray::number(screen);
    if (!own.isValid()) {
        Send(u"screen-feedback"_qs, Envelope("resolution-failed", "\"s\":0,\"code\":\"no_screen\","
                                                                  "\"reason\":\"No such screen.\""));
        return;
    }
    QSize wanted = own;
    // "original":1 takes precedence over any "w" and "h". Otherwise missing numbers read as 0, and
    // 0 x 0 is refused unless it is among the modes.
    if (message.value(u"original").toInt() != 1) {
        wanted = QSize(message.value(u"w").toInt(), message.value(u"h").toInt());
        if (wanted != own && !agent_.Modes().contains(wanted)) {
            Send(u"screen-feedback"_qs,
                 Envelope("resolution-failed",
                          "\"s\":" + s + ",\"code\":\"mode_refused\",\"reason\":\"Mode not offered.\""));
            return;
        }
    }
    {
        // A screen at its own size has no entry in the map, which is how SendResolutions knows to
        // leave out "ow" and "oh".
        const std::lock_guard lock(lock_);
        if (wanted == own)
            resolutions_.erase(screen);
        else
            resolutions_[screen] = wanted;
    }
    Send(u"screen-feedback"_qs,
         Envelope("resolution-done", "\"s\":" + s + ",\"w\":" + QByteArray::number(wanted.width()) +
                                         ",\"h\":" + QByteArray::number(wanted.height())));
    // The confirmation goes out first, then the updated list. Both are sent after the lock is
    // released.
    SendResolutions(screen);
}

std::optional<QString> Session::Answer(const QString& offerText, QString& error)
{
    // Created before any signal is connected, so the first message on "files" already finds it.
    // Its callbacks use this session, which is why the destructor stops it first.
    if (!agent_.FilesRoot().isEmpty())
        files_ = std::make_shared<FileExchange>(
            agent_.FilesRoot(), agent_.Kept(),
            [this](const QByteArray& bytes) { return Send(u"files"_qs, bytes); },
            [this] { return Buffered(u"files"_qs); });
    pipeline_ = gst_pipeline_new(id_.toUtf8().constData());
    webrtc_ = gst_element_factory_make("webrtcbin", "webrtc");
    // All media and channels share one transport. The latency is the jitter buffer's, in
    // milliseconds.
    g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 100, nullptr);
    gst_bin_add(GST_BIN(pipeline_), webrtc_);
    UseHostIce(webrtc_);
    g_signal_connect(webrtc_, "on-data-channel",
                     G_CALLBACK(+[](GstElement*, GstWebRTCDataChannel* c, Session* s) {
                         // The signal lends the channel, so a reference is taken here for
                         // channels_ to keep.
                         s->Adopt(GST_WEBRTC_DATA_CHANNEL(g_object_ref(c)));
                     }),
                     this);
    g_signal_connect(webrtc_, "notify::connection-state",
                     G_CALLBACK(+[](GstElement* webrtc, GParamSpec*, Session* s) {
                         GstWebRTCPeerConnectionState state{};
                         g_object_get(webrtc, "connection-state", &state, nullptr);
                         if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED ||
                             state == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED)
                             s->EndFiles();
                     }),
                     this);
    g_signal_connect(webrtc_, "pad-added",
                     G_CALLBACK(+[](GstElement*, GstPad* pad, Session* s) { s->OnPad(pad); }), this);
    // PLAYING follows only after the offer has parsed, so a malformed offer does not start the
    // pipeline.
    gst_element_set_state(pipeline_, GST_STATE_READY);

    const std::string offerSdp = offerText.toStdString();
    GstWebRTCSessionDescription* offer = ParseDescription(offerSdp, GST_WEBRTC_SDP_TYPE_OFFER);
    if (!offer) {
        error = u"the offer does not parse"_qs;
        return std::nullopt;
    }
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    auto set = Call(
        [&](GstPromise* p) { g_signal_emit_by_name(webrtc_, "set-remote-description", offer, p); }, Limit);
    if (!set) {
        gst_webrtc_session_description_free(offer);
        error = u"the offer was refused"_qs;
        return std::nullopt;
    }
    // What to send, by payload type: screens on 96 + index, the computer's sound on 111 (screen link);
    // voice on 112 and camera on 103 (file link). Everything else offered is received.
    for (guint i = 0; i < gst_sdp_message_medias_len(offer->sdp); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(offer->sdp, i);
        if (gst_sdp_media_formats_len(media) == 0)
            continue;
        // The first listed format decides. The data channel section lists a name and not a number,
        // which atoi turns into 0, so it matches none of the media branches.
        const int pt = std::atoi(gst_sdp_media_get_format(media, 0));
        const std::string kind = gst_sdp_media_get_media(media);
        bool ok = true;
        if (kind_ == LinkKind::Screen && kind == "video" && pt >= 96 && pt <= 99) {
            // Payload type 98 stands for screen 2. When the offer has room for more screens than
            // the agent has, the extra section gets no sender and the link still goes ahead.
            if (pt - 96 < agent_.Screens().size())
                ok = AddVideo(i, pt, pt - 96, agent_.Screens()[pt - 96]);
        } else if (kind_ == LinkKind::Screen && kind == "audio" && pt == 111) {
            ok = AddAudio(i, pt, 440);
        } else if (kind_ == LinkKind::FileLink && kind == "audio" && pt == 112) {
            ok = AddAudio(i, pt, 660);
        } else if (kind_ == LinkKind::FileLink && kind == "video" && pt == 103) {
            // The camera goes through the same path as a screen, under index 0, so the calls that
            // take a screen number reach it too.
            ok = AddVideo(i, pt, 0, QSize(320, 240));
        }
        if (ok && pt >= 0) {
            GstWebRTCRTPTransceiver* transceiver = nullptr;
            g_signal_emit_by_name(webrtc_, "get-transceiver", gint(i), &transceiver);
            if (transceiver) {
                const bool sends = (kind_ == LinkKind::Screen && (pt <= 99 || pt == 111)) ||
                                   (kind_ == LinkKind::FileLink && (pt == 112 || pt == 103));
                // A screen section without a screen behind it, such as type 98 with two screens,
                // is not switched to sending.
                if (sends && (pt < 96 || pt > 99 || pt - 96 < agent_.Screens().size()))
                    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
                                 nullptr);
                gst_object_unref(transceiver);
            }
        }
        // One sender that cannot be set up fails the whole offer, so a test does not run on with a
        // track silently absent.
        if (!ok) {
            gst_webrtc_session_description_free(offer);
            error = u"the media of the offer could not be set up"_qs;
            return std::nullopt;
        }
    }
    gst_webrtc_session_description_free(offer);
    auto answer =
        Call([&](GstPromise* p) { g_signal_emit_by_name(webrtc_, "create-answer", nullptr, p); }, Limit);
    GstWebRTCSessionDescription* made = nullptr;
    // A reply can arrive without an "answer" field, so that is checked as well. The description
    // taken from it is a copy, freed below.
    if (!answer ||
        !gst_structure_get(answer.get(), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &made, nullptr)) {
        error = u"no answer could be made"_qs;
        return std::nullopt;
    }
    gchar* text = gst_sdp_message_as_text(made->sdp);
    // The text is changed before it is set as the local description, so webrtcbin works with the
    // same limits that the console is told.
    const std::string announced = WithMaxMessageSize(text);
    g_free(text);
    gst_webrtc_session_description_free(made);
    GstWebRTCSessionDescription* local = ParseDescription(announced, GST_WEBRTC_SDP_TYPE_ANSWER);
    set = Call([&](GstPromise* p) { g_signal_emit_by_name(webrtc_, "set-local-description", local, p); },
               Limit);
    gst_webrtc_session_description_free(local);
    if (!set) {
        error = u"the answer was refused"_qs;
        return std::nullopt;
    }
    // Read back from webrtcbin and not returned from announced, because candidates found since
    // then are missing in that text.
    return QString::fromStdString(LocalDescriptionAfterGathering(webrtc_, 5s));
}

Agent::Agent(QList<QSize> screens, int fps, bool solid)
    : screens_(std::move(screens)), fps_(fps), solid_(solid)
{
}

// Colours are ARGB: red, green, blue and yellow for screens 0 to 3. The mask repeats them, so
// screen 4 is red again, and keeps the index within the table.
unsigned Agent::SolidColour(int screen)
{
    static constexpr unsigned colours[] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffff00u};
    return colours[screen & 3];
}
// Defined here because destroying the sessions needs the complete Session type.
Agent::~Agent() = default;

std::optional<QString> Agent::Answer(LinkKind kind, const QString& offer, QString& id, QString& error)
{
    id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The session negotiates without the agent's lock, so a slow offer does not hold up Report or
    // the other sessions. If it fails, the session is destroyed on return and does not enter the
    // map, although id has been set.
    auto session = std::make_unique<Session>(*this, kind, id);
    auto answer = session->Answer(offer, error);
    if (!answer)
        return std::nullopt;
    const std::lock_guard lock(lock_);
    sessions_.emplace(id, std::move(session));
    return answer;
}

bool Agent::Stop(const QString& id)
{
    // Declared outside the locked block so that the session is destroyed after the lock is
    // released. Its destructor waits for threads, and other calls on the agent can go on
    // meanwhile. When true comes back, the link is down.
    std::unique_ptr<Session> gone;
    {
        const std::lock_guard lock(lock_);
        auto it = sessions_.find(id);
        if (it == sessions_.end())
            return false;
        gone = std::move(it->second);
        sessions_.erase(it);
    }
    return true;
}

bool Agent::IgnoreKeyFrameRequests(const QString& id, int screen, int count)
{
    const std::lock_guard lock(lock_);
    auto it = sessions_.find(id);
    return it != sessions_.end() && it->second->IgnoreKeyFrameRequests(screen, count);
}

bool Agent::StopScreen(const QString& id, int screen)
{
    const std::lock_guard lock(lock_);
    auto it = sessions_.find(id);
    return it != sessions_.end() && it->second->StopScreen(screen);
}

bool Agent::Send(const QString& id, const QString& channel, const QByteArray& bytes)
{
    // Held during the whole call, so Stop cannot destroy the session while it is sending. The two
    // calls above rely on the same.
    const std::lock_guard lock(lock_);
    auto it = sessions_.find(id);
    return it != sessions_.end() && it->second->Send(channel, bytes);
}

QJsonObject Agent::Report()
{
    // The agent's lock is taken first and each session's own lock inside it. Code in a session
    // must therefore not wait for the agent's lock while holding its own.
    const std::lock_guard lock(lock_);
    QJsonArray sessions;
    for (const auto& [id, s] : sessions_)
        sessions.append(s->Report());
    // Kept uploads are counted for the agent as a whole, since they outlast the link they came in
    // on.
    return {{u"sessions"_qs, sessions}, {u"keptUploads"_qs, qint64(kept_.Count())}};
}

} // namespace Tarnivex::AgentDouble
