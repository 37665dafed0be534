// Run: build/bench/transfer/tarnivex_transfer_bench. Two engines linked by an in-memory "files" channel (the
// peer binding has no answering side to put an engine on both ends of a real link yet); the channel reports
// what the far engine has not yet written as buffered, as a transport's receive window would.
//   RawChannel: 16 KiB frames through the same channel into a counting sink: the channel's own rate.
//   Engine: one file from disk through offer, data frames, SHA-256 on both sides and the part file to the
//   saved file. Counters: ratio to the raw rate, CPU ms per MB, the share of hashing in that CPU time, peak
//   resident memory, and the p95 round trip of a small message between two other threads meanwhile.

#include "transport/files/FileTransferEngine.h"
#include "transport/files/FileTransferProtocol.h"

#include <QByteArray>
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
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace Tarnivex::Transport::Files;
using Clock = std::chrono::steady_clock;

namespace {

class MemoryChannel final : public IFileChannel {
public:
    bool TrySend(const QByteArray& message) override
    {
        if (auto peer = peer_.lock()) {
            peer->OnMessage(message);
        }
        sent += message.size();
        return true;
    }
    // Like a transport's receive window: what the far engine has not written yet counts as buffered.
    std::uint64_t BufferedAmount() const override
    {
        const qint64 taken = received ? received() : sent.load();
        return static_cast<std::uint64_t>(std::max<qint64>(0, sent.load() - taken));
    }
    std::weak_ptr<FileTransferEngine> peer_;
    std::function<qint64()> received;
    std::atomic<qint64> sent{0};
};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double RawRate = 0;

void RawChannel(benchmark::State& state)
{
    const qint64 size = state.range(0);
    MemoryChannel channel;
    const QByteArray chunk(16'384, 'x');
    const QUuid id = QUuid::createUuid();
    for (auto _ : state) {
        const auto start = Clock::now();
        for (qint64 sent = 0; sent < size; sent += chunk.size()) {
            channel.TrySend(FileTransferProtocol::FormatData(id, chunk.constData(), chunk.size()));
        }
        RawRate = size / std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// Two threads bounce one small message meanwhile; the p95 of its round trip in milliseconds.
class Pinger {
public:
    Pinger()
        : thread_([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  const auto start = Clock::now();
                  {
                      std::unique_lock guard(lock_);
                      ping_ = true;
                      signal_.notify_all();
                      signal_.wait(guard, [&] { return !ping_; });
                  }
                  trips_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }),
          echo_([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  std::unique_lock guard(lock_);
                  if (signal_.wait_for(guard, std::chrono::milliseconds(50), [&] { return ping_; })) {
                      ping_ = false;
                      signal_.notify_all();
                  }
              }
          })
    {
    }
    double P95()
    {
        thread_.request_stop();
        thread_.join();
        echo_.request_stop();
        echo_.join();
        if (trips_.empty()) {
            return 0;
        }
        std::sort(trips_.begin(), trips_.end());
        return trips_[trips_.size() * 95 / 100];
    }

private:
    std::mutex lock_;
    std::condition_variable signal_;
    bool ping_ = false;
    std::vector<double> trips_;
    std::jthread thread_;
    std::jthread echo_;
};

void Engine(benchmark::State& state)
{
    const qint64 size = state.range(0);
    QTemporaryDir dir;
    const QString source = QDir(dir.path()).filePath(QStringLiteral("source.bin"));
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>(i * 131 + 7);
        }
        for (qint64 written = 0; written < size; written += block.size()) {
            file.write(block.constData(), std::min<qint64>(block.size(), size - written));
        }
    }
    for (auto _ : state) {
        auto toReceiver = std::make_shared<MemoryChannel>();
        auto toSender = std::make_shared<MemoryChannel>();
        auto sender = FileTransferEngine::Create(toReceiver);
        auto receiver = FileTransferEngine::Create(toSender);
        toReceiver->peer_ = receiver;
        toSender->peer_ = sender;
        std::mutex lock;
        std::condition_variable done;
        const QString target = QDir(dir.path()).filePath(QStringLiteral("received.bin"));
        QFile::remove(target);
        std::atomic<FileTransfer*> incoming{nullptr};
        receiver->AddOfferedHandler([&](FileTransferEngine& e, const std::shared_ptr<FileTransfer>& t) {
            incoming = t.get();
            e.Accept(t->Id(), target, true);
        });
        const qint64 overhead = 17;
        toReceiver->received = [&]() -> qint64 {
            FileTransfer* t = incoming.load();
            // Frames carry 17 bytes of header per 16 KiB; controls are few and small.
            return t ? t->Transferred() + (t->Transferred() / 16'384 + 2) * overhead + 400 : 0;
        };
        sender->AddChangedHandler([&](FileTransferEngine&, const std::shared_ptr<FileTransfer>& t) {
            if (!t->IsActive()) {
                std::lock_guard guard(lock);
                done.notify_all();
            }
        });
        Pinger pinger;
        const double cpuStart = CpuSeconds();
        const auto start = Clock::now();
        const auto t = sender->Send(source, std::nullopt, std::nullopt, QUuid::createUuid(), false);
        {
            std::unique_lock guard(lock);
            done.wait(guard, [&] { return !t->IsActive(); });
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = CpuSeconds() - cpuStart;
        state.counters["p95_round_trip_ms"] = pinger.P95();
        if (t->State() != FileTransferState::Completed) {
            state.SkipWithError("the transfer did not complete");
        }
        sender->Dispose();
        receiver->Dispose();

        // Hashing alone: the same bytes through SHA-256 twice (sender and receiver).
        QByteArray block(16'384, 'h');
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
        const double hashStart = CpuSeconds();
        for (qint64 hashed = 0; hashed < 2 * size; hashed += block.size()) {
            EVP_DigestUpdate(context, block.constData(), static_cast<std::size_t>(block.size()));
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        EVP_MD_CTX_free(context);
        const double hashing = CpuSeconds() - hashStart;

        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double rate = size / seconds;
        state.counters["MB_per_s"] = rate / 1e6;
        state.counters["ratio_to_raw"] = RawRate > 0 ? rate / RawRate : 0;
        state.counters["cpu_ms_per_MB"] = cpu * 1000 / (size / 1e6);
        state.counters["hash_share"] = cpu > 0 ? hashing / cpu : 0;
        state.counters["peak_rss_MiB"] = usage.ru_maxrss / 1024.0;
    }
    state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(RawChannel)->Arg(64 << 20)->Arg(1LL << 30)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Engine)->Arg(64 << 20)->Arg(1LL << 30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
