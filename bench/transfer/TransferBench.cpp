// Run: build/bench/transfer/tarnivex_transfer_bench. Files through the transfer engine over a real "files"
// data channel, against raw webrtcbin streaming the same bytes over the same kind of channel, in interleaved
// turns, for 64 MiB and 1 GiB.
//   Engine turn: the console's screen peer offers to a peer written on webrtcbin alone (the benchmarks'
//   own); one engine sends a file from disk through its "files" channel (offer, 16 KiB data frames, SHA-256),
//   a second engine on the far side receives it into a file and checks it. Meanwhile a small message goes
//   every 5 ms on "screen-feedback" (another stream of the same association), which the far side echoes:
//   its round trip while the transfer runs (p50, p95 in milliseconds).
//   Raw turn: a webrtcbin offerer sends the same number of bytes in 16 KiB messages on "files", at most
//   1 MiB buffered as the engine keeps, to the same kind of far side, which counts them; meanwhile the same
//   small message every 5 ms on its own "screen-feedback", echoed by the far side: the share of the SCTP
//   stack (usrsctp and webrtcbin's data channels, both ends) in the engine turn's round trip.
// Counters: the ratio of the engine's rate to the raw one (median, min, max over the turns), both rates, the
// engine's processor time per MB (both engines and both peers: one process), the share of hashing in it,
// the round trips of both kinds of turn, and the whole process's peak resident memory.

#include "AwaitTask.h"
#include "WaitUntil.h"

#include "support/ProcessFigures.h"
#include "support/RawChannelPeer.h"
#include "support/SctpPluginContext.h"
#include "support/Turns.h"

#include "transport/files/FileTransferEngine.h"
#include "transport/files/FileTransferProtocol.h"
#include "transport/files/RtcFileChannel.h"
#include "transport/rtc/RtcLoop.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace Tarnivex::Transport;
using namespace Tarnivex::Transport::Files;
using Kestova::Bench::RawChannelPeer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

const QString Feedback = QStringLiteral("screen-feedback");

// The far peer's end of "files", as the receiving engine's outgoing path.
class FarChannel final : public IFileChannel {
public:
    explicit FarChannel(RawChannelPeer& peer) : peer_(peer) {}
    bool TrySend(const QByteArray& message) override
    {
        return peer_.Send("files", message.constData(), static_cast<std::size_t>(message.size()));
    }
    std::uint64_t BufferedAmount() const override { return peer_.Buffered("files"); }

private:
    RawChannelPeer& peer_;
};

// Bounces a small message off the far side every 5 ms while it lives; the round trips in milliseconds. The
// owner of the channel calls Echoed for each echo that comes back.
class Pinger {
public:
    explicit Pinger(std::function<bool()> send) : send_(std::move(send))
    {
        thread_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                std::unique_lock lock(mutex_);
                const int before = echoes_;
                const auto start = Clock::now();
                lock.unlock();
                if (!send_())
                    return;
                lock.lock();
                if (!echoed_.wait_for(lock, 5s, [&] { return echoes_ > before; }))
                    return;
                trips_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                lock.unlock();
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    void Echoed()
    {
        const std::lock_guard lock(mutex_);
        ++echoes_;
        echoed_.notify_all();
    }
    // Stops and gives the round trips taken.
    std::vector<double> Stop()
    {
        thread_ = {};
        const std::lock_guard lock(mutex_);
        return trips_;
    }

private:
    const std::function<bool()> send_;
    std::mutex mutex_;
    std::condition_variable echoed_;
    int echoes_ = 0;
    std::vector<double> trips_;
    std::jthread thread_;
};

// Where the echoes of one link go: the pinger of the turn that runs, or none.
struct EchoTarget {
    std::mutex mutex;
    Pinger* pinger = nullptr;
    void Echoed()
    {
        const std::lock_guard lock(mutex);
        if (pinger)
            pinger->Echoed();
    }
    // Pings while `work` runs; the round trips go into `trips`.
    template <typename Work> auto During(std::function<bool()> send, std::vector<double>& trips, Work work)
    {
        auto pinging = std::make_unique<Pinger>(std::move(send));
        {
            const std::lock_guard lock(mutex);
            pinger = pinging.get();
        }
        const auto result = work();
        const auto taken = pinging->Stop();
        {
            const std::lock_guard lock(mutex);
            pinger = nullptr;
        }
        trips.insert(trips.end(), taken.begin(), taken.end());
        return result;
    }
};

// The console's peer and sending engine, the far peer and its receiving engine, connected and open.
struct EngineLink {
    explicit EngineLink(QString folder) : target(QDir(folder).filePath(QStringLiteral("received.bin")))
    {
        subscriptions.push_back(receiver->Offered.Subscribe(
            [this](FileTransferEngine& engine, const std::shared_ptr<FileTransfer>& t) {
                incoming = t;
                engine.Accept(t->Id(), target, true);
            }));
        const auto settled = [this](FileTransferEngine&, const std::shared_ptr<FileTransfer>& t) {
            if (!t->IsActive()) {
                const std::lock_guard lock(mutex);
                done.notify_all();
            }
        };
        subscriptions.push_back(sender->Changed.Subscribe(settled));
        subscriptions.push_back(receiver->Changed.Subscribe(settled));
        subscriptions.push_back(
            peer->MessageReceived.Subscribe([this](RtcPeer&, const DataChannelMessage& m) {
                if (m.Label == Feedback)
                    echoes.Echoed();
            }));
        const QString offer = Kestova::Testing::Await(peer->CreateOfferAsync(std::stop_token{}));
        Kestova::Testing::Await(
            peer->ApplyAnswerAsync(QString::fromStdString(far.Answer(offer.toStdString()))));
        const std::uint8_t probe[] = {0};
        ok = Kestova::Testing::WaitUntil(
            [&] {
                return far.IsOpen("files") && far.IsOpen(Feedback.toStdString()) &&
                       peer->SendBinary(QStringLiteral("files"), probe);
            },
            30s);
    }
    ~EngineLink()
    {
        sender->Dispose();
        receiver->Dispose();
        peer->Dispose();
    }

    // Sends the file and waits until both ends are done; seconds, or 0 when it did not complete.
    double Transfer(const QString& source)
    {
        QFile::remove(target);
        const auto start = Clock::now();
        const auto outgoing = sender->Send(source, std::nullopt, std::nullopt, QUuid::createUuid(), false);
        std::unique_lock lock(mutex);
        const bool settled = done.wait_for(lock, 30min, [&] {
            const auto in = incoming.load();
            return !outgoing->IsActive() && in && !in->IsActive();
        });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto in = incoming.exchange(nullptr);
        const bool completed = settled && outgoing->State() == FileTransferState::Completed &&
                               in->State() == FileTransferState::Completed;
        return completed ? seconds : 0;
    }

    std::shared_ptr<FileTransferEngine> receiver =
        FileTransferEngine::Create(std::make_shared<FarChannel>(far));
    RawChannelPeer far{[this](const std::string& label, const std::uint8_t* data, std::size_t size) {
                           if (label == "files")
                               receiver->OnMessage(QByteArray(reinterpret_cast<const char*>(data),
                                                              static_cast<qsizetype>(size)));
                       },
                       {Feedback.toStdString()}};
    std::shared_ptr<ScreenReceiverPeer> peer = std::make_shared<ScreenReceiverPeer>(QStringList{});
    std::shared_ptr<FileTransferEngine> sender = RtcFileChannel::CreateEngine(peer);
    QString target;
    std::atomic<std::shared_ptr<FileTransfer>> incoming;
    std::mutex mutex;
    std::condition_variable done;
    bool ok = false;
    EchoTarget echoes;
    std::vector<Tarnivex::Core::Subscription> subscriptions;
};

// The reference: a webrtcbin offerer with a "files" channel and a "screen-feedback" channel to the same kind
// of far side, which echoes the second.
struct RawLink {
    RawLink()
    {
        near.ApplyAnswer(far.Answer(near.Offer({"files", Feedback.toStdString()})));
        ok = Kestova::Testing::WaitUntil(
            [&] {
                return near.IsOpen("files") && far.IsOpen("files") && near.IsOpen(Feedback.toStdString());
            },
            30s);
    }
    bool Ping()
    {
        static const std::string ping = R"({"v":1,"t":"ping","id":1})";
        return near.Send(Feedback.toStdString(), ping.data(), ping.size());
    }
    // Streams `size` bytes in 16 KiB messages, at most 1 MiB buffered, until all has arrived; seconds.
    double Stream(qint64 size)
    {
        const std::vector<std::uint8_t> message(FileTransferProtocol::MaxDataPayload + 17, 0x5A);
        const auto start = Clock::now();
        const auto target = far.ReceivedBytes() + size;
        for (qint64 sent = 0; sent < size; sent += static_cast<qint64>(message.size())) {
            while (near.Buffered("files") + message.size() > FileTransferEngine::MaxBufferedBytes)
                std::this_thread::yield();
            near.Send("files", message.data(), message.size());
        }
        const auto limit = Clock::now() + 30min;
        while (far.ReceivedBytes() < target)
            if (Clock::now() > limit)
                return 0;
            else
                std::this_thread::yield();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    EchoTarget echoes;
    RawChannelPeer near{[this](const std::string& label, const std::uint8_t*, std::size_t) {
        if (label == Feedback.toStdString())
            echoes.Echoed();
    }};
    RawChannelPeer far{{}, {Feedback.toStdString()}};
    bool ok = false;
};

void WriteSource(const QString& path, qint64 size)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 + 7);
    for (qint64 written = 0; written < size; written += block.size())
        file.write(block.constData(), std::min<qint64>(block.size(), size - written));
}

// Processor seconds of SHA-256 over `size` bytes.
double HashSeconds(qint64 size)
{
    const QByteArray block(16'384, 'h');
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    const double start = Kestova::Bench::ProcessCpuSeconds();
    for (qint64 hashed = 0; hashed < size; hashed += block.size())
        EVP_DigestUpdate(context, block.constData(), static_cast<std::size_t>(block.size()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    return Kestova::Bench::ProcessCpuSeconds() - start;
}

void Engine(benchmark::State& state)
{
    const qint64 size = state.range(0);
    const int pairs = static_cast<int>(state.range(1));
    QTemporaryDir dir;
    const QString source = QDir(dir.path()).filePath(QStringLiteral("source.bin"));
    WriteSource(source, size);
    EngineLink engine(dir.path());
    RawLink raw;
    if (!engine.ok || !raw.ok) {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<double> trips;
    std::vector<double> rawTrips;
    std::vector<double> engineCpu;
    bool failed = false;
    Kestova::Bench::TurnFigures figures;
    for (auto _ : state)
        figures = Kestova::Bench::InTurns(
            pairs,
            [&] {
                const double seconds = engine.echoes.During(
                    [&] {
                        return engine.peer->SendOnChannel(Feedback,
                                                          QStringLiteral(R"({"v":1,"t":"ping","id":1})"));
                    },
                    trips,
                    [&] {
                        const double cpu = Kestova::Bench::ProcessCpuSeconds();
                        const double taken = engine.Transfer(source);
                        engineCpu.push_back(Kestova::Bench::ProcessCpuSeconds() - cpu);
                        return taken;
                    });
                failed = failed || seconds == 0;
                return seconds > 0 ? double(size) / seconds : 0;
            },
            [&] {
                const double seconds =
                    raw.echoes.During([&] { return raw.Ping(); }, rawTrips, [&] { return raw.Stream(size); });
                return seconds > 0 ? double(size) / seconds : 0;
            });
    if (failed) {
        state.SkipWithError("a transfer did not complete");
        return;
    }
    std::sort(trips.begin(), trips.end());
    std::sort(rawTrips.begin(), rawTrips.end());
    const double cpu = Kestova::Bench::SpreadOf(engineCpu).Median;
    state.counters["engine_MB_per_s"] = Kestova::Bench::SpreadOf(figures.Ours).Median / 1e6;
    state.counters["raw_MB_per_s"] = Kestova::Bench::SpreadOf(figures.Baseline).Median / 1e6;
    state.counters["cpu_ms_per_MB"] = cpu * 1000 / (double(size) / 1e6);
    state.counters["hash_share"] = cpu > 0 ? HashSeconds(2 * size) / cpu : 0;
    state.counters["p50_round_trip_ms"] = trips.empty() ? 0 : trips[trips.size() / 2];
    state.counters["p95_round_trip_ms"] = trips.empty() ? 0 : trips[trips.size() * 95 / 100];
    state.counters["round_trips"] = double(trips.size());
    // The same small message on the raw pair, behind the raw stream: what the SCTP stack alone costs it.
    state.counters["raw_p50_round_trip_ms"] = rawTrips.empty() ? 0 : rawTrips[rawTrips.size() / 2];
    state.counters["raw_p95_round_trip_ms"] = rawTrips.empty() ? 0 : rawTrips[rawTrips.size() * 95 / 100];
    state.counters["raw_round_trips"] = double(rawTrips.size());
    state.counters["peak_rss_MiB"] = Kestova::Bench::PeakResidentMiB();
    Kestova::Bench::ReportRatio(state,
                                "rate of " + std::to_string(size >> 20) +
                                    " MiB through two transfer engines over a real \"files\" channel",
                                "raw webrtcbin streaming the same bytes in 16 KiB messages, 1 MiB buffered, "
                                "to the same far side",
                                figures);
}

// Size, pairs of turns.
BENCHMARK(Engine)
    ->Args({64 << 20, 5})
    ->Args({1LL << 30, 3})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    Native::RtcLoop::Instance(); // before GStreamer starts elsewhere: its sctp plugin
    QCoreApplication app(argc, argv);
    Kestova::Bench::NoteSctpPlugin();
    return Kestova::Bench::RunBenchmarks(argc, argv);
}
