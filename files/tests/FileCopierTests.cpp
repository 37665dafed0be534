/*
 * Runs FileCopier between a local folder and a served one over an in-process link, then checks its
 * outcome, the files on disk, the questions asked and the progress reported. The fixture holds
 * both sides, the link and the recorded conflicts and reports; its copy helper starts a job, waits
 * for it and drains the event queue so that late reports are in before the checks. Tests that need
 * odd behaviour put a scripted side in place of the local one, or hand the copier their own
 * conflict or reconnect function or clock. In these tests an outcome reads, in order, as files
 * copied, files skipped, failure lines and whether the job was stopped.
 */
#include "files/copy/FileCopier.h"
#include "files/sides/ClientFileSide.h"
#include "files/sides/LocalFileSide.h"

#include "ServedLink.h"

#include "AwaitTask.h"
#include "EventLoop.h"
#include "ManualTimeSource.h"
#include "WaitUntil.h"
#include "core/PostToMain.h"
#include "transport/files/PartialReceipts.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace Kestova::Testing::Files {
namespace {

using Tarnivex::Files::ClientFileSide;
using Tarnivex::Files::ConflictAnswer;
using Tarnivex::Files::ConflictChoice;
using Tarnivex::Files::CopyOutcome;
using Tarnivex::Files::CopyProgress;
using Tarnivex::Files::FileConflict;
using Tarnivex::Files::FileCopier;
using Tarnivex::Files::FileOperationResult;
using Tarnivex::Files::FolderEntry;
using Tarnivex::Files::FolderListing;
using Tarnivex::Files::IFileSide;
using Tarnivex::Files::LocalFileSide;

// The result is dereferenced unchecked, so the file or folder must already be on disk: write it
// first, then call this.
FolderEntry Entry(const QString& path)
{
    return *LocalFileSide::EntryOf(path);
}

// Member order matters here: the served folder lives under the temporary one, the link is built
// from the served folder, and the client side takes the link's console. Destruction runs the other
// way round, so each goes before what it was built on.
struct CopierTest : ::testing::Test {
    TestFolder dir;
    ServedFolder served{dir.filePath("served")};
    std::unique_ptr<ServedLink> link = std::make_unique<ServedLink>(served);
    std::shared_ptr<LocalFileSide> local = std::make_shared<LocalFileSide>();
    // Bound to the console of the link as it is now. A test that replaces the link has to rebuild
    // this too, or it keeps talking through the old console.
    std::shared_ptr<ClientFileSide> client =
        std::make_shared<ClientFileSide>(ClientFileSide::ReportFunction(), link->console);
    // Filled in the order the questions are asked. Neither this nor the reports are cleared
    // between copies, so a test that runs two jobs checks the first one's records before starting
    // the second.
    std::vector<FileConflict> conflicts;
    std::vector<CopyProgress> reports;
    // Keyed by the conflict's name as the copier reports it, which is the incoming name and not
    // the one found at the target: "f1" matches even where the target holds "F1".
    std::map<QString, ConflictAnswer> answers;

    QString Local(const QString& relative) const { return dir.filePath("local/" + relative); }

    FileCopier::ConflictFunction Answers()
    {
        // The conflict is taken by value so that it lives in the coroutine's frame. The captured
        // fixture pointer lives in the closure instead, so the closure has to outlive each
        // coroutine it starts.
        return [this](FileConflict conflict) -> QCoro::Task<ConflictAnswer> {
            conflicts.push_back(conflict);
            // Looked up with count first because operator[] would insert an entry for a name the
            // test gave no answer for.
            co_return answers.count(conflict.Name) ? answers[conflict.Name] : ConflictAnswer::Default();
        };
    }

    // Runs one job to its end. The stop source is local and nothing requests it, so a job run
    // through here ends as stopped only through a Cancel answer; tests that stop a job from
    // outside call CopyAsync themselves.
    CopyOutcome Copy(FileCopier& copier, QList<FolderEntry> items, bool toClient, QString target,
                     bool move = false)
    {
        const auto subscription = copier.Progress.Subscribe([this](FileCopier&, const CopyProgress& p) {
            // The report is captured by copy, since the reference may not outlive the handler, and
            // appended on the main thread, where the test reads the list.
            Tarnivex::Core::PostToMain([this, p] { reports.push_back(p); });
        });
        std::stop_source stop;
        CopyOutcome outcome =
            Await(copier.CopyAsync(std::move(items), toClient, std::move(target), move, stop.get_token()));
        // The last reports may still be queued when the task completes. Without this,
        // reports.back() could be an earlier one and the checks on final totals would fail at
        // random.
        DrainEvents();
        return outcome;
    }
};

TEST_F(CopierTest, CopiesAFolderToTheCustomerAndBack)
{
    const QByteArray a = WriteFile(Local("tree/a.txt"), 1000, 1);
    const QByteArray b = WriteFile(Local("tree/sub/b.bin"), 300'000, 2);
    QDir().mkpath(Local("tree/empty"));
    FileCopier out(local, client, {}, Answers());
    const CopyOutcome sent = Copy(out, {Entry(Local("tree"))}, true, served.Root());
    // Two files count as copied; the folders, the empty one included, add nothing to the figure.
    EXPECT_EQ(sent, (CopyOutcome{2, 0, {}, false}));
    EXPECT_EQ(ReadFile(served.Path("tree/a.txt")), a);
    EXPECT_EQ(ReadFile(served.Path("tree/sub/b.bin")), b);
    EXPECT_TRUE(QFileInfo(served.Path("tree/empty")).isDir());
    ASSERT_FALSE(reports.empty());
    // The very first report already carries the totals of the whole tree, 2 files and 1000 +
    // 300'000 = 301'000 bytes, so the walk is done before progress starts.
    EXPECT_EQ(reports.front().Files, 2);
    EXPECT_EQ(reports.front().Bytes, 301'000);
    EXPECT_EQ(reports.back().BytesDone, 301'000);
    EXPECT_EQ(reports.back().FilesDone, 2);
    EXPECT_TRUE(conflicts.empty());

    QDir().mkpath(dir.filePath("back"));
    // The sides keep their places in the constructor for the way back; only the toClient flag
    // turns the direction round.
    FileCopier in(local, client, {}, Answers());
    const CopyOutcome fetched = Copy(in, {FolderEntry{"tree", served.Path("tree"), false, 0, std::nullopt}},
                                     false, dir.filePath("back"));
    EXPECT_EQ(fetched, (CopyOutcome{2, 0, {}, false}));
    EXPECT_EQ(ReadFile(dir.filePath("back/tree/sub/b.bin")), b);
    EXPECT_TRUE(QFileInfo(dir.filePath("back/tree/empty")).isDir());
}

TEST_F(CopierTest, ConflictAnswersDecideEachFile)
{
    for (const char* name : {"f1", "f2", "f3", "f4", "f5"}) {
        WriteFile(served.Path(name), 10, 7);
    }
    const QString target = dir.filePath("target");
    // A folder stands where the file f4 should go, so Replace cannot be taken literally there and
    // the file ends up as "f4 (2)".
    QDir().mkpath(target + "/f4");
    WriteFile(target + "/F1", 3, 1);
    WriteFile(target + "/f2", 3, 2);
    WriteFile(target + "/f3", 3, 3);
    WriteFile(target + "/f5", 3, 5);
    // The flag on an answer makes it hold for later conflicts as well. Only f3's Skip has it, and
    // f5 has no entry because it must not be asked about.
    answers = {{"f1", {ConflictChoice::Replace, false}},
               {"f2", {ConflictChoice::KeepBoth, false}},
               {"f3", {ConflictChoice::Skip, true}},
               {"f4", {ConflictChoice::Replace, false}}};
    QList<FolderEntry> items;
    // The order is part of the test: f3 has to come before f5 for its Skip to be remembered by
    // then, and f4 comes first so that conflicts[0] is the folder case.
    for (const char* name : {"f4", "f1", "f2", "f3", "f5"}) {
        items.append(FolderEntry{name, served.Path(name), true, 10, std::nullopt});
    }
    FileCopier copier(local, client, {}, Answers());
    const CopyOutcome outcome = Copy(copier, items, false, target);
    // Copied are f4, f1 and f2, the first and last of them under new names; skipped are f3 and f5.
    EXPECT_EQ(outcome, (CopyOutcome{3, 2, {}, false}));
    ASSERT_EQ(conflicts.size(), 4u); // f5 takes the remembered Skip
    EXPECT_EQ(conflicts[0].Name, "f4");
    EXPECT_FALSE(conflicts[0].TargetSize);              // a folder
    EXPECT_EQ(conflicts[1].TargetSize, 3);              // F1, found ignoring case
    EXPECT_EQ(ReadFile(target + "/f4 (2)").size(), 10); // onto a folder: never overwrite
    EXPECT_EQ(ReadFile(target + "/f2").size(), 3);      // kept
    EXPECT_EQ(ReadFile(target + "/f2 (2)").size(), 10); // and a free name
    EXPECT_EQ(ReadFile(target + "/f3").size(), 3);      // skipped
    EXPECT_EQ(ReadFile(target + "/f5").size(), 3);      // skipped for all
    // Skipped files count as done too, with their full size: 5 files of 10 bytes make 50 although
    // only 30 were written. Progress therefore still reaches its total.
    EXPECT_EQ(reports.back().FilesDone, 5);
    EXPECT_EQ(reports.back().BytesDone, 50);
}

TEST_F(CopierTest, StopTheCopyEndsTheJobAtOnce)
{
    WriteFile(Local("m/a"), 10);
    WriteFile(Local("m/b"), 10);
    WriteFile(served.Path("b"), 1);
    answers = {{"b", {ConflictChoice::Cancel, true}}};
    FileCopier copier(local, client, {}, Answers());
    const CopyOutcome outcome =
        Copy(copier, {Entry(Local("m/a")), Entry(Local("m/b"))}, true, served.Root(), true);
    // The file that was cancelled counts neither as skipped nor as failed; only the stopped flag
    // tells of it. What was copied before the stop stays copied.
    EXPECT_EQ(outcome, (CopyOutcome{1, 0, {}, true}));
    EXPECT_FALSE(QFileInfo::exists(Local("m/a"))); // its copy was complete: moved
    EXPECT_TRUE(QFileInfo::exists(Local("m/b")));
}

// A folder that was already at the target is listed before its first file goes in: the conflict is seen.
TEST_F(CopierTest, AFolderThatAlreadyExistsIsListedBeforeItsFirstFile)
{
    WriteFile(Local("docs/a.txt"), 10);
    WriteFile(served.Path("docs/a.txt"), 4);
    answers = {{"a.txt", {ConflictChoice::Skip, false}}};
    FileCopier copier(local, client, {}, Answers());
    const CopyOutcome outcome = Copy(copier, {Entry(Local("docs"))}, true, served.Root());
    EXPECT_EQ(outcome, (CopyOutcome{0, 1, {}, false}));
    ASSERT_EQ(conflicts.size(), 1u);
    // The size tells which file was seen: 4 bytes is the one already served, 10 the one being
    // sent.
    EXPECT_EQ(conflicts[0].TargetSize, 4);
    EXPECT_EQ(ReadFile(served.Path("docs/a.txt")).size(), 4);
}

// A source whose walk names entries out of order, or with names that cannot be names.
class DisorderedSide final : public IFileSide {
public:
    explicit DisorderedSide(QString root) : root_(std::move(root)) {}
    // Listings come from the real disk; only the walk is made up.
    QCoro::Task<FolderListing> ListAsync(std::optional<QString> f, std::stop_token s) override
    {
        co_return co_await inner_.ListAsync(f, s);
    }
    QCoro::Task<FolderListing> WalkAsync(QString folder, std::stop_token) override
    {
        if (walkError) {
            co_return FolderListing{folder, {}, walkError, std::nullopt};
        }
        // Names are relative to the walked folder. "x/y.txt" comes before its folder "x", so there
        // is nowhere to put it yet; ".." and "../z.txt" would lead out of the target; "ok.txt"
        // shows that the rest of the walk still goes on.
        co_return FolderListing{folder,
                                {FolderEntry{"x/y.txt", root_ + "/x/y.txt", true, 1, std::nullopt},
                                 FolderEntry{"x", root_ + "/x", false, 0, std::nullopt},
                                 FolderEntry{"..", root_ + "/x/..", false, 0, std::nullopt},
                                 FolderEntry{"../z.txt", root_ + "/z.txt", true, 1, std::nullopt},
                                 FolderEntry{"ok.txt", root_ + "/ok.txt", true, 1, std::nullopt}},
                                std::nullopt,
                                std::nullopt};
    }
    QCoro::Task<FileOperationResult> CreateFolderAsync(QString, QString, std::stop_token) override
    {
        co_return {};
    }
    QCoro::Task<FileOperationResult> RenameAsync(QString, QString, std::stop_token) override { co_return {}; }
    QCoro::Task<FileOperationResult> MoveAsync(QString, QString, std::stop_token) override { co_return {}; }
    QCoro::Task<FileOperationResult> DeleteAsync(QString, bool, std::stop_token) override { co_return {}; }

    // When set, every walk fails with it.
    std::optional<Tarnivex::Localization::CodedText> walkError;

private:
    const QString root_;
    LocalFileSide inner_;
};

TEST_F(CopierTest, AnEntryWithoutItsFolderIsAFailureLine)
{
    // The files named in the walk do exist, so y.txt fails because of its place in the walk and
    // not because it cannot be read.
    WriteFile(Local("w/x/y.txt"), 1);
    WriteFile(Local("w/ok.txt"), 1);
    FileCopier copier(std::make_shared<DisorderedSide>(Local("w")), client, {}, Answers());
    const CopyOutcome outcome =
        Copy(copier, {FolderEntry{"w", Local("w"), false, 0, std::nullopt}}, true, served.Root());
    EXPECT_EQ(outcome.Copied, 1);
    // "w/../z.txt" is below the refused "w/..": passed over with it.
    ASSERT_EQ(outcome.Failures.size(), 2);
    // A failure line starts with the path from the copied item down, then " : " and the reason.
    // The lines follow the order of the walk.
    EXPECT_TRUE(outcome.Failures[0].startsWith("w/x/y.txt : ")) << outcome.Failures[0].toStdString();
    EXPECT_TRUE(outcome.Failures[1].startsWith("w/.. : ")) << outcome.Failures[1].toStdString();
    EXPECT_TRUE(QFileInfo::exists(served.Path("w/ok.txt")));
    EXPECT_FALSE(QFileInfo::exists(served.Path("z.txt")));
    EXPECT_FALSE(QFileInfo::exists(served.Path("w/x/y.txt")));
}

// A folder that cannot be walked whole (a subfolder it cannot read, too many entries) is one failure line
// and nothing of it is copied; the job goes on with the next item.
TEST_F(CopierTest, AFolderThatCannotBeWalkedIsOneFailureLine)
{
    WriteFile(Local("w/x/y.txt"), 1);
    WriteFile(Local("next.txt"), 1);
    for (const char* code : {"folder_unreadable", "folder_too_large"}) {
        auto source = std::make_shared<DisorderedSide>(Local("w"));
        source->walkError = Tarnivex::Localization::CodedText(code, "Refusé.");
        // Each code gets a target of its own; in a shared one the second round would find the
        // first round's next.txt and raise a conflict.
        const QString target = served.Path(code);
        QDir().mkpath(target);
        FileCopier copier(source, client, {}, Answers());
        const CopyOutcome outcome =
            Copy(copier, {FolderEntry{"w", Local("w"), false, 0, std::nullopt}, Entry(Local("next.txt"))},
                 true, target);
        EXPECT_EQ(outcome.Copied, 1) << code;
        ASSERT_EQ(outcome.Failures.size(), 1) << code;
        EXPECT_TRUE(outcome.Failures[0].startsWith("w : ")) << outcome.Failures[0].toStdString();
        // Not even the empty folder may be made: the walk has to succeed before anything is
        // created at the target.
        EXPECT_FALSE(QFileInfo::exists(target + "/w")) << code;
        EXPECT_TRUE(QFileInfo::exists(target + "/next.txt")) << code;
    }
}

// The clean-up of a move from the customer's computer sends a folder to the trash only when a listing
// shows it empty.
TEST_F(CopierTest, AMovedFolderGoesToTheTrashOnlyWhenEmpty)
{
    WriteFile(served.Path("m/a.txt"), 5);
    WriteFile(served.Path("m/sub/b.txt"), 5);
    // This file is here to cause a conflict, which gives the test a moment in the middle of the
    // move, after the walk, to add a file to the source.
    WriteFile(dir.filePath("target/m/a.txt"), 1);
    answers = {{"a.txt", {ConflictChoice::Replace, false}}};
    FileCopier copier(local, client, {}, [this](FileConflict conflict) -> QCoro::Task<ConflictAnswer> {
        // Something new lands in the folder while the move runs.
        WriteFile(served.Path("m/late.txt"), 1);
        conflicts.push_back(conflict);
        co_return ConflictAnswer{ConflictChoice::Replace, false};
    });
    const CopyOutcome outcome = Copy(copier, {FolderEntry{"m", served.Path("m"), false, 0, std::nullopt}},
                                     false, dir.filePath("target"), true);
    // late.txt was written after the walk, so it is not part of the job and the count stays at 2.
    EXPECT_EQ(outcome, (CopyOutcome{2, 0, {}, false}));
    EXPECT_EQ(ReadFile(dir.filePath("target/m/a.txt")).size(), 5);
    EXPECT_EQ(ReadFile(dir.filePath("target/m/sub/b.txt")).size(), 5);
    const QStringList trashed = served.Trashed();
    EXPECT_TRUE(trashed.contains(served.Path("m/a.txt")));
    // Folders are judged one by one: sub lost its only file and goes, while m still holds late.txt
    // and stays.
    EXPECT_TRUE(trashed.contains(served.Path("m/sub")));
    EXPECT_FALSE(trashed.contains(served.Path("m")));
    EXPECT_TRUE(QFileInfo::exists(served.Path("m/late.txt")));
}

TEST_F(CopierTest, ALinkLostMidFileResumesOnTheNextLinkUnderTheSameTransfer)
{
    // Shared by both links, so what the first one noted about the partly received file is still
    // known when the second takes over. With separate receipts the resume would have nothing to go
    // on.
    auto receipts = std::make_shared<Tarnivex::Transport::Files::PartialReceipts>();
    link = std::make_unique<ServedLink>(served, receipts);
    // The side made by the fixture wraps the console of the link just replaced.
    client = std::make_shared<ClientFileSide>(ClientFileSide::ReportFunction(), link->console);
    const QByteArray bytes = WriteFile(Local("big.bin"), 4'000'000, 9);
    // Declared before the copier and outside the lambda because the side returned from there works
    // on this link's console until the job ends.
    std::unique_ptr<ServedLink> next;
    link->CutAtSentFrame(60, 10 * 16'384);
    int reconnects = 0;
    FileCopier copier(
        local, client,
        [&](std::shared_ptr<ClientFileSide> lost,
            std::stop_token) -> QCoro::Task<std::shared_ptr<ClientFileSide>> {
            ++reconnects;
            // Checks that the copier hands over the side that was lost. It has to be an EXPECT: an
            // ASSERT expands to a plain return, which a coroutine may not contain.
            EXPECT_EQ(lost->Engine(), link->console);
            next = std::make_unique<ServedLink>(served, receipts);
            co_return std::make_shared<ClientFileSide>(ClientFileSide::ReportFunction(), next->console);
        },
        Answers());
    const CopyOutcome outcome = Copy(copier, {Entry(Local("big.bin"))}, true, served.Root());
    EXPECT_EQ(outcome, (CopyOutcome{1, 0, {}, false}));
    EXPECT_EQ(reconnects, 1);
    EXPECT_EQ(ReadFile(served.Path("big.bin")), bytes);
    ASSERT_TRUE(next);
    // The division gives 244, and the whole file in pieces of 16'384 bytes would take 245. Fewer
    // than 244 data frames on the second link means it did not start again from the beginning.
    EXPECT_LT(next->toPeer->dataFrames.load(), 4'000'000 / 16'384) << "the second link sent the rest only";
    EXPECT_TRUE(
        std::any_of(reports.begin(), reports.end(), [](const CopyProgress& p) { return p.Reconnecting; }));
}

TEST_F(CopierTest, WithoutANewLinkEveryLaterLossIsAFailureLine)
{
    WriteFile(Local("a"), 10);
    WriteFile(Local("b"), 10);
    // Cut before the job starts, so the very first file meets the loss.
    link->Cut();
    int reconnects = 0;
    FileCopier copier(
        local, client,
        [&](std::shared_ptr<ClientFileSide>,
            std::stop_token) -> QCoro::Task<std::shared_ptr<ClientFileSide>> {
            ++reconnects;
            // A null side means that no new link could be had. The copier takes that as final for
            // the job: the second file fails without another request, hence 2 failures but 1
            // reconnect.
            co_return std::shared_ptr<ClientFileSide>();
        },
        Answers());
    const CopyOutcome outcome = Copy(copier, {Entry(Local("a")), Entry(Local("b"))}, true, served.Root());
    EXPECT_EQ(outcome.Copied, 0);
    EXPECT_EQ(outcome.Failures.size(), 2);
    EXPECT_EQ(reconnects, 1);
}

// A computer that never answers an offer: past the offer's time limit the file is called off there and the
// job goes on with a failure line instead of waiting for good.
TEST_F(CopierTest, AnOfferNeverAnsweredFailsAfterItsTimeLimit)
{
    served.answerOffers = false;
    WriteFile(Local("a.txt"), 10);
    // The offer's limit is measured on this clock, so the test decides when it passes and does not
    // wait in real time.
    ManualTimeSource time;
    FileCopier copier(local, client, {}, Answers(), time);
    std::stop_source stop;
    // Started without the fixture's helper, which would block until the end; here the test has to
    // move the clock while the job is waiting.
    auto copy = copier.CopyAsync({Entry(Local("a.txt"))}, true, served.Root(), false, stop.get_token());
    // Looks at the receiving end, not the copier, and also demands that there is exactly one
    // transfer, so a second offer would fail the check.
    const auto offered = [&](Tarnivex::Transport::Files::FileTransferState state) {
        const auto transfers = link->peer->Transfers();
        return transfers.size() == 1 && transfers.front()->State() == state;
    };
    // The offer must have arrived before the clock moves; time advanced earlier might not count
    // towards its limit.
    ASSERT_TRUE(WaitUntil([&] { return offered(Tarnivex::Transport::Files::FileTransferState::Offered); }));
    // One second short of the limit the offer must still stand. The further second below lands
    // exactly on the limit, so the two steps pin it from both sides.
    time.Advance(FileCopier::OfferLimit - std::chrono::seconds(1));
    DrainEvents();
    EXPECT_TRUE(offered(Tarnivex::Transport::Files::FileTransferState::Offered)) << "called off too early";
    time.Advance(std::chrono::seconds(1));
    const CopyOutcome outcome = Await(std::move(copy));
    EXPECT_EQ(outcome, (CopyOutcome{0, 0, {"a.txt : The customer's computer is not responding."}, false}));
    // Waited for and not checked at once, because the cancellation has to cross the link and may
    // arrive after the copy has returned.
    EXPECT_TRUE(WaitUntil([&] { return offered(Tarnivex::Transport::Files::FileTransferState::Canceled); }))
        << "the other computer was not told";
    EXPECT_FALSE(QFileInfo::exists(served.Path("a.txt")));
}

// This computer's side, not as the local side itself (a source of that kind has the move's emptied folders
// listed before they go): the test's stop is asked for at the listing of `emptied`, and with
// `pathlessFolders` a folder it makes comes back without its path.
class ScriptedLocalSide final : public IFileSide {
public:
    // The stop source is held by reference and must outlive this side. It has to be the one whose
    // token the copy was given, or the request reaches nobody.
    ScriptedLocalSide(std::stop_source& stop, QString emptied) : stop_(stop), emptied_(std::move(emptied)) {}
    QCoro::Task<FolderListing> ListAsync(std::optional<QString> f, std::stop_token s) override
    {
        // The stop is requested before the listing is passed on, so the inner side already sees a
        // stopped token. A call without a folder does not match.
        if (f == emptied_) {
            stop_.request_stop();
        }
        co_return co_await inner_.ListAsync(f, s);
    }
    QCoro::Task<FolderListing> WalkAsync(QString f, std::stop_token s) override
    {
        co_return co_await inner_.WalkAsync(f, s);
    }
    QCoro::Task<FileOperationResult> CreateFolderAsync(QString p, QString n, std::stop_token s) override
    {
        FileOperationResult made = co_await inner_.CreateFolderAsync(p, n, s);
        // The folder really exists on disk by now; only the answer loses its path, so the caller
        // must work out the place from the parent and the name it asked for.
        if (pathlessFolders) {
            made.Path.reset();
        }
        co_return made;
    }
    QCoro::Task<FileOperationResult> RenameAsync(QString p, QString n, std::stop_token s) override
    {
        co_return co_await inner_.RenameAsync(p, n, s);
    }
    QCoro::Task<FileOperationResult> MoveAsync(QString p, QString t, std::stop_token s) override
    {
        co_return co_await inner_.MoveAsync(p, t, s);
    }
    QCoro::Task<FileOperationResult> DeleteAsync(QString p, bool permanent, std::stop_token s) override
    {
        co_return co_await inner_.DeleteAsync(p, permanent, s);
    }

    bool pathlessFolders = false;

private:
    std::stop_source& stop_;
    const QString emptied_;
    LocalFileSide inner_;
};

// A stop while a move removes the folders it emptied ends the job as stopped with what it copied, not with
// an error out of the copy after every file arrived.
TEST_F(CopierTest, AStopDuringAMovesCleanUpEndsTheJobAsStopped)
{
    WriteFile(Local("gone/a.txt"), 10, 1);
    // Shared between the side, which requests the stop, and the copy, which gets the token. The
    // fixture's helper has its own source and so cannot be used here.
    std::stop_source stop;
    FileCopier copier(std::make_shared<ScriptedLocalSide>(stop, Local("gone")), client, {}, Answers());
    const CopyOutcome outcome =
        Await(copier.CopyAsync({Entry(Local("gone"))}, true, served.Root(), true, stop.get_token()));
    // Copied stays 1 next to the stopped flag. The source file is gone as well, since it is
    // removed before the clean-up that lists its folder.
    EXPECT_EQ(outcome, (CopyOutcome{1, 0, {}, true}));
    EXPECT_EQ(ReadFile(served.Path("gone/a.txt")).size(), 10);
    EXPECT_FALSE(QFileInfo::exists(Local("gone/a.txt")));
}

// A side that made a folder without saying where made it under the name asked for: the copy goes on in it.
TEST_F(CopierTest, AFolderMadeWithoutAPathIsTheOneAskedFor)
{
    WriteFile(served.Path("m/a.txt"), 5);
    QDir().mkpath(dir.filePath("target"));
    // Only there to satisfy the constructor; this job runs on the token of the helper's own
    // source.
    std::stop_source unused;
    auto side = std::make_shared<ScriptedLocalSide>(unused, QString());
    side->pathlessFolders = true;
    FileCopier copier(side, client, {}, Answers());
    const CopyOutcome outcome = Copy(copier, {FolderEntry{"m", served.Path("m"), false, 0, std::nullopt}},
                                     false, dir.filePath("target"));
    EXPECT_EQ(outcome, (CopyOutcome{1, 0, {}, false}));
    // The file landing in target/m shows that the missing path was filled in as the target folder
    // plus the name "m".
    EXPECT_EQ(ReadFile(dir.filePath("target/m/a.txt")).size(), 5);
}

} // namespace
} // namespace Kestova::Testing::Files
