// Several small files in flight at once: what the job reports, asks and deletes stays in the order of its
// plan, a lost link resumes every file that was under way, and a stop leaves no part file on either side.
#include "files/copy/FileCopier.h"
#include "files/sides/ClientFileSide.h"
#include "files/sides/LocalFileSide.h"

#include "ServedLink.h"

#include "AwaitTask.h"
#include "EventLoop.h"
#include "WaitUntil.h"
#include "core/PostToMain.h"
#include "transport/files/PartialReceipts.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace Kestova::Testing::Files {
namespace {

using Tarnivex::Files::ClientFileSide;
using Tarnivex::Files::ConflictAnswer;
using Tarnivex::Files::ConflictChoice;
using Tarnivex::Files::CopyOutcome;
using Tarnivex::Files::CopyProgress;
using Tarnivex::Files::FileConflict;
using Tarnivex::Files::FileCopier;
using Tarnivex::Files::FolderEntry;
using Tarnivex::Files::LocalFileSide;
using Tarnivex::Transport::Files::FileTransfer;
using Tarnivex::Transport::Files::FileTransferEngine;
using namespace std::chrono_literals;

QString Name(int i)
{
    return QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0'));
}

// Every file below `folder` whose name marks it as one being received.
QStringList PartFiles(const QString& folder)
{
    QStringList parts;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral(".part"))) {
            parts.append(path);
        }
    }
    return parts;
}

struct PipelinedCopyTest : ::testing::Test {
    TestFolder dir;
    ServedFolder served{dir.filePath("served")};
    std::shared_ptr<Tarnivex::Transport::Files::PartialReceipts> receipts =
        std::make_shared<Tarnivex::Transport::Files::PartialReceipts>();
    std::unique_ptr<ServedLink> link = std::make_unique<ServedLink>(served, receipts);
    std::shared_ptr<LocalFileSide> local = std::make_shared<LocalFileSide>();
    std::shared_ptr<ClientFileSide> client =
        std::make_shared<ClientFileSide>(ClientFileSide::ReportFunction(), link->console);
    std::vector<CopyProgress> reports;
    std::stop_source stop;

    QString Local(const QString& relative) const { return dir.filePath("local/" + relative); }

    // The most transfers the customer's engine had under way at one time.
    std::atomic<int> mostAtOnce{0};
    Tarnivex::Core::Subscription Watch(FileTransferEngine& engine)
    {
        return engine.Changed.Subscribe([this, &engine](FileTransferEngine&,
                                                        const std::shared_ptr<FileTransfer>&) {
            const auto transfers = engine.Transfers();
            const int active = static_cast<int>(std::count_if(transfers.begin(), transfers.end(),
                                                              [](const auto& t) { return t->IsActive(); }));
            int seen = mostAtOnce.load();
            while (active > seen && !mostAtOnce.compare_exchange_weak(seen, active)) {
            }
        });
    }

    CopyOutcome Run(FileCopier& copier, QList<FolderEntry> items, bool toClient, QString target, bool move)
    {
        const auto subscription = copier.Progress.Subscribe([this](FileCopier&, const CopyProgress& p) {
            Tarnivex::Core::PostToMain([this, p] { reports.push_back(p); });
        });
        CopyOutcome outcome =
            Await(copier.CopyAsync(std::move(items), toClient, std::move(target), move, stop.get_token()));
        DrainEvents();
        return outcome;
    }
};

// Files that cannot be sent fail at once while the ones before them are still under way: their failure
// lines, the counts and the deletions of the move still come in the order of the plan.
TEST_F(PipelinedCopyTest, FilesEndInTheOrderOfThePlan)
{
    QList<FolderEntry> items;
    for (int i = 0; i < 30; ++i) {
        const QString path = Local(Name(i));
        if (i % 7 == 3) {
            items.append(FolderEntry{Name(i), path, true, 4096, std::nullopt}); // gone before it is sent
        } else {
            WriteFile(path, 4096, i);
            items.append(*LocalFileSide::EntryOf(path));
        }
    }
    const auto watching = Watch(*link->peer);
    FileCopier copier(local, client, {}, {});
    const CopyOutcome outcome = Run(copier, items, true, served.Root(), true);

    EXPECT_EQ(outcome.Copied, 26);
    QStringList failed;
    for (const QString& line : outcome.Failures) {
        failed.append(line.section(QStringLiteral(" : "), 0, 0));
    }
    EXPECT_EQ(failed, (QStringList{Name(3), Name(10), Name(17), Name(24)}));
    EXPECT_GT(mostAtOnce.load(), 1) << "the files went one at a time";
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(QFileInfo::exists(served.Path(Name(i))), i % 7 != 3) << i;
        EXPECT_FALSE(QFileInfo::exists(Local(Name(i)))) << "the move kept " << i;
    }
    // Each file done is counted once, one after the other.
    int done = 0;
    for (const CopyProgress& p : reports) {
        EXPECT_TRUE(p.FilesDone == done || p.FilesDone == done + 1) << done << " then " << p.FilesDone;
        EXPECT_LE(p.BytesDone, p.Bytes);
        done = p.FilesDone;
    }
    EXPECT_EQ(done, 30);
    EXPECT_EQ(reports.back().BytesDone, reports.back().Bytes);
}

// A name taken at the target in the middle of a batch: the question comes once every file before it has
// arrived and before any after it; the answer decides that file alone.
TEST_F(PipelinedCopyTest, AConflictInTheMiddleOfABatchWaitsForTheFilesBeforeIt)
{
    const QString target = dir.filePath("target");
    QList<FolderEntry> items;
    for (int i = 0; i < 20; ++i) {
        WriteFile(served.Path(Name(i)), 4096, i);
        items.append(FolderEntry{Name(i), served.Path(Name(i)), true, 4096, std::nullopt});
    }
    WriteFile(target + "/" + Name(10), 7, 99);
    WriteFile(target + "/" + Name(11), 7, 99);
    std::vector<FileConflict> conflicts;
    std::vector<QStringList> arrivedBefore; // at each question, the files there whole
    FileCopier copier(local, client, {}, [&](FileConflict conflict) -> QCoro::Task<ConflictAnswer> {
        conflicts.push_back(conflict);
        QStringList arrived;
        for (int i = 0; i < 20; ++i) {
            if (QFileInfo(target + "/" + Name(i)).size() == 4096) {
                arrived.append(Name(i));
            }
        }
        arrivedBefore.push_back(arrived);
        co_return ConflictAnswer{conflict.Name == Name(10) ? ConflictChoice::Replace : ConflictChoice::Skip,
                                 false};
    });
    const CopyOutcome outcome = Run(copier, items, false, target, false);

    EXPECT_EQ(outcome, (CopyOutcome{19, 1, {}, false}));
    ASSERT_EQ(conflicts.size(), 2u);
    EXPECT_EQ(conflicts[0].Name, Name(10));
    EXPECT_EQ(conflicts[0].TargetSize, 7);
    EXPECT_EQ(conflicts[1].Name, Name(11));
    QStringList before;
    for (int i = 0; i < 10; ++i) {
        before.append(Name(i));
    }
    EXPECT_EQ(arrivedBefore[0], before);
    EXPECT_EQ(arrivedBefore[1], before + QStringList{Name(10)});
    EXPECT_EQ(ReadFile(target + "/" + Name(10)), ReadFile(served.Path(Name(10))));
    EXPECT_EQ(ReadFile(target + "/" + Name(11)).size(), 7);
    EXPECT_EQ(ReadFile(target + "/" + Name(19)), ReadFile(served.Path(Name(19))));
}

// The link drops while many files are under way: one reconnect, then every file that had not arrived goes
// again under its own transfer, and each arrives whole with no part file left behind.
TEST_F(PipelinedCopyTest, ALinkLostMidBatchResumesEveryFileUnderWay)
{
    for (int i = 0; i < 20; ++i) {
        WriteFile(Local("batch/" + Name(i)), 200'000, i);
    }
    std::set<QUuid> firstLink;
    std::mutex idsLock;
    const auto offered =
        link->peer->Changed.Subscribe([&](FileTransferEngine&, const std::shared_ptr<FileTransfer>& t) {
            const std::lock_guard guard(idsLock);
            firstLink.insert(t->Id());
        });
    link->CutAtSentFrame(30);
    std::unique_ptr<ServedLink> next;
    std::set<QUuid> secondLink;
    Tarnivex::Core::Subscription nextOffered;
    int reconnects = 0;
    FileCopier copier(local, client,
                      [&](std::shared_ptr<ClientFileSide>,
                          std::stop_token) -> QCoro::Task<std::shared_ptr<ClientFileSide>> {
                          ++reconnects;
                          next = std::make_unique<ServedLink>(served, receipts);
                          nextOffered = next->peer->Changed.Subscribe(
                              [&](FileTransferEngine&, const std::shared_ptr<FileTransfer>& t) {
                                  const std::lock_guard guard(idsLock);
                                  secondLink.insert(t->Id());
                              });
                          co_return std::make_shared<ClientFileSide>(ClientFileSide::ReportFunction(),
                                                                     next->console);
                      },
                      {});
    const CopyOutcome outcome =
        Run(copier, {*LocalFileSide::EntryOf(Local("batch"))}, true, served.Root(), false);

    EXPECT_EQ(outcome, (CopyOutcome{20, 0, {}, false}));
    EXPECT_EQ(reconnects, 1);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(ReadFile(served.Path("batch/" + Name(i))), ReadFile(Local("batch/" + Name(i)))) << i;
    }
    EXPECT_EQ(PartFiles(served.Root()), QStringList());
    const std::lock_guard guard(idsLock);
    ASSERT_FALSE(secondLink.empty());
    EXPECT_GT(firstLink.size(), 1u) << "the cut came before a second file was under way";
    std::vector<QUuid> resumed;
    std::set_intersection(firstLink.begin(), firstLink.end(), secondLink.begin(), secondLink.end(),
                          std::back_inserter(resumed));
    EXPECT_FALSE(resumed.empty()) << "no file went again under its transfer";
    EXPECT_EQ(firstLink.size() + secondLink.size() - resumed.size(), 20u) << "a file got a new transfer";
}

// A move from the customer's computer that loses its link midway: the files that arrive after the reconnect
// have their sources sent to the trash through the new link, not the lost one.
TEST_F(PipelinedCopyTest, AMoveAfterAReconnectDeletesThroughTheNewLink)
{
    QList<FolderEntry> items;
    for (int i = 0; i < 10; ++i) {
        WriteFile(served.Path(Name(i)), 200'000, i);
        items.append(FolderEntry{Name(i), served.Path(Name(i)), true, 200'000, std::nullopt});
    }
    link->CutAtSentFrame(30, 0, ServedLink::Sender::Peer);
    std::unique_ptr<ServedLink> next;
    FileCopier copier(local, client,
                      [&](std::shared_ptr<ClientFileSide>,
                          std::stop_token) -> QCoro::Task<std::shared_ptr<ClientFileSide>> {
                          next = std::make_unique<ServedLink>(served, receipts);
                          co_return std::make_shared<ClientFileSide>(ClientFileSide::ReportFunction(),
                                                                     next->console);
                      },
                      {});
    const QString target = dir.filePath("target");
    QDir().mkpath(target);
    const CopyOutcome outcome = Run(copier, items, false, target, true);

    EXPECT_EQ(outcome.Copied, 10);
    ASSERT_TRUE(next) << "the link was not cut";
    // Only a deletion that was under way when the link dropped may fail (whether the customer's computer
    // applied it before the drop is not known here).
    ASSERT_LE(outcome.Failures.size(), 1) << outcome.Failures.join(u'\n').toStdString();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(QFileInfo(target + "/" + Name(i)).size(), 200'000) << i;
        if (outcome.Failures.isEmpty() || !outcome.Failures[0].startsWith(Name(i) + " : ")) {
            EXPECT_TRUE(served.Trashed().contains(served.Path(Name(i)))) << i;
        }
    }
}

// A stop while many files are under way, in either direction: the job ends stopped, no part file stays on
// the receiving side and every file under its own name is whole.
TEST_F(PipelinedCopyTest, AStopMidBatchLeavesNoPartFiles)
{
    for (const bool toClient : {true, false}) {
        SCOPED_TRACE(toClient ? "to the customer" : "from the customer");
        const QString source = toClient ? Local("batch") : served.Path("batch");
        const QString target = toClient ? served.Path("to") : dir.filePath("from");
        QDir().mkpath(target);
        for (int i = 0; i < 40; ++i) {
            WriteFile(source + "/" + Name(i), 300'000, i);
        }
        stop = std::stop_source();
        std::atomic<bool> asked{false};
        const auto stopping =
            (toClient ? link->peer : link->console)
                ->Changed.Subscribe([&](FileTransferEngine&, const std::shared_ptr<FileTransfer>& t) {
                    if (!t->IsOutgoing() && t->Transferred() > 0 && !asked.exchange(true)) {
                        // At once, from the engine's thread: the batch must still be under way.
                        stop.request_stop();
                    }
                });
        FileCopier copier(local, client, {}, {});
        const CopyOutcome outcome =
            Run(copier, {FolderEntry{"batch", source, false, 0, std::nullopt}}, toClient, target, false);

        EXPECT_TRUE(outcome.Canceled);
        EXPECT_LT(outcome.Copied, 40);
        EXPECT_TRUE(WaitUntil([&] { return PartFiles(target).isEmpty(); }, 30s))
            << PartFiles(target).join(u',').toStdString();
        QDirIterator it(target, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            EXPECT_EQ(ReadFile(path), ReadFile(source + "/" + QFileInfo(path).fileName()))
                << path.toStdString();
        }
    }
}

} // namespace
} // namespace Kestova::Testing::Files
