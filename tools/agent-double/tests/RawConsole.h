// The console's side for the agent tests, raw webrtcbin as the console sets it up, and the agent as a
// child process reached over its local HTTP interface.
#pragma once

#include "RtcSupport.h"
#include "TestPrograms.h"

#include <gst/rtp/rtp.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace Kestova::Testing::AgentDouble {

// Gives a test both ends of a session: an agent run as a child process and driven over loopback
// HTTP, and a webrtcbin pipeline that plays the console. OfferTo joins them: Console::Offer makes
// the SDP, the agent's reply carries the answer and the link's id, and Console::Apply hands the
// answer to webrtcbin. From then on GStreamer callbacks count packets and store messages in the
// Console's maps under Lock and signal Changed, on which WaitFor and the waits built on it sleep.
// Media and channels must exist before the offer describes them, so the constructor makes them
// all. Limit bounds each promise of that exchange.
inline constexpr auto Limit = std::chrono::seconds(20);

// One HTTP/1.1 request on 127.0.0.1 (headers: extra lines, each ending in CRLF); the status and the body,
// status 0 when there is no answer.
inline std::pair<int, std::string> HttpRequest(int port, const std::string& method, const std::string& path,
                                               const std::string& body = {}, const std::string& headers = {})
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{30, 0};
    // The limit holds for each read, not for the whole reply. A read that times out returns -1,
    // which ends the loop below, and whatever has arrived by then is judged.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return {0, {}};
    }
    const std::string request =
        method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers +
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
        body;
    if (write(s, request.data(), request.size()) != ssize_t(request.size())) {
        close(s);
        return {0, {}};
    }
    std::string reply;
    char buffer[65536];
    // Read until the announced body is complete: the server may keep the connection open.
    for (ssize_t n; (n = read(s, buffer, sizeof buffer)) > 0;) {
        reply.append(buffer, size_t(n));
        // Searched again after each read, since the headers may come in pieces. Until the blank
        // line is there, head stays empty, the pattern finds nothing and the size test, which
        // needs a valid end, is not reached. With 80 bytes of headers and a length of 20, reading
        // stops at 80 + 4 + 20 = 104 bytes. Without a length it goes on until the server closes or
        // a read times out.
        const auto end = reply.find("\r\n\r\n");
        std::smatch m;
        const std::string head = end == std::string::npos ? std::string() : reply.substr(0, end);
        if (std::regex_search(head, m, std::regex("[Cc]ontent-[Ll]ength: *(\\d+)")) &&
            reply.size() >= end + 4 + std::stoul(m[1]))
            break;
    }
    close(s);
    // "HTTP/1.1 200" is 12 characters, with the three status digits from offset 9; anything
    // shorter has no status to read.
    const auto head = reply.find("\r\n\r\n");
    if (reply.size() < 12 || head == std::string::npos)
        return {0, {}};
    return {std::stoi(reply.substr(9, 3)), reply.substr(head + 4)};
}

// The agent double as a child process; its first line of output is its address.
class AgentProcess {
public:
    // Runs the program with its arguments (argv[0] included).
    explicit AgentProcess(std::vector<std::string> argv)
    {
        // The child writes its standard output to out[1] and the test reads out[0]. If no pipe can
        // be made, the port stays 0 and no child is started.
        int out[2];
        if (pipe(out) != 0)
            return;
        // Made before the fork: the child of a test with threads may not allocate.
        std::vector<char*> args;
        // These point into the strings of argv, which is this constructor's own copy and outlives
        // the fork. execv needs the null pointer that closes the list.
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        // Read before the fork, because getpid in the child would give the child's own id.
        const pid_t test = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            Kestova::Testing::DieWithTestFromChild(test);
            dup2(out[1], 1);
            close(out[0]);
            execv(args[0], args.data());
            // Reached only when execv fails. _exit skips the exit handlers and the buffered output
            // that the child inherited from the test.
            _exit(127);
        }
        // The test must drop its own write end: otherwise a child that dies before printing a line
        // would leave the read below waiting for an end of file that never comes.
        close(out[1]);
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        std::smatch m;
        if (std::regex_search(line, m, std::regex(R"(127\.0\.0\.1:(\d+))")))
            port_ = std::stoi(m[1]);
    }
    ~AgentProcess()
    {
        // The pid is -1 when no child was started, and kill with -1 would signal every process the
        // user may signal. A child that was already reaped is left alone too, since its pid may
        // belong to another process by now.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int Port() const { return port_; }
    // Waits at most the limit for the process to end.
    bool Exited(std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // WNOHANG makes waitpid return 0 while the child still runs, so the loop can keep to
            // its limit. A match also reaps the child.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                return exited_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::pair<int, std::string> Http(const std::string& method, const std::string& path,
                                     const std::string& body = {})
    {
        return HttpRequest(port_, method, path, body);
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    // Set once the child is reaped; the destructor then neither signals nor waits for it.
    bool exited_ = false;
};

// Makes a quoted JSON string, escaping what an SDP needs: its CRLF line ends, quotes and
// backslashes. Other control characters pass through as they are.
inline std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // Adds just the backslash; the character itself follows in the last branch, so a"b becomes
        // a\"b.
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// The reverse of JsonString. A backslash before anything but r or n is dropped and the character
// after it kept, which covers quotes, slashes and backslashes.
inline std::string Unescape(const std::string& json)
{
    std::string out;
    for (size_t i = 0; i < json.size(); ++i) {
        if (json[i] == '\\' && i + 1 < json.size()) {
            const char n = json[++i];
            out += n == 'r' ? '\r' : n == 'n' ? '\n' : n == '/' ? '/' : n;
        } else {
            out += json[i];
        }
    }
    return out;
}

// A string member's value, found by a plain scan (a regular expression recurses once per character and
// overflows the stack on a long value, such as a large message in base64).
inline std::string Member(const std::string& json, const std::string& name)
{
    // The JSON must be compact, with no space around the colon: {"id":"7"} gives 7, {"id": "7"}
    // gives nothing. The first match counts, at whatever depth it stands.
    const std::string key = "\"" + name + "\":\"";
    const auto start = json.find(key);
    if (start == std::string::npos)
        return {};
    const auto from = start + key.size();
    // A backslash takes the next character with it, so an escaped quote does not end the value. A
    // value without a closing quote gives an empty string.
    for (auto at = from; at < json.size(); ++at) {
        if (json[at] == '\\')
            ++at;
        else if (json[at] == '"')
            return Unescape(json.substr(from, at - from));
    }
    return {};
}

// The console's side, raw: four receive-only screens on 96 to 99, sound on 111 and seven channels.
struct Console {
    GstElement* Pipeline = gst_pipeline_new("console");
    // Owned by Pipeline once added to it, so it is not released on its own.
    GstElement* Webrtc = gst_element_factory_make("webrtcbin", nullptr);
    // Guards the maps that GStreamer's threads fill. A test that reads Buffers, Idrs or Received
    // outside WaitFor must take it first.
    std::mutex Lock;
    std::condition_variable Changed;
    // RTP packets by payload type; those whose caps name none are counted under -1.
    std::map<int, int> Buffers;
    std::map<int, int> Idrs;     // RTP packets that start an H.264 IDR slice, by payload type
    std::map<int, GstPad*> Pads; // webrtcbin's src pads by payload type (owned by webrtcbin)
    // By label. The console holds a reference to each channel until its destructor.
    std::map<std::string, GstWebRTCDataChannel*> Channels;
    std::map<std::string, std::vector<std::string>> Received;

    enum class Link { Screen, FileLink };

    // The screen link: four receive-only screens on 96 to 99, sound on 111 and seven channels. The file
    // link: voice sent on 111 and camera on 102, the client's voice on 112 and camera on 103 received,
    // and the "files" channel.
    explicit Console(Link link = Link::Screen)
    {
        // Ends in "payload=" so that the number can be appended. The format parameters are typed
        // as strings because GStreamer turns SDP parameters into string fields, which an integer 1
        // would not match.
        const std::string h264 = "application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,"
                                 "packetization-mode=(string)1,profile-level-id=(string)42e01f,"
                                 "level-asymmetry-allowed=(string)1,rtcp-fb-nack-pli=(boolean)true,payload=";
        const std::string opus =
            "application/"
            "x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,encoding-params=(string)2,payload=";
        // All media and channels share one transport, so a single ICE connection carries the
        // session.
        g_object_set(Webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        gst_bin_add(GST_BIN(Pipeline), Webrtc);
        Tarnivex::AgentDouble::UseLoopbackIce(Webrtc);
        g_signal_connect(Webrtc, "pad-added",
                         G_CALLBACK(+[](GstElement*, GstPad* pad, Console* c) { c->OnPad(pad); }), this);
        std::vector<const char*> labels{"files"};
        if (link == Link::Screen) {
            for (int pt = 96; pt <= 99; ++pt)
                AddTransceiver(h264 + std::to_string(pt));
            AddTransceiver(opus + "111");
            labels = {"input-reliable", "input-motion", "screen-feedback", "pointer-motion",
                      "pointer-shape",  "files",        "elevation"};
        } else {
            AddSender(
                "audiotestsrc is-live=true ! audioconvert ! audioresample ! opusenc ! rtpopuspay pt=111 ! "
                "capsfilter caps=\"" +
                opus + "111\"");
            AddTransceiver(opus + "112");
            AddSender("videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=15/1 ! "
                      "videoconvert ! "
                      "openh264enc ! rtph264pay pt=102 config-interval=-1 ! capsfilter caps=\"" +
                      h264 + "102\"");
            AddTransceiver(h264 + "103");
        }
        // webrtcbin makes no data channel while it is in the NULL state, so it has to be raised
        // before the loop.
        gst_element_set_state(Pipeline, GST_STATE_READY);
        for (const char* label : labels) {
            // input-motion and pointer-motion are unordered and never resent: a lost position is
            // soon replaced, and waiting for it would hold up newer ones. The other channels are
            // ordered and reliable.
            const bool motion = std::string(label).find("motion") != std::string::npos;
            GstStructure* o = motion ? gst_structure_new("o", "ordered", G_TYPE_BOOLEAN, FALSE,
                                                         "max-retransmits", G_TYPE_INT, 0, nullptr)
                                     : gst_structure_new("o", "ordered", G_TYPE_BOOLEAN, TRUE, nullptr);
            GstWebRTCDataChannel* channel = nullptr;
            g_signal_emit_by_name(Webrtc, "create-data-channel", label, o, &channel);
            gst_structure_free(o);
            // This signal brings binary messages only; text messages have a signal of their own,
            // which is not connected, so they do not appear in Received.
            g_signal_connect(channel, "on-message-data",
                             G_CALLBACK(+[](GstWebRTCDataChannel* ch, GBytes* b, Console* c) {
                                 gsize size = 0;
                                 const auto* d = static_cast<const char*>(g_bytes_get_data(b, &size));
                                 gchar* l = nullptr;
                                 g_object_get(ch, "label", &l, nullptr);
                                 const std::lock_guard lock(c->Lock);
                                 // Built from pointer and size, so zero bytes inside a message are
                                 // kept.
                                 c->Received[l].emplace_back(d, size);
                                 g_free(l);
                                 c->Changed.notify_all();
                             }),
                             this);
            // Only wakes the waiters; Open reads the channel's state itself. Taking the lock keeps
            // the signal from falling between a waiter's check and its sleep.
            g_signal_connect(channel, "on-open", G_CALLBACK(+[](GstWebRTCDataChannel*, Console* c) {
                                 const std::lock_guard lock(c->Lock);
                                 c->Changed.notify_all();
                             }),
                             this);
            Channels[label] = channel;
        }
        gst_element_set_state(Pipeline, GST_STATE_PLAYING);
    }
    ~Console()
    {
        // Goes first: it stops the streaming threads, whose callbacks write into this object's
        // maps.
        gst_element_set_state(Pipeline, GST_STATE_NULL);
        for (auto& [l, c] : Channels)
            g_object_unref(c);
        gst_object_unref(Pipeline);
    }

    void AddSender(const std::string& description)
    {
        // TRUE exposes the chain's unlinked src pad on the bin. Linking it then requests a sink
        // pad from webrtcbin, which adds a media section to the offer.
        GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, nullptr);
        gst_bin_add(GST_BIN(Pipeline), bin);
        gst_element_link(bin, Webrtc);
    }

    // Asks the agent for a key frame on the track that arrives with this payload type.
    bool RequestKeyFrame(int pt)
    {
        std::lock_guard lock(Lock);
        // The pad appears only once the agent's media arrives, so false can just mean that it is
        // too early to ask.
        auto it = Pads.find(pt);
        if (it == Pads.end())
            return false;
        // Sent into webrtcbin's src pad, the event travels upstream and leaves as RTCP feedback to
        // the agent.
        return gst_pad_send_event(it->second,
                                  gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    }

    void AddTransceiver(const std::string& caps)
    {
        GstCaps* c = gst_caps_from_string(caps.c_str());
        GstWebRTCRTPTransceiver* t = nullptr;
        g_signal_emit_by_name(Webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, c,
                              &t);
        gst_caps_unref(c);
        if (t)
            gst_object_unref(t);
    }

    // Whether an H.264 RTP packet starts an IDR slice: a single NAL unit of type 5, a STAP-A that holds
    // one, or the first fragment (FU-A) of one.
    static bool StartsIdr(GstBuffer* buffer)
    {
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
            return false;
        const auto* p = static_cast<const guint8*>(gst_rtp_buffer_get_payload(&rtp));
        const guint size = gst_rtp_buffer_get_payload_len(&rtp);
        bool idr = false;
        // The low five bits of the first byte are the NAL type: 0x65 gives 5. In an FU-A the
        // second byte holds the real type and the start bit: 0x85 counts, while 0x05, a later
        // fragment, does not, so a slice split over many packets counts once.
        if (size >= 1 && (p[0] & 0x1f) == 5)
            idr = true;
        else if (size >= 2 && (p[0] & 0x1f) == 28)
            idr = (p[1] & 0x80) && (p[1] & 0x1f) == 5;
        else if (size >= 1 && (p[0] & 0x1f) == 24)
            for (guint at = 1; at + 2 < size && !idr;) {
                // Each unit in a STAP-A follows its two-byte length, the first at offset 1. With a
                // length of 10 there, its header is at 3 and the next length at 1 + 2 + 10 = 13.
                // Even a zero length moves on by two, so the loop ends.
                const guint length = guint(p[at] << 8 | p[at + 1]);
                idr = (p[at + 2] & 0x1f) == 5;
                at += 2 + length;
            }
        gst_rtp_buffer_unmap(&rtp);
        return idr;
    }

    void OnPad(GstPad* pad)
    {
        // webrtcbin also announces the sink pads that AddSender requests; those carry outgoing
        // media.
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
            return;
        int pt = -1;
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            gst_structure_get_int(gst_caps_get_structure(caps, 0), "payload", &pt);
            gst_caps_unref(caps);
        }
        {
            // Held for the map alone, as the probe below takes the same lock.
            const std::lock_guard lock(Lock);
            Pads[pt] = pad;
        }
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        // Without async=FALSE, a sink added to a running pipeline would wait for its first buffer
        // before finishing its state change.
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(Pipeline), sink);
        // An element added to a running bin stays in NULL, where it refuses data, until its state
        // is brought in line.
        gst_element_sync_state_with_parent(sink);
        GstPad* in = gst_element_get_static_pad(sink, "sink");
        // Placed before the pads are linked, so that the first packet is counted too.
        gst_pad_add_probe(
            in, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad* p, GstPadProbeInfo* info, gpointer data) {
                auto* c = static_cast<Console*>(data);
                GstCaps* caps = gst_pad_get_current_caps(p);
                int pt = -1;
                if (caps) {
                    gst_structure_get_int(gst_caps_get_structure(caps, 0), "payload", &pt);
                    gst_caps_unref(caps);
                }
                // The packet is parsed before the lock is taken, to keep the lock short.
                const bool idr = StartsIdr(GST_PAD_PROBE_INFO_BUFFER(info));
                const std::lock_guard lock(c->Lock);
                ++c->Buffers[pt];
                if (idr)
                    ++c->Idrs[pt];
                c->Changed.notify_all();
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
        gst_pad_link(pad, in);
        gst_object_unref(in);
    }

    std::string Offer()
    {
        auto offer = Tarnivex::AgentDouble::Call(
            [&](GstPromise* p) { g_signal_emit_by_name(Webrtc, "create-offer", nullptr, p); }, Limit);
        if (!offer)
            return {};
        GstWebRTCSessionDescription* made = nullptr;
        gst_structure_get(offer.get(), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &made, nullptr);
        gchar* text = gst_sdp_message_as_text(made->sdp);
        // The text is changed before it becomes the local description, so webrtcbin and the agent
        // work from the same terms. Setting it starts ICE gathering, which is why the offer
        // returned is read back afterwards and not taken from here.
        GstWebRTCSessionDescription* local = Tarnivex::AgentDouble::ParseDescription(
            Tarnivex::AgentDouble::WithMaxMessageSize(text), GST_WEBRTC_SDP_TYPE_OFFER);
        g_free(text);
        gst_webrtc_session_description_free(made);
        auto set = Tarnivex::AgentDouble::Call(
            [&](GstPromise* p) { g_signal_emit_by_name(Webrtc, "set-local-description", local, p); }, Limit);
        gst_webrtc_session_description_free(local);
        return set ? Tarnivex::AgentDouble::LocalDescriptionAfterGathering(Webrtc, std::chrono::seconds(5))
                   : std::string();
    }

    bool Apply(const std::string& answer)
    {
        // Text that does not parse never reaches webrtcbin. A true result from this method comes
        // before any connection is up: use Open or ReceivedContaining to wait for that.
        GstWebRTCSessionDescription* remote =
            Tarnivex::AgentDouble::ParseDescription(answer, GST_WEBRTC_SDP_TYPE_ANSWER);
        if (!remote)
            return false;
        auto set = Tarnivex::AgentDouble::Call(
            [&](GstPromise* p) { g_signal_emit_by_name(Webrtc, "set-remote-description", remote, p); },
            Limit);
        gst_webrtc_session_description_free(remote);
        return bool(set);
    }

    template <typename Predicate>
    bool WaitFor(Predicate p, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        // The predicate runs with Lock held, at once and after each wake-up, so it must not call a
        // member that takes Lock, such as RequestKeyFrame. It should test what the callbacks
        // signal: packets, messages or opened channels.
        std::unique_lock lock(Lock);
        return Changed.wait_for(lock, limit, p);
    }

    bool Open(const std::string& label)
    {
        // The label must be one that the constructor made for this kind of link. A channel that is
        // already open returns at once.
        return WaitFor([&] {
            GstWebRTCDataChannelState s{};
            g_object_get(Channels[label], "ready-state", &s, nullptr);
            return s == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
        });
    }

    bool Send(const std::string& label, const std::string& bytes)
    {
        // Copies the bytes, so the caller's string need not outlive the call. Success means that
        // the channel accepted them, not that the agent has them.
        GBytes* b = g_bytes_new(bytes.data(), bytes.size());
        const gboolean ok = gst_webrtc_data_channel_send_data_full(Channels[label], b, nullptr);
        g_bytes_unref(b);
        return ok;
    }

    bool ReceivedContaining(const std::string& label, const std::string& part)
    {
        // Looks through all messages kept so far, so one that came before the call counts as well.
        return WaitFor([&] {
            for (const auto& m : Received[label])
                if (m.find(part) != std::string::npos)
                    return true;
            return false;
        });
    }
};

// What an agent answered to the console's offer: its description and the link's id.
struct AgentAnswer {
    std::string Sdp;
    std::string Link;
};

// The console offers, the agent's `route` ("/screen", "/file-link") answers and the console applies it.
inline ::testing::AssertionResult OfferTo(AgentProcess& agent, Console& console, const std::string& route,
                                          AgentAnswer& answer)
{
    const std::string offer = console.Offer();
    if (offer.empty())
        return ::testing::AssertionFailure() << "the console made no offer";
    // The SDP spans many lines, which a JSON string may not hold raw, hence JsonString.
    const auto [status, body] = agent.Http("POST", route, "{\"sdp\":" + JsonString(offer) + "}");
    if (status != 200)
        return ::testing::AssertionFailure() << route << " answered " << status << ": " << body;
    // Filled in before Apply, so the caller has the answer and the id even when the console
    // refuses it.
    answer.Sdp = Member(body, "sdp");
    answer.Link = Member(body, "id");
    if (!console.Apply(answer.Sdp))
        return ::testing::AssertionFailure() << "the console did not take the answer: " << answer.Sdp;
    return ::testing::AssertionSuccess();
}

} // namespace Kestova::Testing::AgentDouble
