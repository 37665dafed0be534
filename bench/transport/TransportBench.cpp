// Run: build/bench/transport/tarnivex_transport_bench. "Throughput" streams messages of 16 KiB and
// 256 KiB on "files" from the console's peer to a raw webrtcbin peer, keeping at most 1 MiB buffered
// (bytes_per_second); "RoundTrip" times a small message to the echoing peer and back, idle and while
// another channel carries a bulk transfer (p50 and p95 in microseconds).

#include "AwaitTask.h"
#include "RawWebrtcAgent.h"

#include "transport/rtc/RtcLoop.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

using namespace Tarnivex::Transport;
using namespace Kestova::Testing;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int HighWater = 1 << 20;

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
        peer->ApplyAnswer(QString::fromStdString(agent->Answer(offer.toStdString())));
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

void Throughput(benchmark::State& state)
{
    Link link(false);
    if (!link.ok) {
        state.SkipWithError("no connection");
        return;
    }
    const std::vector<std::uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x5A);
    const QString files = QStringLiteral("files");
    std::int64_t sent = 0;
    for (auto _ : state) {
        const auto target = link.agent->ReceivedBytes() + 16 * static_cast<std::int64_t>(message.size());
        for (int i = 0; i < 16; ++i) {
            WaitUntil(
                [&] {
                    return link.peer->BufferedAmount(files) + static_cast<int>(message.size()) <= HighWater;
                },
                10s);
            link.peer->SendBinary(files, message);
        }
        WaitUntil([&] { return link.agent->ReceivedBytes() >= target; }, 30s);
        sent += 16 * static_cast<std::int64_t>(message.size());
    }
    state.SetBytesProcessed(sent);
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
        WaitUntil([&] { return link.echoes > before; }, 10s);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p95_us"] = micros[micros.size() * 95 / 100];
    }
}

} // namespace

BENCHMARK(Throughput)->Arg(16 * 1024)->Arg(256 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RoundTrip)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    Tarnivex::Transport::Native::RtcLoop::Instance(); // before GStreamer starts elsewhere
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
