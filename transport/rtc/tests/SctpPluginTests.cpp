// The console's sctp plugin on its own: two associations wired back to back in one pipeline, so that a test
// can cut packets out of one direction.
#include "RtcLoop.h"

#include "WaitUntil.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr guint16 Stream = 1;

std::uint16_t Read16(const guint8* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return ntohs(v);
}

// Drops, once, the packet that carries the given DATA fragment (counted from 0) of the first message on
// Stream.
struct FragmentCutter {
    int fragment;
    std::atomic<int> seen{0};
    std::atomic<bool> cut{false};

    bool ShouldDrop(const guint8* packet, gsize size)
    {
        constexpr gsize CommonHeader = 12;
        bool drop = false;
        for (gsize at = CommonHeader; at + 4 <= size;) {
            const guint8 type = packet[at];
            const std::uint16_t length = Read16(packet + at + 2);
            if (length < 4)
                break;
            if (type == 0 && length >= 16 && Read16(packet + at + 8) == Stream &&
                Read16(packet + at + 10) == 0 && seen++ == fragment && !cut.exchange(true))
                drop = true;
            at += (length + 3u) & ~3u;
        }
        return drop;
    }
};

struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<guint8>> messages;
    std::vector<std::string> pads; // the decoder's pad each message came out of, "src_<stream>"
};

// The plugin keeps its associations to itself: a test finds one by watching the type's instances being made.
class Associations {
public:
    // False while the plugin has not made its first association (the type is not there yet).
    static bool Watch()
    {
        const GType type = g_type_from_name("GstSctpAssociation");
        if (!type)
            return false;
        auto* klass = G_OBJECT_CLASS(g_type_class_ref(type));
        std::lock_guard lock(mutex_);
        if (klass->constructed != &Constructed) {
            chained_ = klass->constructed;
            klass->constructed = &Constructed;
        }
        return true;
    }

    // A new reference to the live association of that id, or nullptr.
    static GObject* Find(guint id)
    {
        std::lock_guard lock(mutex_);
        for (auto& weak : seen_) {
            GObject* association = static_cast<GObject*>(g_weak_ref_get(weak.get()));
            if (!association)
                continue;
            guint its = 0;
            g_object_get(association, "association-id", &its, nullptr);
            if (its == id)
                return association;
            g_object_unref(association);
        }
        return nullptr;
    }

private:
    static void Constructed(GObject* association)
    {
        void (*chained)(GObject*) = nullptr;
        {
            std::lock_guard lock(mutex_);
            chained = chained_;
            auto weak = std::make_unique<GWeakRef>();
            g_weak_ref_init(weak.get(), association);
            seen_.push_back(std::move(weak));
        }
        if (chained)
            chained(association);
    }

    static inline std::mutex mutex_;
    static inline void (*chained_)(GObject*) = nullptr;
    static inline std::vector<std::unique_ptr<GWeakRef>>
        seen_; // kept for the process: the class keeps our hook
};

class SctpPair {
public:
    // The first association takes `id`, the second `id + 1`.
    explicit SctpPair(guint id = 64000)
    {
        (void)Tarnivex::Transport::Native::RtcLoop::Instance(); // puts the console's plugin first
        pipeline_ = gst_pipeline_new(nullptr);
        for (int side = 0; side < 2; ++side) {
            enc_[side] = gst_element_factory_make("sctpenc", nullptr);
            dec_[side] = gst_element_factory_make("sctpdec", nullptr);
            g_object_set(enc_[side], "sctp-association-id", id + side, "remote-sctp-port", 5000, nullptr);
            g_object_set(dec_[side], "sctp-association-id", id + side, "local-sctp-port", 5000, nullptr);
            g_signal_connect(enc_[side], "sctp-association-established", G_CALLBACK(&SctpPair::OnEstablished),
                             this);
            gst_bin_add_many(GST_BIN(pipeline_), enc_[side], dec_[side], nullptr);
        }
        gst_element_link(enc_[0], dec_[1]);
        gst_element_link(enc_[1], dec_[0]);
        GstPad* wire = gst_element_get_static_pad(enc_[0], "src");
        gst_pad_add_probe(wire, GST_PAD_PROBE_TYPE_BUFFER, &SctpPair::OnWire, this, nullptr);
        gst_object_unref(wire);
        g_signal_connect(dec_[1], "pad-added", G_CALLBACK(&SctpPair::OnDecoderPad), this);
    }

    ~SctpPair()
    {
        for (auto& [stream, source] : sources_) {
            gst_pad_set_active(source, FALSE);
            gst_object_unref(source);
        }
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }

    SctpPair(const SctpPair&) = delete;
    SctpPair& operator=(const SctpPair&) = delete;

    bool Start()
    {
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return false;
        std::unique_lock lock(inbox_.mutex);
        return inbox_.arrived.wait_for(lock, 20s, [&] { return established_ == 2; });
    }

    // A stream from the first association to the second, ordered and never retransmitted.
    void OpenUnreliableOrderedStream()
    {
        OpenStream(Stream, "application/data,ordered=(boolean)true,partially-reliability=(string)rtx,"
                           "reliability-parameter=(uint)0,ppid=(uint)53");
    }

    // A stream from the first association to the second, ordered and reliable, as a data channel's.
    void OpenReliableOrderedStream(guint16 stream)
    {
        OpenStream(stream, "application/data,ordered=(boolean)true,partially-reliability=(string)none,"
                           "ppid=(uint)53");
    }

    // Blocks while the association has no room for the message.
    GstFlowReturn Send(const std::vector<guint8>& message, guint16 stream = Stream)
    {
        GstBuffer* buffer = gst_buffer_new_memdup(message.data(), message.size());
        return gst_pad_push(sources_.at(stream), buffer);
    }

    bool WaitForMessages(std::size_t count, std::chrono::seconds limit)
    {
        std::unique_lock lock(inbox_.mutex);
        return inbox_.arrived.wait_for(lock, limit, [&] { return inbox_.messages.size() >= count; });
    }

    std::vector<std::vector<guint8>> Messages()
    {
        std::lock_guard lock(inbox_.mutex);
        return inbox_.messages;
    }

    std::vector<std::string> MessagePads()
    {
        std::lock_guard lock(inbox_.mutex);
        return inbox_.pads;
    }

    FragmentCutter cutter{.fragment = -1};
    // While set, no packet gets from the first association to the second: a link that has stalled.
    std::atomic<bool> stalled{false};

private:
    void OpenStream(guint16 stream, const char* description)
    {
        GstPad* source = gst_pad_new(("src_" + std::to_string(stream)).c_str(), GST_PAD_SRC);
        gst_pad_set_active(source, TRUE);
        GstPad* sink = gst_element_request_pad_simple(enc_[0], ("sink_" + std::to_string(stream)).c_str());
        gst_pad_link(source, sink);
        gst_object_unref(sink);
        gst_pad_push_event(source,
                           gst_event_new_stream_start(("sctp-test-" + std::to_string(stream)).c_str()));
        GstCaps* caps = gst_caps_from_string(description);
        gst_pad_push_event(source, gst_event_new_caps(caps));
        gst_caps_unref(caps);
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_BYTES);
        gst_pad_push_event(source, gst_event_new_segment(&segment));
        sources_[stream] = source;
    }

    static void OnEstablished(GstElement*, gboolean established, SctpPair* self)
    {
        std::lock_guard lock(self->inbox_.mutex);
        if (established)
            ++self->established_;
        self->inbox_.arrived.notify_all();
    }

    static GstPadProbeReturn OnWire(GstPad*, GstPadProbeInfo* info, gpointer user)
    {
        auto* self = static_cast<SctpPair*>(user);
        GstMapInfo map;
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return GST_PAD_PROBE_OK;
        const bool drop = self->cutter.ShouldDrop(map.data, map.size) || self->stalled.load();
        gst_buffer_unmap(buffer, &map);
        return drop ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    }

    static void OnDecoderPad(GstElement*, GstPad* pad, SctpPair* self)
    {
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &SctpPair::OnMessage, self, nullptr);
    }

    static GstPadProbeReturn OnMessage(GstPad* pad, GstPadProbeInfo* info, gpointer user)
    {
        auto* self = static_cast<SctpPair*>(user);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        std::vector<guint8> message(gst_buffer_get_size(buffer));
        gst_buffer_extract(buffer, 0, message.data(), message.size());
        std::lock_guard lock(self->inbox_.mutex);
        self->inbox_.messages.push_back(std::move(message));
        gchar* name = gst_pad_get_name(pad);
        self->inbox_.pads.emplace_back(name);
        g_free(name);
        self->inbox_.arrived.notify_all();
        return GST_PAD_PROBE_DROP;
    }

    GstElement* pipeline_ = nullptr;
    GstElement* enc_[2] = {};
    GstElement* dec_[2] = {};
    std::map<guint16, GstPad*> sources_;
    Inbox inbox_;
    int established_ = 0;
};

} // namespace

TEST(SctpPlugin, AMessageGivenUpAfterItsFirstPiecesLeavesNothingBehindOnItsStream)
{
    // A lost fragment of an unreliable message is never sent again: the receiver, which has begun handing the
    // message over in pieces, must drop what it holds of it, or the next message of the stream is held back
    // behind it (or arrives with it in front).
    if (Tarnivex::Transport::Native::RtcLoop::SctpPluginFolder().empty())
        GTEST_SKIP() << "the sctp plugin that reassembles large messages is not built here";
    SctpPair pair;
    pair.cutter.fragment = 150; // well past the first pieces handed over (about 64 KiB)
    ASSERT_TRUE(pair.Start());
    pair.OpenUnreliableOrderedStream();
    const std::vector<guint8> large(240000, 0x5A);
    const std::vector<guint8> after{'a', 'f', 't', 'e', 'r'};
    ASSERT_EQ(pair.Send(large), GST_FLOW_OK);
    ASSERT_EQ(pair.Send(after), GST_FLOW_OK);
    ASSERT_TRUE(pair.WaitForMessages(1, 30s)) << "nothing arrived; cut: " << pair.cutter.cut;
    ASSERT_TRUE(pair.cutter.cut);
    const auto got = pair.Messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], after);
}

// Counts the decoder's warnings that name a dropped message.
struct DropWatch {
    DropWatch()
    {
        gst_debug_set_threshold_for_name("sctpdec", GST_LEVEL_WARNING);
        (gst_debug_add_log_function)(&DropWatch::Log, this,
                                     nullptr); // the macro compares with a void pointer
    }
    ~DropWatch() { gst_debug_remove_log_function_by_data(this); }
    DropWatch(const DropWatch&) = delete;
    DropWatch& operator=(const DropWatch&) = delete;

    static void Log(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*, gint,
                    GObject*, GstDebugMessage* message, gpointer self)
    {
        const char* text = gst_debug_message_get(message);
        if (level == GST_LEVEL_WARNING &&
            std::strcmp(gst_debug_category_get_name(category), "sctpdec") == 0 && text &&
            std::strstr(text, "has no pad"))
            ++static_cast<DropWatch*>(self)->drops;
    }

    std::atomic<int> drops{0};
};

TEST(SctpPlugin, AMessageForAStreamWithoutAPadAfterTheAssociationLeftItsConnectedStateIsDropped)
{
    // A link that drops mid-transfer: the receiving side no longer counts as connected when a message comes
    // for a stream it has no pad for yet. It can make no pad then; the message goes, the process stays.
    if (Tarnivex::Transport::Native::RtcLoop::SctpPluginFolder().empty())
        GTEST_SKIP() << "the console's sctp plugin is not built here";
    if (!Associations::Watch()) {
        SctpPair first(64010); // makes the plugin register its association type
        ASSERT_TRUE(first.Start());
        ASSERT_TRUE(Associations::Watch());
    }
    SctpPair pair(64020);
    ASSERT_TRUE(pair.Start());
    GObject* receiving = Associations::Find(64021);
    ASSERT_NE(receiving, nullptr);
    DropWatch watch;
    constexpr int Connected = 3, Disconnecting = 4;
    g_object_set(receiving, "state", Disconnecting, nullptr);
    pair.OpenUnreliableOrderedStream();
    ASSERT_EQ(pair.Send({'l', 'o', 's', 't'}), GST_FLOW_OK);
    EXPECT_TRUE(Kestova::Testing::WaitUntil([&] { return watch.drops.load() > 0; }));

    // Connected again, the stream carries the next message, and only that one.
    g_object_set(receiving, "state", Connected, nullptr);
    g_object_unref(receiving);
    const std::vector<guint8> after{'a', 'f', 't', 'e', 'r'};
    ASSERT_EQ(pair.Send(after), GST_FLOW_OK);
    ASSERT_TRUE(pair.WaitForMessages(1, 30s));
    const auto got = pair.Messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], after);
}

// Two reliable streams from the first association to the second; a thread of its own feeds the bulk one with
// file-transfer data messages (numbered by their first byte) while the link is stalled.
struct BulkBehindAStall {
    static constexpr guint16 Bulk = 1, Other = 3;
    static constexpr std::size_t BulkSize = 16401; // a file transfer's data message

    BulkBehindAStall(guint id, int count) : pair(id), count(count) {}
    ~BulkBehindAStall()
    {
        pair.stalled = false;
        if (bulk.joinable())
            bulk.join();
    }
    BulkBehindAStall(const BulkBehindAStall&) = delete;
    BulkBehindAStall& operator=(const BulkBehindAStall&) = delete;

    // True once the bulk stream has nearly filled the 1 MiB send buffer: nothing is acknowledged while the
    // link is stalled, so it stays full.
    bool Start()
    {
        if (!pair.Start())
            return false;
        pair.OpenReliableOrderedStream(Bulk);
        pair.OpenReliableOrderedStream(Other);
        pair.stalled = true;
        bulk = std::thread([this] {
            for (int i = 0; i < count; ++i)
                if (pair.Send(std::vector<guint8>(BulkSize, guint8(i)), Bulk) == GST_FLOW_OK)
                    ++taken;
        });
        return Kestova::Testing::WaitUntil([&] { return taken.load() >= 60; });
    }

    // Lets the link go and waits for every message; the bulk messages delivered ahead of the other stream's
    // message, or -1 when it did not come. The bulk messages must come whole and in order.
    int BulkAheadOf(const std::vector<guint8>& other)
    {
        pair.stalled = false;
        bulk.join();
        if (!pair.WaitForMessages(std::size_t(count) + 1, 120s))
            return -1;
        const auto got = pair.Messages();
        const auto pads = pair.MessagePads();
        int nextBulk = 0;
        int ahead = -1;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (pads[i] == "src_" + std::to_string(Other)) {
                EXPECT_EQ(got[i], other);
                ahead = nextBulk;
                continue;
            }
            EXPECT_EQ(got[i].size(), BulkSize);
            EXPECT_EQ(got[i][0], guint8(nextBulk)) << "bulk message " << nextBulk << " out of order";
            ++nextBulk;
        }
        EXPECT_EQ(nextBulk, count);
        return ahead;
    }

    SctpPair pair;
    const int count;
    std::atomic<int> taken{0};
    std::thread bulk;
};

TEST(SctpPlugin, ASmallMessageOnAnotherStreamIsNotHeldBehindBulkDataThatFilledTheSendBuffer)
{
    // A file transfer keeps the association's send buffer full. A small message on another stream (a pointer
    // move, a screen's feedback) must still be taken while the link has no room for the next large message,
    // and go out ahead of the bulk data queued before it.
    if (Tarnivex::Transport::Native::RtcLoop::SctpPluginFolder().empty())
        GTEST_SKIP() << "the console's sctp plugin is not built here";
    BulkBehindAStall link(64030, 80);
    ASSERT_TRUE(link.Start());

    std::atomic<bool> smallTaken{false};
    const std::vector<guint8> ping{'p', 'i', 'n', 'g'};
    std::thread small([&] { smallTaken = link.pair.Send(ping, BulkBehindAStall::Other) == GST_FLOW_OK; });
    const bool takenWhileStalled = Kestova::Testing::WaitUntil([&] { return smallTaken.load(); }, 20s);
    const int bulkBefore = link.taken.load();
    const int bulkAhead = link.BulkAheadOf(ping);
    small.join();
    EXPECT_TRUE(takenWhileStalled) << "the small message waited for room for the bulk stream's next message";
    EXPECT_LT(bulkBefore, link.count) << "the send buffer never filled";
    ASSERT_GE(bulkAhead, 0) << "the small message did not arrive";
    // What had been sent before the stall and what goes out again first after it may go before it; the rest
    // of the bulk messages queued before it must not.
    EXPECT_LT(bulkAhead, bulkBefore / 2) << "of the " << bulkBefore << " bulk messages queued before it";
}

TEST(SctpPlugin, ALargeMessageIsNotHeldBackForEverBySmallerOnesOfAnotherStream)
{
    // Smaller messages go first while a large one waits for room, but only as many bytes of them as the large
    // one has: a file transfer's frames must not hold a large message of another channel until it ends.
    if (Tarnivex::Transport::Native::RtcLoop::SctpPluginFolder().empty())
        GTEST_SKIP() << "the console's sctp plugin is not built here";
    BulkBehindAStall link(64040, 250); // 4 MB: most of it is still to come when the large message is pushed
    ASSERT_TRUE(link.Start());

    const std::vector<guint8> large(200'000, 0xA5); // as long as 12 of the bulk stream's messages
    const int bulkAtPush = link.taken.load();
    std::atomic<bool> largeTaken{false};
    std::atomic<int> bulkAtTaken{0};
    std::thread sender([&] {
        largeTaken = link.pair.Send(large, BulkBehindAStall::Other) == GST_FLOW_OK;
        bulkAtTaken = link.taken.load();
    });
    const int bulkAhead = link.BulkAheadOf(large);
    sender.join();
    EXPECT_TRUE(largeTaken);
    // While it waited for room, about its own length of bulk messages went first (the count is read on
    // another thread than the one sending them, hence the slack), not the rest of the transfer.
    EXPECT_LE(bulkAtTaken - bulkAtPush, 24) << "of " << link.count - bulkAtPush << " bulk messages to come";
    ASSERT_GE(bulkAhead, 0) << "the large message did not arrive";
    EXPECT_LE(bulkAhead, bulkAtTaken + 1) << "of " << link.count << " bulk messages";
}
