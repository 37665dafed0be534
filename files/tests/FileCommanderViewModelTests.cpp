/*
 * Runs the commander's view model against real files: one folder on this computer, another served
 * over a ServedLink whose console end the chat hands to the commander. CommanderTest builds that
 * set, and Start brings it to the point where both panes show a folder and copies can run.
 * Handlers for conflicts and confirmations take the place of dialogs, and holding one back on a
 * promise keeps a copy running for as long as a test needs. Timeouts pass on a manual clock, so a
 * wait has to be under way before the clock is advanced.
 */
#include "files/models/FileCommanderViewModel.h"

#include "ServedLink.h"

#include "AwaitTask.h"
#include "EventLoop.h"
#include "ManualTimeSource.h"
#include "WaitUntil.h"
#include "core/AsyncPromise.h"
#include "transport/files/PartialReceipts.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <gtest/gtest.h>

#include <chrono>

namespace Kestova::Testing::Files {
namespace {

using Tarnivex::Core::AsyncPromise;
using Tarnivex::Files::ClientFileSide;
using Tarnivex::Files::CommanderChat;
using Tarnivex::Files::ConflictAnswer;
using Tarnivex::Files::ConflictChoice;
using Tarnivex::Files::CopyJobViewModel;
using Tarnivex::Files::FileCommanderViewModel;
using Tarnivex::Files::FileConflict;
using Tarnivex::Files::FolderEntry;
using Tarnivex::Files::LocalFileSide;
using namespace std::chrono_literals;

// A channel that takes every message and never answers: a customer's program that does not greet back.
class SilentChannel final : public Tarnivex::Transport::Files::IFileChannel {
public:
    // Reports success, and the buffer below stays empty, so sending looks fine and the missing
    // answer is the one thing that goes wrong.
    bool TrySend(const QByteArray&) override { return true; }
    std::uint64_t BufferedAmount() const override { return 0; }
};

struct CommanderTest : ::testing::Test {
    // The order matters: served needs dir and link needs served, and as members are destroyed in
    // reverse, the commander goes first while the chat, clock and link it works with still exist.
    TestFolder dir;
    ServedFolder served{dir.filePath("served")};
    ServedLink link{served};
    ManualTimeSource time;
    std::shared_ptr<CommanderChat> chat = std::make_shared<CommanderChat>(QUuid::createUuid(), "Ana");
    std::unique_ptr<FileCommanderViewModel> commander;

    QString Local(const QString& relative) const { return dir.filePath("local/" + relative); }

    void Start()
    {
        chat->SetConsent(true);
        chat->Attach(link.console);
        commander = std::make_unique<FileCommanderViewModel>(chat, time);
        Await(commander->StartAsync());
        ASSERT_TRUE(commander->Client()->IsAvailable())
            << commander->Client()->UnavailableReasonText().toStdString();
        QDir().mkpath(Local(""));
        // Replaces the locations shown at first; without an open folder a pane cannot be the
        // target of a copy.
        Await(commander->Local()->LoadAsync(dir.filePath("local")));
        Await(commander->Client()->LoadAsync(served.Root()));
    }

    CopyJobViewModel* Job(int n) { return commander->Jobs()->at(n); }
};

TEST_F(CommanderTest, TheCustomersPaneFollowsTheChat)
{
    // Start() is not used: the commander has to exist before consent and link, to show that it
    // picks them up by itself.
    commander = std::make_unique<FileCommanderViewModel>(chat, time);
    EXPECT_EQ(commander->Title(), "Files — Ana");
    Await(commander->StartAsync());
    EXPECT_EQ(commander->Client()->UnavailableReasonText(),
              "Files can be exchanged once the customer has accepted remote control.");
    EXPECT_EQ(commander->Local()->Location(), "Locations on this computer");
    EXPECT_GT(commander->Local()->Rows().Count(), 0);

    chat->SetConsent(true);
    chat->Attach(link.console);
    // The change arrives through the event loop, hence the wait; the one row is the served folder
    // as the customer's only location.
    ASSERT_TRUE(WaitUntil(
        [&] { return commander->Client()->IsAvailable() && commander->Client()->Rows().Count() == 1; }));
    EXPECT_EQ(commander->Client()->Rows().At(0)->Name(), "served");
    const auto side = commander->ClientSide();

    // The same link again: nothing changes.
    chat->Attach(link.console);
    // Gives a replacement time to happen, which the comparison would otherwise miss.
    DrainEvents();
    EXPECT_EQ(commander->ClientSide(), side);

    // A program that does not answer the greeting within 10 s is too old.
    auto silent = Tarnivex::Transport::Files::FileTransferEngine::Create(std::make_shared<SilentChannel>());
    chat->Attach(silent);
    ASSERT_TRUE(WaitUntil([&] {
        return commander->Client()->UnavailableReasonText() == "Connecting to the customer's computer…";
    }));
    // The connecting text shows that the wait for the greeting has begun; a clock advanced earlier
    // could miss its timeout.
    time.Advance(10s);
    ASSERT_TRUE(WaitUntil([&] {
        return commander->Client()->UnavailableReasonText() ==
               "The customer's support program is too old for this window: it must be updated.";
    }));
    chat->SetGuest(QString("Bruno"));
    ASSERT_TRUE(WaitUntil(
        [&] { return commander->Client()->UnavailableReasonText() == "Files and voice stay with Bruno."; }));
    // Disposed (the second call does nothing more), the commander no longer follows the chat's link.
    commander->Dispose();
    commander->Dispose();
    chat->SetGuest(std::nullopt);
    chat->Attach(link.console);
    DrainEvents();
    EXPECT_EQ(commander->Client()->UnavailableReasonText(), "Files and voice stay with Bruno.");
    EXPECT_FALSE(commander->ClientSide());
    silent->Dispose();
}

TEST_F(CommanderTest, CopiesAreRefusedWithAReasonInTheSourcePane)
{
    Start();
    WriteFile(Local("a.txt"), 4);
    const QList<FolderEntry> entries{*LocalFileSide::EntryOf(Local("a.txt"))};
    Await(commander->CopyAsync({}, false));
    EXPECT_FALSE(commander->HasJobs());
    // With the locations open the customer's pane has no folder to copy into, so the refusal
    // appears in the pane the entries come from.
    Await(commander->Client()->LoadAsync(std::nullopt));
    Await(commander->CopyAsync(entries, false));
    EXPECT_EQ(commander->Local()->MessageText(), "First open the destination folder in the other pane.");
    EXPECT_TRUE(commander->Local()->IsMessageError());
    EXPECT_FALSE(commander->HasJobs());

    Await(commander->Client()->LoadAsync(served.Root()));
    Await(commander->CopyAsync(entries, false));
    ASSERT_TRUE(commander->HasJobs());
    EXPECT_EQ(Job(0)->Details(), "Done: 1 copied, 0 skipped, 0 failed.");
    EXPECT_FALSE(commander->HasRunningJobs());
    EXPECT_TRUE(QFileInfo::exists(served.Path("a.txt")));
    // The target pane shows its folder again, with the new file.
    EXPECT_EQ(commander->Client()->Rows().Count(), 2);
}

// Copies of one direction run one after another, the other direction beside them; a job cancelled while it
// waits never runs; an error of the copy engine finishes its job instead of leaving it running.
TEST_F(CommanderTest, OneCopyAtATimePerDirection)
{
    Start();
    WriteFile(Local("a.txt"), 4);
    WriteFile(Local("b.txt"), 4);
    // The same name on both sides makes job 0 stop at a conflict and hold the upload direction;
    // b.txt has no counterpart and raises no question.
    WriteFile(served.Path("a.txt"), 1);
    WriteFile(served.Path("down.txt"), 1);
    AsyncPromise<ConflictAnswer> answer;
    int asked = 0;
    commander->SetResolveConflict([&](FileConflict) -> QCoro::Task<ConflictAnswer> {
        ++asked;
        co_return co_await answer.WaitAsync();
    });
    auto first = commander->CopyAsync(commander->Local(), {*LocalFileSide::EntryOf(Local("a.txt"))},
                                      served.Root(), false);
    // Only now is job 0 known to be running, so the next two are sure to queue behind it.
    ASSERT_TRUE(WaitUntil([&] { return asked == 1; }));
    auto second = commander->CopyAsync(commander->Local(), {*LocalFileSide::EntryOf(Local("b.txt"))},
                                       served.Root(), false);
    auto third = commander->CopyAsync(commander->Local(), {*LocalFileSide::EntryOf(Local("b.txt"))},
                                      served.Root(), false);
    DrainEvents();
    EXPECT_EQ(Job(1)->Details(), "Waiting for the previous copy…");
    Job(2)->Cancel();
    // This returns while job 0 is still held, so cancelling ends a queued job without waiting for
    // its turn.
    Await(std::move(third));
    EXPECT_EQ(Job(2)->Details(), "Stopped: 0 files copied.");

    Await(commander->CopyAsync(commander->Client(),
                               {FolderEntry{"down.txt", served.Path("down.txt"), true, 1, std::nullopt}},
                               dir.filePath("local"), false));
    EXPECT_EQ(Job(3)->Details(), "Done: 1 copied, 0 skipped, 0 failed.");
    EXPECT_EQ(Job(1)->Details(), "Waiting for the previous copy…");
    EXPECT_TRUE(commander->HasRunningJobs());

    answer.SetValue(ConflictAnswer{ConflictChoice::Skip, false});
    Await(std::move(first));
    Await(std::move(second));
    EXPECT_EQ(Job(0)->Details(), "Done: 0 copied, 1 skipped, 0 failed.");
    // Had the cancelled job 2 written b.txt, job 1 would have met a conflict and taken the same
    // Skip answer, giving 0 copied.
    EXPECT_EQ(Job(1)->Details(), "Done: 1 copied, 0 skipped, 0 failed.");
    EXPECT_FALSE(commander->HasRunningJobs());

    commander->SetResolveConflict([](FileConflict) -> QCoro::Task<ConflictAnswer> {
        throw std::runtime_error("dialogue perdu");
        // Never reached, but a co_return makes the lambda a coroutine, so the exception is kept in
        // the task and thrown where it is awaited.
        co_return ConflictAnswer::Default();
    });
    EXPECT_THROW(Await(commander->CopyAsync(commander->Local(), {*LocalFileSide::EntryOf(Local("a.txt"))},
                                            served.Root(), false)),
                 std::runtime_error);
    EXPECT_FALSE(Job(4)->IsRunning());
    EXPECT_EQ(Job(4)->FailuresText(), "dialogue perdu");
    EXPECT_FALSE(commander->HasRunningJobs());
}

// A running job that is dismissed leaves the list at once but lives until its copy has ended.
TEST_F(CommanderTest, ADismissedRunningJobLivesUntilItsCopyEnds)
{
    Start();
    WriteFile(Local("a.txt"), 4);
    WriteFile(served.Path("a.txt"), 1);
    AsyncPromise<ConflictAnswer> answer;
    bool asked = false;
    commander->SetResolveConflict([&](FileConflict) -> QCoro::Task<ConflictAnswer> {
        asked = true;
        co_return co_await answer.WaitAsync();
    });
    auto copy = commander->CopyAsync(commander->Local(), {*LocalFileSide::EntryOf(Local("a.txt"))},
                                     served.Root(), false);
    ASSERT_TRUE(WaitUntil([&] { return asked; }));
    QPointer<CopyJobViewModel> job(Job(0));
    job->DismissCommand()->execute();
    EXPECT_FALSE(commander->HasJobs());
    // A deletion already queued would be carried out here.
    DrainEvents();
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->Cancellation().stop_requested());
    // The handler does not watch the stop request, so it stays suspended until this answer lets it
    // return and the copy end.
    answer.SetValue(ConflictAnswer{ConflictChoice::Replace, false});
    Await(std::move(copy));
    EXPECT_TRUE(WaitUntil([&] {
        DrainEvents();
        return job.isNull();
    }));
}

TEST_F(CommanderTest, ATrashThatCannotTakeTheEntriesAsksOnce)
{
    Start();
    served.trashAvailable = false;
    for (const char* name : {"a", "b", "c"}) {
        WriteFile(served.Path(name), 1);
    }
    Await(commander->Client()->LoadAsync(served.Root()));
    // DeleteAsync takes no pane and works on the active one.
    commander->Activate(commander->Client());
    QList<FolderEntry> entries;
    for (const char* name : {"a", "b", "c"}) {
        entries.append(FolderEntry{name, served.Path(name), true, 1, std::nullopt});
    }
    QStringList questions;
    bool permanently = false;
    commander->SetConfirm([&](QString question, QString) -> QCoro::Task<bool> {
        questions.append(question);
        // The size already counts the question just added, so the first one of a run is agreed to
        // and the later ones follow permanently.
        co_return questions.size() == 1 || permanently;
    });
    Await(commander->DeleteAsync(entries));
    // One question for the move to the bin and one for all refused items: the answer given for a
    // holds for b and c too.
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[0], "Move 3 items to the customer's Recycle Bin?");
    EXPECT_EQ(questions[1],
              "The customer's Recycle Bin cannot take a. Delete it permanently (and the following ones)?");
    const QStringList lines = commander->Client()->MessageText().split('\n');
    ASSERT_EQ(lines.size(), 3);
    for (const QString& line : lines) {
        EXPECT_TRUE(line.endsWith(" : The Recycle Bin cannot take this item: it can be deleted permanently."))
            << line.toStdString();
    }

    // Cleared so that the next run's first question makes the size 1 again and gets a yes.
    questions.clear();
    permanently = true;
    Await(commander->DeleteAsync(entries));
    EXPECT_EQ(questions.size(), 2);
    for (const char* name : {"a", "b", "c"}) {
        EXPECT_FALSE(QFileInfo::exists(served.Path(name))) << name;
    }
    EXPECT_FALSE(commander->Client()->HasMessage() && commander->Client()->IsMessageError());
}

TEST_F(CommanderTest, ACopyWaitsForTheNextLinkAtMostFiveMinutes)
{
    Start();
    const auto lost = commander->ClientSide();
    std::stop_source stop;
    // The side passed in is the one to get away from: the wait ends with a different one, even
    // though this link is still attached.
    auto waiting = commander->WaitForClientAsync(lost, stop.get_token());
    // The wait must have set its limit before the clock jumps; 300 s is exactly the five minutes,
    // and the result is then null.
    DrainEvents();
    time.Advance(300s);
    EXPECT_EQ(Await(std::move(waiting)), nullptr);

    auto reconnected = commander->WaitForClientAsync(lost, stop.get_token());
    ServedLink next(served);
    chat->Attach(next.console);
    const auto side = Await(std::move(reconnected));
    ASSERT_TRUE(side);
    EXPECT_EQ(side->Engine(), next.console);
    // The next link is a local and goes before the fixture's members, so the commander lets go of
    // it first.
    commander->Dispose();
}

// The link drops in the middle of a file; the chat gets the next link and the copy resumes that file on it.
TEST_F(CommanderTest, ACopyCutMidFileResumesOnTheChatsNextLink)
{
    // Shared by both links, so the second one knows how much of the file the first had received.
    auto receipts = std::make_shared<Tarnivex::Transport::Files::PartialReceipts>();
    auto first = std::make_unique<ServedLink>(served, receipts);
    chat->SetConsent(true);
    chat->Attach(first->console);
    commander = std::make_unique<FileCommanderViewModel>(chat, time);
    Await(commander->StartAsync());
    ASSERT_TRUE(WaitUntil([&] { return commander->Client()->IsAvailable(); }));
    const QByteArray bytes = WriteFile(Local("big.bin"), 4'000'000, 9);
    ServedLink* const lost = first.get();
    // 4,000,000 bytes fill 245 frames of 16,384, so a cut at frame 60 falls well inside the file.
    lost->CutAtSentFrame(60, 10 * 16'384);
    auto copy = commander->CopyAsync(commander->Local(), {*LocalFileSide::EntryOf(Local("big.bin"))},
                                     served.Root(), false);
    ASSERT_TRUE(WaitUntil([&] {
        DrainEvents();
        // The console side has to be closed as well before the chat gets the next link.
        return lost->cutBySender.load() && lost->console->IsClosed();
    }));
    ServedLink next(served, receipts);
    chat->Attach(next.console);
    Await(std::move(copy));
    EXPECT_EQ(Job(0)->Details(), "Done: 1 copied, 0 skipped, 0 failed.");
    EXPECT_EQ(ReadFile(served.Path("big.bin")), bytes);
    // The division gives 244, while sending the whole file again would take 245 frames.
    EXPECT_LT(next.toPeer->dataFrames.load(), 4'000'000 / 16'384) << "the next link carried the rest only";
    commander->Dispose();
    DrainEvents();
}

} // namespace
} // namespace Kestova::Testing::Files
