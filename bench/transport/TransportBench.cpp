// Run: build/bench/transport/tarnivex_transport_bench. "Throughput" streams 4 MiB in messages of 16 KiB
// and 256 KiB on "files" to a raw webrtcbin peer, keeping at most 1 MiB buffered (bytes_per_second):
// "Peer" sends through the console's RtcPeer, "Raw" through a webrtcbin offerer driven directly with the
// same settings, the reference that the peer should come within 10 % of. "RoundTrip" times a small
// message to the echoing peer and back, idle and while another channel carries a bulk transfer (p50 and
// p95 in microseconds). "Screens" receives four 1920 x 1080 screens at 30 pictures a second from the
// agent double (a separate process, so that its encoders are not counted) for 10 s: access units a second
// (120 is every one), the units whose RTP timestamp is exactly the one before plus 3000 (30 per second
// of 90 kHz clock, give or take the sender's rounding of one unit), and the CPU the receiving process
// spends, in percent of one core and in microseconds a unit.

#include "AwaitTask.h"
#ifdef KESTOVA_AGENT_DOUBLE
#include "RawConsole.h"
#endif
#include "RawWebrtcAgent.h"

#include "transport/rtc/RtcLoop.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <benchmark/benchmark.h>

#include <ctime>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

using namespace Tarnivex::Transport;
using namespace Kestova::Testing;
using namespace Kestova::Testing::Rtc;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int HighWater = 1 << 20;
constexpr std::int64_t StreamBytes = 4 << 20;

// Waits without sleeping: the figures must not carry a polling period.
template <typename F> bool Spin(F done, std::chrono::seconds limit = 30s)
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

GstPromise* Emit(GstElement* webrtc, const char* action, gpointer argument)
{
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, action, argument, promise);
    gst_promise_wait(promise);
    return promise;
}

// The reference: a webrtcbin offerer with one "files" channel, set up as the binding sets up its own.
struct RawOfferer {
    explicit RawOfferer(RawWebrtcAgent& agent)
    {
        pipeline = gst_pipeline_new(nullptr);
        webrtc = gst_element_factory_make("webrtcbin", nullptr);
        gst_bin_add(GST_BIN(pipeline), webrtc);
        g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        gst_element_set_state(pipeline, GST_STATE_READY);
        g_signal_emit_by_name(webrtc, "create-data-channel", "files", nullptr, &channel);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstPromise* created = Emit(webrtc, "create-offer", nullptr);
        GstWebRTCSessionDescription* offer = nullptr;
        gst_structure_get(gst_promise_get_reply(created), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                          &offer, nullptr);
        gst_promise_unref(created);
        for (guint i = 0; i < gst_sdp_message_medias_len(offer->sdp); ++i) {
            auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(offer->sdp, i));
            if (std::string(gst_sdp_media_get_media(media)) == "application")
                gst_sdp_media_add_attribute(media, "max-message-size", "262144");
        }
        gst_promise_unref(Emit(webrtc, "set-local-description", offer));
        gst_webrtc_session_description_free(offer);
        Spin([&] {
            GstWebRTCICEGatheringState state;
            g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
            return state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
        });
        GstWebRTCSessionDescription* local = nullptr;
        g_object_get(webrtc, "local-description", &local, nullptr);
        gchar* text = gst_sdp_message_as_text(local->sdp);
        gst_webrtc_session_description_free(local);
        GstSDPMessage* sdp = nullptr;
        gst_sdp_message_new_from_text(agent.Answer(text).c_str(), &sdp);
        g_free(text);
        auto* answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
        gst_promise_unref(Emit(webrtc, "set-remote-description", answer));
        gst_webrtc_session_description_free(answer);
        ok = Spin([&] {
            GstWebRTCDataChannelState state;
            g_object_get(channel, "ready-state", &state, nullptr);
            return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
        });
    }
    ~RawOfferer()
    {
        gst_webrtc_data_channel_close(channel);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        g_object_unref(channel);
        gst_object_unref(pipeline);
    }
    int Buffered() const
    {
        guint64 amount = 0;
        g_object_get(channel, "buffered-amount", &amount, nullptr);
        return static_cast<int>(amount);
    }
    void Send(const std::vector<std::uint8_t>& message)
    {
        GBytes* bytes = g_bytes_new(message.data(), message.size());
        gst_webrtc_data_channel_send_data_full(channel, bytes, nullptr);
        g_bytes_unref(bytes);
    }
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    GstWebRTCDataChannel* channel = nullptr;
    bool ok = false;
};

// Streams StreamBytes through `send` while at most HighWater is buffered, until all has arrived.
template <typename Buffered, typename Send>
void Stream(benchmark::State& state, RawWebrtcAgent& agent, Buffered buffered, Send send)
{
    const std::vector<std::uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x5A);
    const auto size = static_cast<int>(message.size());
    std::int64_t total = 0;
    for (auto _ : state) {
        const auto target = agent.ReceivedBytes() + StreamBytes;
        for (std::int64_t sent = 0; sent < StreamBytes; sent += size) {
            Spin([&] { return buffered() + size <= HighWater; });
            send(message);
        }
        Spin([&] { return agent.ReceivedBytes() >= target; });
        total += StreamBytes;
    }
    state.SetBytesProcessed(total);
}

struct Link {
    explicit Link(bool echo)
    {
        RawAgentOptions options;
        options.echo = echo;
        options.keepMessages = false;
        agent = std::make_unique<RawWebrtcAgent>(options);
        peer = std::make_unique<ScreenReceiverPeer>(QStringList{});
        peer->MessageReceived.Subscribe([this](RtcPeer&, const DataChannelMessage& m) {
            if (m.Label == QStringLiteral("screen-feedback"))
                ++echoes;
        });
        const QString offer = Await(peer->CreateOfferAsync(std::stop_token{}));
        Await(peer->ApplyAnswerAsync(QString::fromStdString(agent->Answer(offer.toStdString()))));
        ok = WaitUntil([&] { return peer->SendOnChannel(QStringLiteral("files"), QStringLiteral("x")); },
                       30s) &&
             WaitUntil(
                 [&] { return peer->SendOnChannel(QStringLiteral("screen-feedback"), QStringLiteral("x")); },
                 30s);
    }
    std::unique_ptr<RawWebrtcAgent> agent;
    std::unique_ptr<ScreenReceiverPeer> peer;
    std::atomic<int> echoes{0};
    bool ok = false;
};

void ThroughputPeer(benchmark::State& state)
{
    Link link(false);
    if (!link.ok) {
        state.SkipWithError("no connection");
        return;
    }
    const QString files = QStringLiteral("files");
    Stream(
        state, *link.agent, [&] { return link.peer->BufferedAmount(files); },
        [&](const std::vector<std::uint8_t>& m) { link.peer->SendBinary(files, m); });
}

void ThroughputRaw(benchmark::State& state)
{
    RawAgentOptions options;
    options.echo = false;
    options.keepMessages = false;
    RawWebrtcAgent agent(options);
    RawOfferer raw(agent);
    if (!raw.ok) {
        state.SkipWithError("no connection");
        return;
    }
    Stream(
        state, agent, [&] { return raw.Buffered(); },
        [&](const std::vector<std::uint8_t>& m) { raw.Send(m); });
}

void RoundTrip(benchmark::State& state)
{
    Link link(true);
    if (!link.ok) {
        state.SkipWithError("no connection");
        return;
    }
    const bool loaded = state.range(0) != 0;
    const std::vector<std::uint8_t> bulk(65536, 0xEE);
    std::vector<double> micros;
    for (auto _ : state) {
        if (loaded)
            while (link.peer->BufferedAmount(QStringLiteral("files")) < HighWater)
                link.peer->SendBinary(QStringLiteral("files"), bulk);
        const int before = link.echoes;
        const auto start = Clock::now();
        link.peer->SendOnChannel(QStringLiteral("screen-feedback"), QStringLiteral(R"({"v":1,"t":"ping"})"));
        Spin([&] { return link.echoes > before; }, 10s);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p95_us"] = micros[micros.size() * 95 / 100];
    }
}

#ifdef KESTOVA_AGENT_DOUBLE
double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void Screens(benchmark::State& state)
{
    using namespace Kestova::Testing::AgentDouble;
    AgentProcess agent(
        {KESTOVA_AGENT_DOUBLE, "--screens", "1920x1080,1920x1080,1920x1080,1920x1080", "--fps", "30"});
    ScreenReceiverPeer peer(QStringList{});
    std::mutex lock;
    std::array<std::int64_t, 4> units{};
    std::array<std::int64_t, 4> steady{}; // one unit of 30 a second after the one before
    std::array<std::uint32_t, 4> last{};
    std::array<bool, 4> seen{};
    peer.FrameReceived.Subscribe([&](RtcPeer&, const ReceivedFrame& f) {
        const std::lock_guard guard(lock);
        const auto step = f.RtpTimestamp - last[f.Screen];
        if (seen[f.Screen] && step >= 2999 && step <= 3001)
            ++steady[f.Screen];
        seen[f.Screen] = true;
        last[f.Screen] = f.RtpTimestamp;
        ++units[f.Screen];
    });
    if (agent.Port() <= 0) {
        state.SkipWithError("the agent double did not start");
        return;
    }
    const QString offer = Await(peer.CreateOfferAsync(std::stop_token{}));
    const auto [status, body] =
        agent.Http("POST", "/screen", "{\"sdp\":" + JsonString(offer.toStdString()) + "}");
    if (status != 200) {
        state.SkipWithError("no answer");
        return;
    }
    Await(peer.ApplyAnswerAsync(QString::fromStdString(Member(body, "sdp"))));
    const auto total = [&] {
        const std::lock_guard guard(lock);
        return units[0] + units[1] + units[2] + units[3];
    };
    if (!Spin([&] { return total() >= 120; }, 60s)) {
        state.SkipWithError("the screens did not arrive");
        return;
    }
    for (auto _ : state) {
        std::array<std::int64_t, 4> unitsBefore{};
        std::array<std::int64_t, 4> steadyBefore{};
        {
            const std::lock_guard guard(lock);
            unitsBefore = units;
            steadyBefore = steady;
        }
        const std::int64_t bytesBefore = peer.ReceivedBytes();
        const double cpuBefore = ProcessCpuSeconds();
        const auto start = Clock::now();
        // An idle wait: the main thread must not add a spinning core to what the units cost.
        QEventLoop idle;
        QTimer::singleShot(10s, Qt::PreciseTimer, &idle, &QEventLoop::quit);
        idle.exec();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        std::int64_t received = 0;
        std::int64_t exact = 0;
        {
            const std::lock_guard guard(lock);
            for (int i = 0; i < 4; ++i) {
                received += units[i] - unitsBefore[i];
                exact += steady[i] - steadyBefore[i];
            }
        }
        state.counters["units_per_s"] = double(received) / seconds;
        state.counters["steady_units_per_s"] = double(exact) / seconds;
        state.counters["cpu_percent"] = 100.0 * cpu / seconds;
        state.counters["cpu_us_per_unit"] = received ? 1e6 * cpu / double(received) : 0.0;
        state.counters["MB_per_s"] = double(peer.ReceivedBytes() - bytesBefore) / 1e6 / seconds;
    }
}

#endif

} // namespace

#ifdef KESTOVA_AGENT_DOUBLE
BENCHMARK(Screens)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
#endif
BENCHMARK(ThroughputPeer)
    ->Arg(16 * 1024)
    ->Arg(256 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK(ThroughputRaw)
    ->Arg(16 * 1024)
    ->Arg(256 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK(RoundTrip)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    Tarnivex::Transport::Native::RtcLoop::Instance(); // before GStreamer starts elsewhere: its sctp plugin
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
