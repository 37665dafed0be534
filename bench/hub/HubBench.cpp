// Run: build/bench/hub/tarnivex_hub_bench. "Throughput" pushes batches of 256 events and counts them at
// the listener (items_per_second); "Latency" pushes one event at a time and times it from the double's
// send to the listener's handler (p50 and p99 in microseconds).

#include "TechnicianHubDouble.h"

#include "server/hub/HubConnection.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace Tarnivex::Server::Hub;
using Tarnivex::HubDouble::TechnicianHubDouble;
using Clock = std::chrono::steady_clock;

namespace {

template <class F> bool Pump(F done)
{
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > limit)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// A connected listener on its own double.
struct Link {
    explicit Link(HubTransportKind kind)
    {
        hub.Listen();
        hub.SetTransports({kind});
        HubConnectionOptions options;
        options.Url = hub.HubUrl();
        connection = std::make_unique<HubConnection>(options);
        connection->On("DeviceUpdated", [this](const HubJson&) {
            ++received;
            arrived = Clock::now();
        });
        bool started = false;
        [](HubConnection& c, bool& flag) -> QCoro::Task<void> {
            co_await c.StartAsync();
            flag = true;
        }(*connection, started);
        Pump([&] { return started; });
    }

    TechnicianHubDouble hub;
    std::unique_ptr<HubConnection> connection;
    long long received = 0;
    Clock::time_point arrived;
};

const HubJson& Payload()
{
    static const HubJson payload = HubJson::array({HubJson{{"id", "3f2504e0-4f89-11d3-9a0c-0305e82c3301"},
                                                           {"machineName", "PC-BEN"},
                                                           {"isOnline", true},
                                                           {"lastSeenAt", "2026-03-01T10:15:00+01:00"}}});
    return payload;
}

void Throughput(benchmark::State& state, HubTransportKind kind)
{
    Link link(kind);
    constexpr int Batch = 256;
    for (auto _ : state) {
        const long long target = link.received + Batch;
        for (int i = 0; i < Batch; ++i)
            link.hub.Invoke("DeviceUpdated", Payload());
        if (!Pump([&] { return link.received >= target; }))
            state.SkipWithError("events lost");
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}

void Latency(benchmark::State& state, HubTransportKind kind)
{
    Link link(kind);
    std::vector<double> micros;
    for (auto _ : state) {
        const long long target = link.received + 1;
        const auto sent = Clock::now();
        link.hub.Invoke("DeviceUpdated", Payload());
        if (!Pump([&] { return link.received >= target; }))
            state.SkipWithError("event lost");
        micros.push_back(std::chrono::duration<double, std::micro>(link.arrived - sent).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}

BENCHMARK_CAPTURE(Throughput, WebSockets, HubTransportKind::WebSockets)->UseRealTime();
BENCHMARK_CAPTURE(Throughput, LongPolling, HubTransportKind::LongPolling)->UseRealTime();
BENCHMARK_CAPTURE(Latency, WebSockets, HubTransportKind::WebSockets)->UseRealTime();
BENCHMARK_CAPTURE(Latency, LongPolling, HubTransportKind::LongPolling)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
