// Run: build/bench/transport/tarnivex_transport_bench. "Throughput" streams 64 MiB a turn in messages of
// 16 KiB and 256 KiB on "files", keeping at most 1 MiB buffered, in interleaved turns of two links to a peer
// written on webrtcbin alone: one through the console's RtcPeer, one from a webrtcbin offerer driven
// directly with the same settings, the reference that the peer should come within 10 % of (ratio of the
// rates, median with min and max). "RoundTrip" times a "ping" on "screen-feedback" to the agent double and
// its "pong" back, idle and while "files" carries a bulk transfer that the agent does not echo (p50 and p95
// in microseconds). "Screens" receives four 1920 x 1080 screens at 30 pictures a second from the agent
// double (a separate process, so that its encoders are not counted) for 10 s: access units a second
// (120 is every one), the units whose RTP timestamp is exactly the one before plus 3000 (30 per second
// of 90 kHz clock, give or take the sender's rounding of one unit), and the CPU the receiving process
// spends, in percent of one core and in microseconds a unit. Built with -DKESTOVA_BENCH_COUNTERS=ON,
// "Screens" and "RoundTrip" also give the receive path's locks per RTP packet, and its copies and locks per
// access unit and per data-channel message (transport/rtc/RtcCounters.h).

#include "AwaitTask.h"
#include "WaitUntil.h"
#ifdef KESTOVA_AGENT_DOUBLE
#include "RawConsole.h"
#endif
#include "support/ProcessFigures.h"
#include "support/RawChannelPeer.h"
#include "support/SctpPluginContext.h"
#include "support/Turns.h"

#include "transport/rtc/RtcCounters.h"
#include "transport/rtc/RtcLoop.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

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
using Kestova::Bench::RawChannelPeer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int HighWater = 1 << 20;
constexpr std::int64_t StreamBytes = 64 << 20;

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

const QString Files = QStringLiteral("files");

// The receive path's counts, taken before and after a measured turn.
struct PathCounts {
    std::uint64_t packets = 0, packetLocks = 0, units = 0, unitCopies = 0, unitLocks = 0;
    std::uint64_t messages = 0, messageCopies = 0, messageLocks = 0;

    static PathCounts Now()
    {
        auto& c = Tarnivex::Transport::Native::RtcCounters::Instance();
        return {c.packets.load(),   c.packetLocks.load(), c.units.load(),         c.unitCopies.load(),
                c.unitLocks.load(), c.messages.load(),    c.messageCopies.load(), c.messageLocks.load()};
    }
    static double Per(std::uint64_t count, std::uint64_t of) { return of ? double(count) / double(of) : 0.0; }
    void Report(benchmark::State& state, const PathCounts& before) const
    {
        if constexpr (!Tarnivex::BuildConfig::BenchCounters)
            return;
        if (packets > before.packets) {
            state.counters["locks_per_packet"] =
                Per(packetLocks - before.packetLocks, packets - before.packets);
            state.counters["copies_per_unit"] = Per(unitCopies - before.unitCopies, units - before.units);
            state.counters["locks_per_unit"] = Per(unitLocks - before.unitLocks, units - before.units);
        }
        if (messages > before.messages) {
            state.counters["copies_per_message"] =
                Per(messageCopies - before.messageCopies, messages - before.messages);
            state.counters["locks_per_message"] =
                Per(messageLocks - before.messageLocks, messages - before.messages);
        }
    }
};

// Streams StreamBytes through `send` while at most HighWater is buffered, until all has arrived at `far`;
// the rate in bytes a second.
template <typename Buffered, typename Send>
double Stream(std::size_t size, const RawChannelPeer& far, Buffered buffered, Send send)
{
    const std::vector<std::uint8_t> message(size, 0x5A);
    const auto start = Clock::now();
    const auto target = far.ReceivedBytes() + StreamBytes;
    for (std::int64_t sent = 0; sent < StreamBytes; sent += static_cast<std::int64_t>(size)) {
        Spin([&] { return buffered() + size <= HighWater; });
        send(message);
    }
    if (!Spin([&] { return far.ReceivedBytes() >= target; }))
        return 0;
    return double(StreamBytes) / std::chrono::duration<double>(Clock::now() - start).count();
}

// The console's screen peer offering to the raw answerer, its "files" channel open.
struct PeerLink {
    PeerLink()
    {
        const QString offer = Await(peer.CreateOfferAsync(std::stop_token{}));
        Await(peer.ApplyAnswerAsync(QString::fromStdString(far.Answer(offer.toStdString()))));
        const std::uint8_t probe[] = {0};
        ok = WaitUntil([&] { return far.IsOpen("files") && peer.SendBinary(Files, probe); }, 30s);
    }
    RawChannelPeer far;
    ScreenReceiverPeer peer{QStringList{}};
    bool ok = false;
};

// The reference: a webrtcbin offerer with one "files" channel to the same kind of answerer.
struct RawLink {
    RawLink()
    {
        near.ApplyAnswer(far.Answer(near.Offer({"files"})));
        ok = Spin([&] { return near.IsOpen("files") && far.IsOpen("files"); });
    }
    RawChannelPeer near;
    RawChannelPeer far;
    bool ok = false;
};

void Throughput(benchmark::State& state)
{
    PeerLink peer;
    RawLink raw;
    if (!peer.ok || !raw.ok) {
        state.SkipWithError("no connection");
        return;
    }
    const auto size = static_cast<std::size_t>(state.range(0));
    Kestova::Bench::TurnFigures figures;
    for (auto _ : state)
        figures = Kestova::Bench::InTurns(
            5,
            [&] {
                return Stream(
                    size, peer.far, [&] { return std::size_t(peer.peer.BufferedAmount(Files)); },
                    [&](const std::vector<std::uint8_t>& m) { peer.peer.SendBinary(Files, m); });
            },
            [&] {
                return Stream(
                    size, raw.far, [&] { return std::size_t(raw.near.Buffered("files")); },
                    [&](const std::vector<std::uint8_t>& m) { raw.near.Send("files", m.data(), m.size()); });
            });
    state.counters["peer_MB_per_s"] = Kestova::Bench::SpreadOf(figures.Ours).Median / 1e6;
    state.counters["raw_MB_per_s"] = Kestova::Bench::SpreadOf(figures.Baseline).Median / 1e6;
    Kestova::Bench::ReportRatio(
        state,
        "rate of 64 MiB on \"files\" through RtcPeer in messages of " + std::to_string(size / 1024) +
            " KiB (target >= 0.90)",
        "a webrtcbin offerer driven directly, same channel settings and 1 MiB buffered", figures);
}

// Data-channel messages a second into the console: the raw peer streams StreamBytes in 16 KiB messages on
// "files", at most HighWater buffered on its side, and the console's peer raises each as MessageReceived.
void Inbound(benchmark::State& state)
{
    PeerLink link;
    if (!link.ok) {
        state.SkipWithError("no connection");
        return;
    }
    std::atomic<std::int64_t> received{0};
    auto subscription = link.peer.MessageReceived.Subscribe([&](RtcPeer&, const DataChannelMessage& m) {
        if (m.Label == Files)
            received.fetch_add(1);
    });
    constexpr std::size_t Size = 16 * 1024;
    const std::vector<std::uint8_t> message(Size, 0x5A);
    const auto counted = PathCounts::Now();
    std::vector<double> rates;
    for (auto _ : state) {
        const std::int64_t target = received.load() + StreamBytes / std::int64_t(Size);
        const auto start = Clock::now();
        for (std::int64_t sent = 0; sent < StreamBytes; sent += std::int64_t(Size)) {
            Spin([&] { return link.far.Buffered("files") + Size <= HighWater; });
            link.far.Send("files", message.data(), message.size());
        }
        if (!Spin([&] { return received.load() >= target; })) {
            state.SkipWithError("the messages did not arrive");
            return;
        }
        rates.push_back(double(StreamBytes / std::int64_t(Size)) /
                        std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(rates.begin(), rates.end());
    state.counters["messages_per_s"] = rates.empty() ? 0.0 : rates[rates.size() / 2]; // the median turn
    PathCounts::Now().Report(state, counted);
}

#ifdef KESTOVA_AGENT_DOUBLE
using Kestova::Bench::ProcessCpuSeconds;

// The screen peer linked to the agent double; the agent answers each "ping" with a "pong" and echoes nothing.
struct AgentLink {
    explicit AgentLink(std::vector<std::string> arguments) : agent(std::move(arguments))
    {
        if (agent.Port() <= 0)
            return;
        const QString offer = Await(peer.CreateOfferAsync(std::stop_token{}));
        const auto [status, body] =
            agent.Http("POST", "/screen",
                       "{\"sdp\":" + Kestova::Testing::AgentDouble::JsonString(offer.toStdString()) + "}");
        if (status != 200)
            return;
        Await(peer.ApplyAnswerAsync(
            QString::fromStdString(Kestova::Testing::AgentDouble::Member(body, "sdp"))));
        answered = true;
    }
    Kestova::Testing::AgentDouble::AgentProcess agent;
    ScreenReceiverPeer peer{QStringList{}};
    bool answered = false;
};

void RoundTrip(benchmark::State& state)
{
    AgentLink link({KESTOVA_AGENT_DOUBLE, "--screens", "320x240", "--fps", "1"});
    std::atomic<int> pongs{0};
    auto pongSubscription = link.peer.MessageReceived.Subscribe([&](RtcPeer&, const DataChannelMessage& m) {
        if (m.Label == QStringLiteral("screen-feedback") && m.Data.contains(R"("t":"pong")"))
            ++pongs;
    });
    const QString feedback = QStringLiteral("screen-feedback");
    const std::uint8_t probe[] = {0};
    if (!link.answered ||
        !WaitUntil(
            [&] {
                return link.peer.SendBinary(Files, probe) &&
                       link.peer.SendOnChannel(feedback, QStringLiteral(R"({"v":1,"t":"ping","id":0})"));
            },
            30s) ||
        !Spin([&] { return pongs > 0; })) {
        state.SkipWithError("no connection");
        return;
    }
    const bool loaded = state.range(0) != 0;
    const std::vector<std::uint8_t> bulk(65536, 0xEE);
    std::vector<double> micros;
    int id = 0;
    const auto counted = PathCounts::Now();
    for (auto _ : state) {
        if (loaded)
            while (link.peer.BufferedAmount(Files) < HighWater)
                link.peer.SendBinary(Files, bulk);
        const int before = pongs;
        const auto start = Clock::now();
        link.peer.SendOnChannel(feedback, QStringLiteral(R"({"v":1,"t":"ping","id":%1})").arg(++id));
        if (!Spin([&] { return pongs > before; }, 10s)) {
            state.SkipWithError("no pong");
            return;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    PathCounts::Now().Report(state, counted);
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p95_us"] = micros[micros.size() * 95 / 100];
    }
}

void Screens(benchmark::State& state)
{
    AgentLink link(
        {KESTOVA_AGENT_DOUBLE, "--screens", "1920x1080,1920x1080,1920x1080,1920x1080", "--fps", "30"});
    ScreenReceiverPeer& peer = link.peer;
    std::mutex lock;
    std::array<std::int64_t, 4> units{};
    std::array<std::int64_t, 4> steady{}; // one unit of 30 a second after the one before
    std::array<std::uint32_t, 4> last{};
    std::array<bool, 4> seen{};
    auto frameSubscription = peer.FrameReceived.Subscribe([&](RtcPeer&, const ReceivedFrame& f) {
        const std::lock_guard guard(lock);
        const auto step = f.RtpTimestamp - last[f.Screen];
        if (seen[f.Screen] && step >= 2999 && step <= 3001)
            ++steady[f.Screen];
        seen[f.Screen] = true;
        last[f.Screen] = f.RtpTimestamp;
        ++units[f.Screen];
    });
    if (!link.answered) {
        state.SkipWithError("the agent double did not answer");
        return;
    }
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
        const auto counted = PathCounts::Now();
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
        PathCounts::Now().Report(state, counted);
    }
}

#endif

} // namespace

#ifdef KESTOVA_AGENT_DOUBLE
BENCHMARK(Screens)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(RoundTrip)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif
BENCHMARK(Inbound)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Throughput)
    ->Arg(16 * 1024)
    ->Arg(256 * 1024)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    Tarnivex::Transport::Native::RtcLoop::Instance(); // before GStreamer starts elsewhere: its sctp plugin
    QCoreApplication app(argc, argv);
    Kestova::Bench::NoteSctpPlugin();
    return Kestova::Bench::RunBenchmarks(argc, argv);
}
