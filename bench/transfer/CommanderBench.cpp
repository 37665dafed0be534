// Run: build/bench/transfer/tarnivex_commander_bench [--benchmark_filter=...]. The file commander's copy
// engine against the bare transfer engine, both ways, in interleaved turns over the same link:
//   Commander turn: a FileCopier with this computer's side and the customer's side copies a folder of
//   1,000 small files (or one large file) into a new folder of the other computer: the walk, the target
//   folders, the listing before the first file, the conflict checks, then the files one after the other.
//   Engine turn: the same files, one after the other, offered (towards the customer) or fetched (from the
//   customer) by the console's transfer engine straight into a folder made beforehand, each awaited to its
//   end through the engine's Changed event.
// The link is a real "files" data channel: the console's screen peer offers to a peer written on webrtcbin
// alone (the benchmarks' own), whose second transfer engine serves a folder with the tests' own file code
// (files/tests ServedFolder). Both kinds of turn use the same link, one after the other.
// Counters: files per second (small) or MB per second (large) of both, the ratio commander over engine
// (median, min, max over the turns) and the whole process's peak resident memory.
// KESTOVA_BENCH_LARGE_MIB sets the large file's size (1024 by default).

#include "ServedLink.h"

#include "AwaitTask.h"

#include "WaitUntil.h"
#include "support/ProcessFigures.h"
#include "support/RawChannelPeer.h"
#include "support/Turns.h"

#include "files/copy/FileCopier.h"
#include "files/sides/ClientFileSide.h"
#include "files/sides/LocalFileSide.h"
#include "transport/files/RtcFileChannel.h"
#include "transport/rtc/RtcLoop.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>

using namespace Tarnivex::Files;
using Tarnivex::Transport::Files::FileTransfer;
using Tarnivex::Transport::Files::FileTransferEngine;
using Tarnivex::Transport::Files::FileTransferState;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int SmallFiles = 1000;
constexpr qint64 SmallSize = 4096;

qint64 LargeSize()
{
    const qint64 mib = qEnvironmentVariableIntValue("KESTOVA_BENCH_LARGE_MIB");
    return (mib > 0 ? mib : 1024) << 20;
}

// Writes `size` bytes of a pattern, a block at a time.
void WriteSource(const QString& path, qint64 size, int seed)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray block(static_cast<qsizetype>(std::min<qint64>(size, 1 << 20)), Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 + seed);
    for (qint64 written = 0; written < size; written += block.size())
        file.write(block.constData(), std::min<qint64>(block.size(), size - written));
}

// Watches the transfer under one id from before it starts; Wait runs the main loop until it has ended.
class Settling {
public:
    Settling(FileTransferEngine& engine, const QUuid& id)
        : subscription_(engine.Changed.Subscribe(
              [this, id](FileTransferEngine&, const std::shared_ptr<FileTransfer>& t) {
                  if (t->Id() != id || t->IsActive())
                      return;
                  {
                      const std::lock_guard lock(mutex_);
                      ended_ = true;
                      completed_ = t->State() == FileTransferState::Completed;
                  }
                  QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
              }))
    {
    }
    // True when the transfer completed.
    bool Wait()
    {
        {
            const std::lock_guard lock(mutex_);
            if (ended_)
                return completed_;
        }
        loop_.exec();
        const std::lock_guard lock(mutex_);
        return completed_;
    }

private:
    QEventLoop loop_;
    std::mutex mutex_;
    bool ended_ = false;
    bool completed_ = false;
    Tarnivex::Core::Subscription subscription_;
};

// The customer's end of "files": what its engine sends goes out on the webrtcbin peer's channel.
class CustomerChannel final : public Tarnivex::Transport::Files::IFileChannel {
public:
    explicit CustomerChannel(Kestova::Bench::RawChannelPeer& peer) : peer_(peer) {}
    bool TrySend(const QByteArray& message) override
    {
        return peer_.Send("files", message.constData(), static_cast<std::size_t>(message.size()));
    }
    std::uint64_t BufferedAmount() const override { return peer_.Buffered("files"); }

private:
    Kestova::Bench::RawChannelPeer& peer_;
};

// The console's peer and engine, and the customer's peer whose engine serves `served`, connected.
struct FilesLink {
    explicit FilesLink(Kestova::Testing::Files::ServedFolder& served)
    {
        served.Serve(*customer);
        const QString offer = Kestova::Testing::Await(peer->CreateOfferAsync(std::stop_token{}));
        Kestova::Testing::Await(
            peer->ApplyAnswerAsync(QString::fromStdString(far.Answer(offer.toStdString()))));
        const std::uint8_t probe[] = {0};
        open = Kestova::Testing::WaitUntil(
            [&] { return far.IsOpen("files") && peer->SendBinary(QStringLiteral("files"), probe); },
            std::chrono::seconds(30));
    }
    ~FilesLink()
    {
        console->Dispose();
        customer->Dispose();
        peer->Dispose();
    }

    std::shared_ptr<FileTransferEngine> customer =
        FileTransferEngine::Create(std::make_shared<CustomerChannel>(far));
    Kestova::Bench::RawChannelPeer far{
        [this](const std::string& label, const std::uint8_t* data, std::size_t size) {
            if (label == "files")
                customer->OnMessage(
                    QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
        }};
    std::shared_ptr<Tarnivex::Transport::ScreenReceiverPeer> peer =
        std::make_shared<Tarnivex::Transport::ScreenReceiverPeer>(QStringList{});
    std::shared_ptr<FileTransferEngine> console =
        Tarnivex::Transport::Files::RtcFileChannel::CreateEngine(peer);
    bool open = false;
};

// Both computers' folders: the sources on each side, and the targets each turn makes and removes.
struct Computers {
    explicit Computers(bool large)
    {
        if (large) {
            WriteSource(Local("source/large.bin"), LargeSize(), 7);
            WriteSource(served.Path("source/large.bin"), LargeSize(), 9);
        } else {
            for (int i = 0; i < SmallFiles; ++i) {
                const QString name = QStringLiteral("source/small/%1.txt").arg(i, 4, 10, QLatin1Char('0'));
                WriteSource(Local(name), SmallSize, i);
                WriteSource(served.Path(name), SmallSize, i + 1);
            }
        }
        item = large ? QStringLiteral("large.bin") : QStringLiteral("small");
    }

    QString Local(const QString& relative) const { return dir.filePath(QStringLiteral("local/") + relative); }
    // The source entries of one side, as its pane would hand them to a copy.
    QList<FolderEntry> Sources(bool fromLocal) const
    {
        const QString path = fromLocal ? Local(QStringLiteral("source/") + item)
                                       : served.Path(QStringLiteral("source/") + item);
        const QFileInfo info(path);
        return {FolderEntry{item, path, info.isFile(), info.isFile() ? info.size() : 0, std::nullopt}};
    }
    // The files one by one, with their paths below the source folder.
    QStringList Files(bool fromLocal) const
    {
        const QString folder =
            fromLocal ? Local(QStringLiteral("source")) : served.Path(QStringLiteral("source"));
        if (QFileInfo(folder + QLatin1Char('/') + item).isFile())
            return {folder + QLatin1Char('/') + item};
        QStringList files;
        for (const QString& name : QDir(folder + QLatin1Char('/') + item).entryList(QDir::Files, QDir::Name))
            files.append(folder + QLatin1Char('/') + item + QLatin1Char('/') + name);
        return files;
    }
    // A new, empty target folder of the other side.
    QString Target(bool toClient)
    {
        const QString name = QStringLiteral("target-%1").arg(++turn);
        const QString path = toClient ? served.Path(name) : Local(name);
        QDir().mkpath(path);
        return path;
    }

    QTemporaryDir dir;
    Kestova::Testing::Files::ServedFolder served{dir.filePath(QStringLiteral("served"))};
    FilesLink link{served};
    std::shared_ptr<LocalFileSide> local = std::make_shared<LocalFileSide>();
    std::shared_ptr<ClientFileSide> client =
        std::make_shared<ClientFileSide>(ClientFileSide::ReportFunction(), link.console);
    QString item;
    int turn = 0;
};

// Seconds of one commander copy, or 0 when not every file arrived.
double CommanderTurn(Computers& computers, bool toClient, int expected)
{
    FileCopier copier(computers.local, computers.client, {}, [](FileConflict) -> QCoro::Task<ConflictAnswer> {
        co_return ConflictAnswer::Default();
    });
    const QString target = computers.Target(toClient);
    const auto start = Clock::now();
    const CopyOutcome outcome = Kestova::Testing::Await(
        copier.CopyAsync(computers.Sources(toClient), toClient, target, false, std::stop_token{}));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    QDir(target).removeRecursively();
    for (const QString& failure : outcome.Failures)
        qWarning("commander: %s", qPrintable(failure));
    return outcome.Copied == expected && outcome.Failures.isEmpty() ? seconds : 0;
}

// Seconds of the same files through the bare engine, or 0 when one did not complete.
double EngineTurn(Computers& computers, bool toClient)
{
    FileTransferEngine& engine = *computers.link.console;
    const QStringList files = computers.Files(toClient);
    const QString target = computers.Target(toClient);
    const auto start = Clock::now();
    bool completed = true;
    for (const QString& file : files) {
        const QUuid id = QUuid::createUuid();
        Settling settling(engine, id);
        if (toClient) {
            engine.Send(file, std::nullopt, target, id, false);
        } else {
            const auto fetch = Kestova::Testing::Await(engine.FetchAsync(
                file, target + QLatin1Char('/') + QFileInfo(file).fileName(), false, id, std::stop_token{}));
            if (fetch.Error) {
                qWarning("fetch: %s %s", qPrintable(fetch.Error->Code()), qPrintable(fetch.Error->Text()));
                completed = false;
                break;
            }
        }
        if (!settling.Wait()) {
            completed = false;
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    QDir(target).removeRecursively();
    return completed ? seconds : 0;
}

// Kind 0: 1,000 small files in a folder, 1: one large file; direction 1: towards the customer.
void Commander(benchmark::State& state)
{
    const bool large = state.range(0) == 1;
    const bool toClient = state.range(1) == 1;
    const int pairs = static_cast<int>(state.range(2));
    Computers computers(large);
    if (!computers.link.open) {
        state.SkipWithError("no connection");
        return;
    }
    const int files = large ? 1 : SmallFiles;
    // Files per second, or MB per second for the large file.
    const double units = large ? double(LargeSize()) / 1e6 : double(files);
    bool failed = false;
    const auto rate = [&](double seconds) {
        failed = failed || seconds == 0;
        return seconds > 0 ? units / seconds : 0;
    };
    Kestova::Bench::TurnFigures figures;
    for (auto _ : state)
        figures = Kestova::Bench::InTurns(
            pairs, [&] { return rate(CommanderTurn(computers, toClient, files)); },
            [&] { return rate(EngineTurn(computers, toClient)); });
    if (failed) {
        state.SkipWithError("a copy did not complete");
        return;
    }
    const std::string unit = large ? "_MB_per_s" : "_files_per_s";
    state.counters["commander" + unit] = Kestova::Bench::SpreadOf(figures.Ours).Median;
    state.counters["engine" + unit] = Kestova::Bench::SpreadOf(figures.Baseline).Median;
    state.counters["peak_rss_MiB"] = Kestova::Bench::PeakResidentMiB();
    const std::string what = large ? "one file of " + std::to_string(LargeSize() >> 20) + " MiB"
                                   : std::to_string(SmallFiles) + " files of 4 KiB in a folder";
    Kestova::Bench::ReportRatio(state,
                                std::string(large ? "rate" : "files per second") + " of " + what +
                                    " copied " + (toClient ? "to" : "from") +
                                    " the customer's computer by the commander's copy engine",
                                "the bare transfer engine sending or fetching the same files one after the "
                                "other into a folder made beforehand, over the same data channel",
                                figures);
}

// Kind, direction, pairs of turns.
BENCHMARK(Commander)
    ->ArgNames({"large", "to_client", "pairs"})
    ->Args({0, 1, 3})
    ->Args({0, 0, 3})
    ->Args({1, 1, 2})
    ->Args({1, 0, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    Tarnivex::Transport::Native::RtcLoop::Instance(); // before GStreamer starts elsewhere: its sctp plugin
    QCoreApplication app(argc, argv);
    return Kestova::Bench::RunBenchmarks(argc, argv);
}
