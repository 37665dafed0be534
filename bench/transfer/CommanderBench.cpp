// Run: build/bench/transfer/tarnivex_commander_bench [--benchmark_filter=...]. The file commander's copy
// engine against the bare transfer engine, both ways, in interleaved turns over the same link:
//   Commander turn: a FileCopier with this computer's side and the customer's side copies a folder of
//   1,000 small files (or one large file) into a new folder of the other computer: the walk, the target
//   folders, the listing before the first file, the conflict checks, then the files, several in flight.
//   Engine turn: the same files offered (towards the customer) or fetched (from the customer) by the
//   console's transfer engine straight into a folder made beforehand, as many in flight as the copier keeps
//   (FileCopier::MaxInFlightFiles), each awaited to its end through the engine's Changed event.
// The link is a real "files" data channel: the console's screen peer offers to the agent double (a process of
// its own, tools/agent-double), which serves a folder on it with its own code. Both kinds of turn use the
// same link, one after the other.
// Counters: files per second (small) or MB per second (large) of both, the ratio commander over engine
// (median, min, max over the turns) and the whole process's peak resident memory (this process: the agent's
// is its own).
// KESTOVA_BENCH_LARGE_MIB sets the large file's size (1024 by default).

#include "AwaitTask.h"
#include "RawConsole.h"
#include "WaitUntil.h"

#include "support/ProcessFigures.h"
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
#include <set>

using namespace Tarnivex::Files;
using Tarnivex::Transport::Files::FileTransfer;
using Tarnivex::Transport::Files::FileTransferEngine;
using Tarnivex::Transport::Files::FileTransferState;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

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

// The transfers of one engine turn: how many are still under way, and whether each completed. Ended runs the
// main loop until fewer than `limit` are under way.
class Window {
public:
    explicit Window(FileTransferEngine& engine)
        : subscription_(
              engine.Changed.Subscribe([this](FileTransferEngine&, const std::shared_ptr<FileTransfer>& t) {
                  if (!t->IsActive())
                      End(t->Id(), t->State() == FileTransferState::Completed);
              }))
    {
    }
    void Start(const QUuid& id)
    {
        const std::lock_guard lock(mutex_);
        open_.insert(id);
    }
    // A transfer that ended, or a fetch that never got one.
    void End(const QUuid& id, bool completed)
    {
        {
            const std::lock_guard lock(mutex_);
            if (open_.erase(id) == 0)
                return;
            failed_ = failed_ || !completed;
        }
        QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
    }
    // False once a transfer has failed.
    bool WaitBelow(std::size_t limit)
    {
        for (;;) {
            {
                const std::lock_guard lock(mutex_);
                if (failed_)
                    return false;
                if (open_.size() < limit)
                    return true;
            }
            loop_.exec();
        }
    }

private:
    QEventLoop loop_;
    std::mutex mutex_;
    std::set<QUuid> open_;
    bool failed_ = false;
    Tarnivex::Core::Subscription subscription_;
};

QCoro::Task<void> Fetch(FileTransferEngine& engine, QString remote, QString local, QUuid id, Window& window)
{
    const auto fetch = co_await engine.FetchAsync(remote, local, false, id, std::stop_token{});
    if (fetch.Error) {
        qWarning("fetch: %s %s", qPrintable(fetch.Error->Code()), qPrintable(fetch.Error->Text()));
        window.End(id, false);
    }
}

// A new folder, by its real path.
QString Made(const QString& path)
{
    QDir().mkpath(path);
    return QDir(path).canonicalPath();
}

// The console's screen peer and engine, linked to the agent double serving `root`.
struct FilesLink {
    explicit FilesLink(const QString& root)
        : agent({KESTOVA_AGENT_DOUBLE, "--screens", "320x240", "--fps", "1", "--files-root",
                 root.toStdString()})
    {
        if (agent.Port() <= 0)
            return;
        const QString offer = Kestova::Testing::Await(peer->CreateOfferAsync(std::stop_token{}));
        const auto [status, body] =
            agent.Http("POST", "/screen",
                       "{\"sdp\":" + Kestova::Testing::AgentDouble::JsonString(offer.toStdString()) + "}");
        if (status != 200)
            return;
        Kestova::Testing::Await(peer->ApplyAnswerAsync(
            QString::fromStdString(Kestova::Testing::AgentDouble::Member(body, "sdp"))));
        const std::uint8_t probe[] = {0};
        open = Kestova::Testing::WaitUntil([&] { return peer->SendBinary(QStringLiteral("files"), probe); },
                                           30s);
    }
    ~FilesLink()
    {
        console->Dispose();
        peer->Dispose();
    }

    Kestova::Testing::AgentDouble::AgentProcess agent;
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
            WriteSource(Served("source/large.bin"), LargeSize(), 9);
        } else {
            for (int i = 0; i < SmallFiles; ++i) {
                const QString name = QStringLiteral("source/small/%1.txt").arg(i, 4, 10, QLatin1Char('0'));
                WriteSource(Local(name), SmallSize, i);
                WriteSource(Served(name), SmallSize, i + 1);
            }
        }
        item = large ? QStringLiteral("large.bin") : QStringLiteral("small");
    }

    QString Local(const QString& relative) const { return dir.filePath(QStringLiteral("local/") + relative); }
    QString Served(const QString& relative) const { return served + QLatin1Char('/') + relative; }
    // The source entries of one side, as its pane would hand them to a copy.
    QList<FolderEntry> Sources(bool fromLocal) const
    {
        const QString path =
            fromLocal ? Local(QStringLiteral("source/") + item) : Served(QStringLiteral("source/") + item);
        const QFileInfo info(path);
        return {FolderEntry{item, path, info.isFile(), info.isFile() ? info.size() : 0, std::nullopt}};
    }
    // The files one by one, with their paths below the source folder.
    QStringList Files(bool fromLocal) const
    {
        const QString folder = fromLocal ? Local(QStringLiteral("source")) : Served(QStringLiteral("source"));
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
        const QString path = toClient ? Served(name) : Local(name);
        QDir().mkpath(path);
        return path;
    }

    QTemporaryDir dir;
    // The agent compares real paths: the folder it serves is named by its own.
    const QString served = Made(dir.filePath(QStringLiteral("served")));
    FilesLink link{served};
    std::shared_ptr<LocalFileSide> local = std::make_shared<LocalFileSide>();
    std::shared_ptr<ClientFileSide> client =
        std::make_shared<ClientFileSide>(ClientFileSide::ReportFunction(), link.console);
    QString item;
    int turn = 0;
};

// Seconds of one commander copy, or 0 when not every file arrived.
double CommanderTurn(Computers& computers, bool toClient, int expected,
                     int inFlight = FileCopier::MaxInFlightFiles)
{
    FileCopier copier(computers.local, computers.client, {}, [](FileConflict) -> QCoro::Task<ConflictAnswer> {
        co_return ConflictAnswer::Default();
    });
    copier.SetInFlightFiles(inFlight);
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

// Seconds of the same files through the bare engine, as many in flight as the copier keeps, or 0 when one
// did not complete.
double EngineTurn(Computers& computers, bool toClient)
{
    FileTransferEngine& engine = *computers.link.console;
    const QStringList files = computers.Files(toClient);
    const QString target = computers.Target(toClient);
    Window window(engine);
    std::vector<QCoro::Task<void>> fetches;
    const auto start = Clock::now();
    bool completed = true;
    for (const QString& file : files) {
        if (!window.WaitBelow(FileCopier::MaxInFlightFiles)) {
            completed = false;
            break;
        }
        const QUuid id = QUuid::createUuid();
        window.Start(id);
        if (toClient)
            engine.Send(file, std::nullopt, target, id, false);
        else
            fetches.push_back(
                Fetch(engine, file, target + QLatin1Char('/') + QFileInfo(file).fileName(), id, window));
    }
    completed = window.WaitBelow(1) && completed;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& fetch : fetches)
        Kestova::Testing::Await(std::move(fetch));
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
    Kestova::Bench::TurnFigures alone;
    for (auto _ : state) {
        figures = Kestova::Bench::InTurns(
            pairs, [&] { return rate(CommanderTurn(computers, toClient, files)); },
            [&] { return rate(EngineTurn(computers, toClient)); });
        // Small files: what the window gives over the same copier taking one file at a time.
        if (!large)
            alone = Kestova::Bench::InTurns(
                pairs, [&] { return rate(CommanderTurn(computers, toClient, files)); },
                [&] { return rate(CommanderTurn(computers, toClient, files, 1)); });
    }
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
    Kestova::Bench::ReportRatio(
        state,
        std::string(large ? "rate" : "files per second") + " of " + what + " copied " +
            (toClient ? "to" : "from") + " the customer's computer by the commander's copy engine",
        "the bare transfer engine sending or fetching the same files, " +
            std::to_string(FileCopier::MaxInFlightFiles) +
            " in flight, into a folder made beforehand, over the same data channel to "
            "the agent double",
        figures);
    if (!large) {
        state.counters["one_at_a_time" + unit] = Kestova::Bench::SpreadOf(alone.Baseline).Median;
        Kestova::Bench::ReportRatio(state,
                                    "files per second of " + what + " copied " + (toClient ? "to" : "from") +
                                        " the customer's computer by the commander's copy engine",
                                    "the same copy engine taking one file at a time", alone, "speedup");
    }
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
