// Run: build/bench/hub/tarnivex_hub_bench. "Throughput" pushes batches of 256 events and counts them at
// the listener (items_per_second); "Latency" pushes one event at a time and times it from the double's
// send to the listener's handler (p50 and p99 in microseconds). "Turns" sets the protocol layer against a
// bare client of the same transport (negotiate, handshake, then each record split off and parsed with
// nlohmann::json, its target and arguments taken out) on a double of its own, in interleaved turns: the
// ratio of the event rates and of the median delivery delays.

#include "TechnicianHubDouble.h"

#include "server/hub/HubConnection.h"

#include "support/Turns.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace Tarnivex::Server::Hub;
using Tarnivex::HubDouble::TechnicianHubDouble;
using Clock = std::chrono::steady_clock;

namespace {

// Runs this thread's event loop until done() holds, or gives up with false after ten seconds. The
// condition is tested first, so one that already holds returns at once without handling an event.
// processEvents does not sleep when nothing is pending, so the loop spins and adds no wake-up
// delay to the measured times.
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
        // The connection's options name no transport; offering just this one from the double is
        // what makes the client use it.
        hub.SetTransports({kind});
        HubConnectionOptions options;
        options.Url = hub.HubUrl();
        connection = std::make_unique<HubConnection>(options);
        // Registered before the connection starts, so the first event already finds it. The time
        // is taken inside the handler, which leaves out the time Pump needs to notice the arrival.
        // It captures this, so a Link has to stay where it was built.
        connection->On("DeviceUpdated", [this](const HubJson&) {
            ++received;
            arrived = Clock::now();
        });
        bool started = false;
        // The coroutine gets its references as parameters, not captures: the lambda object dies at
        // the end of this statement, while the coroutine may still be waiting in StartAsync.
        [](HubConnection& c, bool& flag) -> QCoro::Task<void> {
            co_await c.StartAsync();
            flag = true;
        }(*connection, started);
        Pump([&] { return started; });
    }

    // Declared before the connection, so the connection is destroyed first, while its double still
    // exists.
    TechnicianHubDouble hub;
    std::unique_ptr<HubConnection> connection;
    long long received = 0;
    Clock::time_point arrived;
};

// The outer array is the argument list, here one device object. It is built once, so making it is
// not part of each timed send.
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
        // The counter is not reset between batches, so the goal is relative: 256 for the first
        // batch, 512 for the second.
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
        // With 200 samples these are the sorted entries 100 and 198; with a single sample both are
        // entry 0.
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}

// A client of the hub written with Qt's sockets alone: negotiation, the JSON handshake, and each record of
// the stream split off, parsed and dispatched by its target.
class BareClient {
public:
    explicit BareClient(HubTransportKind kind)
    {
        hub.Listen();
        hub.SetTransports({kind});
        QNetworkRequest negotiate(
            QUrl(hub.HubUrl().toString() + QStringLiteral("/negotiate?negotiateVersion=1")));
        negotiate.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
        QNetworkReply* reply = network_.post(negotiate, QByteArray());
        Pump([&] { return reply->isFinished(); });
        const auto answer = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
        delete reply;
        // The parse does not throw; a bad answer fails is_object. The client then stays
        // unconnected and receives nothing, so Rate and Delay run into Pump's limit and return 0.
        if (!answer.is_object() || !answer.contains("connectionToken"))
            return;
        const QString token = QString::fromStdString(answer["connectionToken"].get<std::string>());
        url_ = QUrl(hub.HubUrl().toString() + QStringLiteral("?id=") + token);
        // The byte 0x1E ends each record of the JSON protocol, the handshake included.
        const QByteArray handshake = QByteArray(R"({"protocol":"json","version":1})") + '\x1e';
        if (kind == HubTransportKind::WebSockets) {
            QUrl ws = url_;
            ws.setScheme(QStringLiteral("ws"));
            QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_,
                             [this](const QString& text) { Feed(text.toUtf8()); });
            // The handshake can only go out once the socket is open, so it waits for the connected
            // signal.
            QObject::connect(&socket_, &QWebSocket::connected, &socket_,
                             [this, handshake] { socket_.sendTextMessage(QString::fromUtf8(handshake)); });
            socket_.open(ws);
        } else {
            QNetworkRequest post(url_);
            post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
            // The POST only carries the handshake up; the answer comes back through a poll, so
            // polling starts without waiting for the POST to finish.
            QNetworkReply* sent = network_.post(post, handshake);
            QObject::connect(sent, &QNetworkReply::finished, sent, &QObject::deleteLater);
            Poll();
        }
        Pump([&] { return handshaken_; });
    }
    ~BareClient()
    {
        // Set before closing, so that a poll finishing during the teardown does not start another
        // request.
        stopping_ = true;
        socket_.abort();
    }

    TechnicianHubDouble hub;
    long long received = 0;
    Clock::time_point arrived;

private:
    // Keeps one GET open at a time: each good answer is fed to the parser and the next request
    // follows, while an error ends the chain. The reply is released with deleteLater because this
    // code runs inside its own signal.
    void Poll()
    {
        if (stopping_)
            return;
        QNetworkReply* reply = network_.get(QNetworkRequest(url_));
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            reply->deleteLater();
            if (reply->error() != QNetworkReply::NoError)
                return;
            Feed(reply->readAll());
            Poll();
        });
    }
    // Transport messages need not match records, so bytes gather in buffer_ until a separator
    // arrives: "A", 0x1E, "B" yields A and keeps B for the next call. JSON escapes control
    // characters inside strings, so a raw 0x1E can only be a separator.
    void Feed(const QByteArray& bytes)
    {
        buffer_ += bytes;
        qsizetype end = 0;
        while ((end = buffer_.indexOf('\x1e')) >= 0) {
            const std::string record = buffer_.left(end).toStdString();
            buffer_.remove(0, end + 1);
            // The first record answers the handshake and is no event; it releases the wait in the
            // constructor.
            if (!handshaken_) {
                handshaken_ = true;
                continue;
            }
            const auto message = nlohmann::json::parse(record, nullptr, false);
            // Type 1 is an invocation in SignalR's protocol; other records, such as pings, are
            // passed over, and so is one without a type, which reads as 0.
            if (!message.is_object() || message.value("type", 0) != 1)
                continue;
            const auto target = message.find("target");
            const auto arguments = message.find("arguments");
            if (target != message.end() && *target == "DeviceUpdated" && arguments != message.end() &&
                arguments->is_array()) {
                benchmark::DoNotOptimize(arguments->front());
                ++received;
                arrived = Clock::now();
            }
        }
    }

    QNetworkAccessManager network_;
    QWebSocket socket_;
    QUrl url_;
    QByteArray buffer_;
    bool handshaken_ = false;
    bool stopping_ = false;
};

// Events a second over `batches` batches of 256 on `client`'s own double.
template <class Client> double Rate(Client& client, int batches)
{
    constexpr int Batch = 256;
    const auto start = Clock::now();
    for (int b = 0; b < batches; ++b) {
        const long long target = client.received + Batch;
        for (int i = 0; i < Batch; ++i)
            client.hub.Invoke("DeviceUpdated", Payload());
        if (!Pump([&] { return client.received >= target; }))
            return 0;
    }
    return double(batches) * Batch / std::chrono::duration<double>(Clock::now() - start).count();
}

// The median delay in microseconds of `count` single events.
template <class Client> double Delay(Client& client, int count)
{
    std::vector<double> micros;
    for (int i = 0; i < count; ++i) {
        const long long target = client.received + 1;
        const auto sent = Clock::now();
        client.hub.Invoke("DeviceUpdated", Payload());
        if (!Pump([&] { return client.received >= target; }))
            return 0;
        micros.push_back(std::chrono::duration<double, std::micro>(client.arrived - sent).count());
    }
    return Kestova::Bench::SpreadOf(micros).Median;
}

void InTurns(benchmark::State& state, HubTransportKind kind)
{
    Link ours(kind);
    BareClient bare(kind);
    const std::string name = kind == HubTransportKind::WebSockets ? "WebSockets" : "long polling";
    Kestova::Bench::TurnFigures rates;
    Kestova::Bench::TurnFigures delays;
    for (auto _ : state) {
        // Both clients stay connected throughout, and each rate turn sends 5,120 events, each
        // delay turn 50. A higher rate is better but a lower delay is, so the two ratios read in
        // opposite directions.
        rates = Kestova::Bench::InTurns(
            10, [&] { return Rate(ours, 20); }, [&] { return Rate(bare, 20); });
        delays = Kestova::Bench::InTurns(
            10, [&] { return Delay(ours, 50); }, [&] { return Delay(bare, 50); });
    }
    state.counters["ours_events_per_s"] = Kestova::Bench::SpreadOf(rates.Ours).Median;
    state.counters["bare_events_per_s"] = Kestova::Bench::SpreadOf(rates.Baseline).Median;
    state.counters["ours_p50_us"] = Kestova::Bench::SpreadOf(delays.Ours).Median;
    state.counters["bare_p50_us"] = Kestova::Bench::SpreadOf(delays.Baseline).Median;
    const std::string baseline =
        "a bare Qt client of the same transport parsing each record with nlohmann::json";
    Kestova::Bench::ReportRatio(state, name + ": events a second through HubConnection", baseline, rates,
                                "rate_ratio");
    Kestova::Bench::ReportRatio(state, name + ": median delivery delay through HubConnection", baseline,
                                delays, "delay_ratio");
}

// Wall time is used because CPU time would leave out the waiting for the sockets.
BENCHMARK_CAPTURE(Throughput, WebSockets, HubTransportKind::WebSockets)->UseRealTime();
BENCHMARK_CAPTURE(Throughput, LongPolling, HubTransportKind::LongPolling)->UseRealTime();
BENCHMARK_CAPTURE(Latency, WebSockets, HubTransportKind::WebSockets)->UseRealTime();
BENCHMARK_CAPTURE(Latency, LongPolling, HubTransportKind::LongPolling)->UseRealTime();
// One iteration is enough, as the function repeats its own turns; a further one would overwrite
// the figures.
BENCHMARK_CAPTURE(InTurns, WebSockets, HubTransportKind::WebSockets)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InTurns, LongPolling, HubTransportKind::LongPolling)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt's sockets and processEvents need the application object, so it has to exist before a
    // benchmark runs.
    QCoreApplication app(argc, argv);
    return Kestova::Bench::RunBenchmarks(argc, argv);
}
