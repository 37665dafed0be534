// Two webrtcbin pipelines on loopback carry data-channel messages larger than 64 KiB whole, in order and in
// both directions while a bulk transfer runs beside them: the rebuilt sctp plugin joins the pieces that
// usrsctp delivers, and both descriptions announce a=max-message-size 262144.
#include "RtcSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

using namespace Tarnivex::AgentDouble;
using namespace std::chrono_literals;

namespace {

// Applies to each negotiation step and each wait for open channels separately, not to a test as a
// whole.
constexpr auto Limit = 20s;

// One end of the connection. GStreamer's threads fill Channels, Received and the counters through
// the signal handlers, and the test's threads read them, all under Lock; Changed wakes the waiting
// side. The handlers hold a pointer to this object, so it must stay in place while the pipeline
// runs.
struct Peer {
    GstElement* Pipeline = nullptr;
    // Owned by the pipeline once added to it, so the destructor releases only the pipeline.
    GstElement* Webrtc = nullptr;
    std::mutex Lock;
    std::condition_variable Changed;
    // Holds one reference for each channel, dropped in the destructor.
    std::vector<GstWebRTCDataChannel*> Channels;
    std::map<std::string, std::vector<std::string>> Received;
    std::size_t BulkReceived = 0;
    // Counts bulk messages of another size than 65,536; they are included in BulkReceived too.
    std::size_t BulkCut = 0;

    explicit Peer(const char* name)
    {
        Pipeline = gst_pipeline_new(name);
        Webrtc = gst_element_factory_make("webrtcbin", nullptr);
        g_object_set(Webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        gst_bin_add(GST_BIN(Pipeline), Webrtc);
        UseLoopbackIce(Webrtc);
        g_signal_connect(Webrtc, "on-data-channel",
                         G_CALLBACK(+[](GstElement*, GstWebRTCDataChannel* c, Peer* p) {
                             // The signal only lends the channel. Adopt keeps a reference, so one
                             // is taken first.
                             p->Adopt(GST_WEBRTC_DATA_CHANNEL(g_object_ref(c)));
                         }),
                         this);
        // Create is called before the pipeline plays, and webrtcbin has to be at least in READY to
        // make a data channel.
        gst_element_set_state(Pipeline, GST_STATE_READY);
    }
    ~Peer()
    {
        for (auto* c : Channels)
            g_object_unref(c);
        // GStreamer requires an element to be back in NULL before its last reference goes.
        gst_element_set_state(Pipeline, GST_STATE_NULL);
        gst_object_unref(Pipeline);
    }

    // Takes over the caller's reference. The handlers are connected before the channel is listed,
    // so a test cannot find it through Channel or AllOpen while it is still without them.
    void Adopt(GstWebRTCDataChannel* channel)
    {
        g_signal_connect(channel, "on-message-data",
                         G_CALLBACK(+[](GstWebRTCDataChannel* c, GBytes* b, Peer* p) {
                             gsize size = 0;
                             const auto* data = static_cast<const char*>(g_bytes_get_data(b, &size));
                             gchar* label = nullptr;
                             g_object_get(c, "label", &label, nullptr);
                             const std::lock_guard lock(p->Lock);
                             // The bulk transfer's messages are counted, not kept: a fast loopback link
                             // carries gigabytes of them in a run.
                             if (std::string_view(label) == "bulk") {
                                 ++p->BulkReceived;
                                 if (size != 65536)
                                     ++p->BulkCut;
                             } else
                                 p->Received[label].emplace_back(data, size);
                             g_free(label);
                             p->Changed.notify_all();
                         }),
                         this);
        g_signal_connect(channel, "on-open", G_CALLBACK(+[](GstWebRTCDataChannel*, Peer* p) {
                             // Nothing is changed here, yet the lock matters: without it the
                             // signal could fall between AllOpen's look at the states and its
                             // going to sleep, and be lost.
                             const std::lock_guard lock(p->Lock);
                             p->Changed.notify_all();
                         }),
                         this);
        // Wakes Bulk's thread once the queue has drained to 512 KiB. No lock is needed, since a
        // wake-up that gets lost costs that thread at most its 20 ms wait.
        g_signal_connect(channel, "on-buffered-amount-low",
                         G_CALLBACK(+[](GstWebRTCDataChannel*, Peer* p) { p->Changed.notify_all(); }), this);
        // The value is spelled as guint64 because g_object_set takes variable arguments and reads
        // exactly the width of the property.
        g_object_set(channel, "buffered-amount-low-threshold", guint64{512 * 1024}, nullptr);
        const std::lock_guard lock(Lock);
        Channels.push_back(channel);
        Changed.notify_all();
    }

    // Call it before Connect: the offer describes a data section only if a channel exists by then.
    // Only the offering side creates channels; the other gets its own through "on-data-channel".
    void Create(const char* label, bool ordered)
    {
        GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, ordered, nullptr);
        GstWebRTCDataChannel* channel = nullptr;
        g_signal_emit_by_name(Webrtc, "create-data-channel", label, options, &channel);
        gst_structure_free(options);
        ASSERT_NE(channel, nullptr) << label;
        Adopt(channel);
    }

    // The pointer is borrowed from Channels and valid as long as the Peer. Null when no channel
    // has that label.
    GstWebRTCDataChannel* Channel(const std::string& label)
    {
        const std::lock_guard lock(Lock);
        for (auto* c : Channels) {
            gchar* l = nullptr;
            g_object_get(c, "label", &l, nullptr);
            const bool match = label == l;
            g_free(l);
            if (match)
                return c;
        }
        return nullptr;
    }

    bool AllOpen(size_t count)
    {
        std::unique_lock lock(Lock);
        return Changed.wait_for(lock, Limit, [&] {
            // The answering side's channels appear one after the other. Without the count, an
            // empty or partial list would pass as all open.
            if (Channels.size() < count)
                return false;
            for (auto* c : Channels) {
                GstWebRTCDataChannelState state{};
                g_object_get(c, "ready-state", &state, nullptr);
                if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN)
                    return false;
            }
            return true;
        });
    }

    bool WaitReceived(const std::string& label, size_t count, std::chrono::seconds limit)
    {
        std::unique_lock lock(Lock);
        // Indexing makes an empty entry for a label not seen yet, so waiting may begin before the
        // first message.
        return Changed.wait_for(lock, limit, [&] { return Received[label].size() >= count; });
    }

    bool WaitBulk(size_t count, std::chrono::seconds limit)
    {
        std::unique_lock lock(Lock);
        return Changed.wait_for(lock, limit, [&] { return BulkReceived >= count; });
    }
    std::size_t BulkCutCount()
    {
        const std::lock_guard lock(Lock);
        return BulkCut;
    }

    std::vector<std::string> ReceivedOn(const std::string& label)
    {
        const std::lock_guard lock(Lock);
        // Returns a copy, so the caller can compare and sort without holding the lock.
        return Received[label];
    }

    // Reads the limit the transport really applies, beside the one written in the descriptions. 0
    // means that there is no transport yet.
    guint64 SctpLimit()
    {
        GObject* sctp = nullptr;
        g_object_get(Webrtc, "sctp-transport", &sctp, nullptr);
        guint64 size = 0;
        if (sctp) {
            g_object_get(sctp, "max-message-size", &size, nullptr);
            g_object_unref(sctp);
        }
        return size;
    }
};

std::string Text(const GstWebRTCSessionDescription* d)
{
    gchar* t = gst_sdp_message_as_text(d->sdp);
    std::string s = t;
    g_free(t);
    return s;
}

// Offer and answer as the console and the agent make them; each side may announce its message size.
struct Negotiated {
    std::string Offer;
    std::string Answer;
};

// Runs the whole exchange in order: the offer is made and set on both sides, then the answer
// likewise. Empty as soon as one step fails. `answerAnnounces` decides whether the answer names a
// message size; the offer does in both cases.
std::optional<Negotiated> Connect(Peer& offerer, Peer& answerer, bool answerAnnounces)
{
    Negotiated n;
    auto offer = Call(
        [&](GstPromise* p) { g_signal_emit_by_name(offerer.Webrtc, "create-offer", nullptr, p); }, Limit);
    if (!offer)
        return std::nullopt;
    GstWebRTCSessionDescription* made = nullptr;
    gst_structure_get(offer.get(), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &made, nullptr);
    // The size is put into the text before the description is set, so that webrtcbin itself holds
    // it and the text read back after gathering still has it.
    GstWebRTCSessionDescription* local =
        ParseDescription(WithMaxMessageSize(Text(made)), GST_WEBRTC_SDP_TYPE_OFFER);
    gst_webrtc_session_description_free(made);
    auto set =
        Call([&](GstPromise* p) { g_signal_emit_by_name(offerer.Webrtc, "set-local-description", local, p); },
             Limit);
    gst_webrtc_session_description_free(local);
    if (!set)
        return std::nullopt;
    // The peers exchange no candidates one by one. The text is therefore taken after gathering,
    // when it contains them.
    n.Offer = LocalDescriptionAfterGathering(offerer.Webrtc, 5s);

    GstWebRTCSessionDescription* remote = ParseDescription(n.Offer, GST_WEBRTC_SDP_TYPE_OFFER);
    set = Call(
        [&](GstPromise* p) { g_signal_emit_by_name(answerer.Webrtc, "set-remote-description", remote, p); },
        Limit);
    gst_webrtc_session_description_free(remote);
    if (!set)
        return std::nullopt;
    auto answer = Call(
        [&](GstPromise* p) { g_signal_emit_by_name(answerer.Webrtc, "create-answer", nullptr, p); }, Limit);
    if (!answer)
        return std::nullopt;
    // gst_structure_get hands out a copy, which is freed below; `made` held the offer before and
    // was freed then.
    gst_structure_get(answer.get(), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &made, nullptr);
    std::string answerText = Text(made);
    gst_webrtc_session_description_free(made);
    if (answerAnnounces)
        answerText = WithMaxMessageSize(answerText);
    local = ParseDescription(answerText, GST_WEBRTC_SDP_TYPE_ANSWER);
    set = Call(
        [&](GstPromise* p) { g_signal_emit_by_name(answerer.Webrtc, "set-local-description", local, p); },
        Limit);
    gst_webrtc_session_description_free(local);
    if (!set)
        return std::nullopt;
    n.Answer = LocalDescriptionAfterGathering(answerer.Webrtc, 5s);

    remote = ParseDescription(n.Answer, GST_WEBRTC_SDP_TYPE_ANSWER);
    set = Call(
        [&](GstPromise* p) { g_signal_emit_by_name(offerer.Webrtc, "set-remote-description", remote, p); },
        Limit);
    gst_webrtc_session_description_free(remote);
    if (!set)
        return std::nullopt;
    return n;
}

// `error` is written only on failure and otherwise left as it was. The bytes are copied, so the
// caller's string may go right after the call.
bool Send(GstWebRTCDataChannel* channel, const std::string& bytes, std::string* error = nullptr)
{
    GBytes* b = g_bytes_new(bytes.data(), bytes.size());
    GError* e = nullptr;
    const gboolean ok = gst_webrtc_data_channel_send_data_full(channel, b, &e);
    g_bytes_unref(b);
    if (e) {
        if (error)
            *error = e->message;
        g_error_free(e);
    }
    return ok;
}

// Sends 64 KiB messages until stopped, keeping the channel's send queue near 1 MiB. The test then waits
// until all of them have arrived: sctpenc 1.22 deadlocks when a pipeline stops while it still waits for
// room to send.
class Bulk {
public:
    // Peer and channel are used from the thread without a reference of its own, so both must
    // outlive this object.
    Bulk(Peer& peer, GstWebRTCDataChannel* channel)
        : thread_([this, &peer, channel] {
              const std::string chunk(65536, 'b');
              while (!stop_) {
                  guint64 buffered = 0;
                  g_object_get(channel, "buffered-amount", &buffered, nullptr);
                  // Sends while at most 983,040 bytes are queued, so that another 65,536 bring the
                  // queue to 1 MiB at the most.
                  if (buffered + chunk.size() <= 1024 * 1024) {
                      // Only accepted messages are counted. A refused one would otherwise leave
                      // WaitBulk waiting for something that was never sent.
                      if (Send(channel, chunk))
                          ++sent_;
                      continue;
                  }
                  std::unique_lock lock(peer.Lock);
                  // The time limit also lets the thread notice stop_, which Stop sets without
                  // notifying.
                  peer.Changed.wait_for(lock, 20ms);
              }
          })
    {
    }
    ~Bulk() { Stop(); }
    // May be called more than once: the destructor calls it again and finds nothing to join. Once
    // it returns, Sent no longer changes.
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int Sent() const { return sent_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};
    // Declared last, so that stop_ and sent_ are initialised before the thread starts to use them.
    std::thread thread_;
};

// The seed shifts all bytes alike: byte 0 is 131 for seed 1 and 262 & 0xff = 6 for seed 2.
// Messages of one size but different seeds, as used here, thus differ throughout.
std::string Message(size_t size, int seed)
{
    std::string m(size, '\0');
    for (size_t i = 0; i < size; ++i)
        m[i] = static_cast<char>((seed * 131 + i * 7 + i / 251) & 0xff);
    return m;
}

class LargeMessages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sctpFile = InitGstreamer(RegistryFile()); }
    static inline std::string sctpFile;
};

// The tests below depend on this plugin, so a failure here explains theirs.
TEST_F(LargeMessages, TheConsolesSctpPluginIsLoadedAheadOfTheSystems)
{
    EXPECT_EQ(sctpFile, std::string(ConsolePluginDir) + "/libgstsctp.so")
        << "scripts/install-deps.sh builds and installs it";
}

TEST_F(LargeMessages, ArriveWholeAndInOrderBothWaysBesideABulkTransfer)
{
    Peer console("console");
    Peer agent("agent");
    console.Create("messages", true);
    console.Create("unordered", false);
    console.Create("bulk", true);
    gst_element_set_state(console.Pipeline, GST_STATE_PLAYING);
    gst_element_set_state(agent.Pipeline, GST_STATE_PLAYING);

    const auto negotiated = Connect(console, agent, true);
    ASSERT_TRUE(negotiated);
    EXPECT_EQ(AnnouncedMaxMessageSize(negotiated->Offer), MaxMessageSize);
    EXPECT_EQ(AnnouncedMaxMessageSize(negotiated->Answer), MaxMessageSize);
    ASSERT_TRUE(console.AllOpen(3));
    ASSERT_TRUE(agent.AllOpen(3));
    EXPECT_EQ(console.SctpLimit(), guint64{MaxMessageSize});
    EXPECT_EQ(agent.SctpLimit(), guint64{MaxMessageSize});

    // Declared after the peers and so destroyed before them, which stops both threads even when an
    // assertion leaves the test early.
    Bulk consoleBulk(console, console.Channel("bulk"));
    Bulk agentBulk(agent, agent.Channel("bulk"));
    const std::vector<size_t> sizes{1, 65536, 65537, 200000, 262144};
    std::map<std::string, std::vector<std::string>> sent;
    int seed = 0;
    for (const char* label : {"messages", "unordered"})
        for (Peer* from : {&console, &agent})
            for (size_t size : sizes) {
                // Seeds run from 1 to 20 over two channels, two directions and five sizes, so no
                // two messages are alike and a mix-up shows.
                std::string m = Message(size, ++seed);
                std::string error;
                ASSERT_TRUE(Send(from->Channel(label), m, &error)) << label << " " << size << ": " << error;
                sent[std::string(from == &console ? "to-agent/" : "to-console/") + label].push_back(
                    std::move(m));
            }

    for (const char* label : {"messages", "unordered"})
        for (Peer* to : {&agent, &console}) {
            const std::string key = std::string(to == &agent ? "to-agent/" : "to-console/") + label;
            ASSERT_TRUE(to->WaitReceived(label, sizes.size(), 60s)) << key;
            auto got = to->ReceivedOn(label);
            auto want = sent[key];
            std::vector<size_t> gotSizes;
            for (const auto& m : got)
                gotSizes.push_back(m.size());
            if (std::string(label) == "unordered") {
                // Without ordering only the set of messages counts, so both sides are sorted
                // before they are compared.
                std::sort(got.begin(), got.end());
                std::sort(want.begin(), want.end());
            } else {
                // Sizes first: a message cut into pieces shows here as extra, smaller entries,
                // which is easier to read than a failed comparison of contents.
                EXPECT_EQ(gotSizes, sizes) << key;
            }
            EXPECT_TRUE(got == want) << key << ": the messages arrived changed";
        }

    // Both are stopped before Sent is read, as the number could still grow until then. Each count
    // is then awaited at the opposite peer.
    consoleBulk.Stop();
    agentBulk.Stop();
    EXPECT_GT(consoleBulk.Sent(), 0);
    EXPECT_GT(agentBulk.Sent(), 0);
    ASSERT_TRUE(agent.WaitBulk(size_t(consoleBulk.Sent()), 120s));
    ASSERT_TRUE(console.WaitBulk(size_t(agentBulk.Sent()), 120s));
    for (Peer* p : {&console, &agent})
        EXPECT_EQ(p->BulkCutCount(), 0u) << "a bulk message arrived cut";
}

TEST_F(LargeMessages, AnAnswerWithoutASizeLimitsSendsTo64KiB)
{
    Peer console("console");
    Peer agent("agent");
    console.Create("messages", true);
    gst_element_set_state(console.Pipeline, GST_STATE_PLAYING);
    gst_element_set_state(agent.Pipeline, GST_STATE_PLAYING);
    const auto negotiated = Connect(console, agent, false);
    ASSERT_TRUE(negotiated);
    EXPECT_FALSE(AnnouncedMaxMessageSize(negotiated->Answer));
    ASSERT_TRUE(console.AllOpen(1));
    ASSERT_TRUE(agent.AllOpen(1));

    std::string error;
    EXPECT_TRUE(Send(console.Channel("messages"), Message(65536, 1), &error)) << error;
    // One byte over 65,536 is refused by the sender itself, although its own offer named 262,144:
    // what counts is what the answer announced.
    EXPECT_FALSE(Send(console.Channel("messages"), Message(65537, 2), &error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(agent.WaitReceived("messages", 1, 30s));
    EXPECT_EQ(agent.ReceivedOn("messages").front(), Message(65536, 1));
}

} // namespace
