/*
 * Checks the records and view models behind a copy and a file pane, with no disk or link involved.
 * The progress and job tests build their records by hand, feed them to a job and compare the text
 * it shows. The pane tests run against ScriptedSide, which holds each listing back until the test
 * completes its promise, so the test decides which answer comes first. Show completes the promise
 * of the folder the pane should have asked for, then awaits the load.
 */
#include "files/copy/ConflictAnswer.h"
#include "files/copy/CopyProgress.h"
#include "files/models/CopyJobViewModel.h"
#include "files/models/FilePaneViewModel.h"

#include "AwaitTask.h"
#include "core/AsyncPromise.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>

namespace Kestova::Testing::Files {
namespace {

using Tarnivex::Core::AsyncPromise;
using Tarnivex::Core::Ticks;
using Tarnivex::Files::ConflictAnswer;
using Tarnivex::Files::ConflictChoice;
using Tarnivex::Files::CopyJobViewModel;
using Tarnivex::Files::CopyOutcome;
using Tarnivex::Files::CopyProgress;
using Tarnivex::Files::FileOperationResult;
using Tarnivex::Files::FilePaneViewModel;
using Tarnivex::Files::FolderEntry;
using Tarnivex::Files::FolderListing;
using Tarnivex::Files::IFileSide;
using namespace std::chrono_literals;

TEST(CopyProgressTest, RemainingNeedsARateAndBytesLeft)
{
    struct Case {
        qint64 bytes, done;
        double rate;
        std::optional<Ticks> remaining;
    };
    // No estimate comes from a rate of 0, nor from 150 bytes done out of 100. With all 100 done
    // the answer is zero time, not none, and 1100 - 100 = 1000 bytes at 100 a second give 10 s.
    for (const Case& c : {Case{100, 50, 0, std::nullopt}, Case{100, 150, 10, std::nullopt},
                          Case{100, 100, 10, Ticks(0)}, Case{1100, 100, 100, Ticks(10s)}}) {
        const CopyProgress p{1, 0, c.bytes, c.done, std::nullopt, c.rate, false};
        EXPECT_EQ(p.Remaining(), c.remaining) << c.bytes << " " << c.done << " " << c.rate;
    }
    // A NaN is unequal to itself as a plain double, yet two records holding one must compare
    // equal, or a NaN rate would make an unchanged record look changed.
    EXPECT_EQ((CopyProgress{1, 0, 1, 0, std::nullopt, std::nan(""), false}),
              (CopyProgress{1, 0, 1, 0, std::nullopt, std::nan(""), false}));
    EXPECT_EQ((ConflictAnswer{ConflictChoice::Replace, true}),
              (ConflictAnswer{ConflictChoice::Replace, true}));
    EXPECT_NE((ConflictAnswer{ConflictChoice::Replace, true}),
              (ConflictAnswer{ConflictChoice::Replace, false}));
    EXPECT_EQ((ConflictAnswer{ConflictChoice::Skip, true}).ToString(),
              "ConflictAnswer { Choice = Skip, ForAll = True }");
}

TEST(CopyJobViewModelTest, DurationsCountEveryHour)
{
    // Minutes are padded to two digits only after an hour part: 61 s is 1:01, 3661 s is 1:01:01.
    // Hours do not roll over into days, so 25 * 3600 s stays 25:00:00.
    const std::map<std::int64_t, QString> cases{{59, "0:59"},      {61, "1:01"},
                                                {3599, "59:59"},   {3600, "1:00:00"},
                                                {3661, "1:01:01"}, {25 * 3600, "25:00:00"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(CopyJobViewModel::FormatDuration(Ticks(std::chrono::seconds(seconds))), text) << seconds;
    }
}

TEST(CopyJobViewModelTest, ProgressDetailsAndOutcome)
{
    CopyJobViewModel job(true, false, "3 items", "/srv");
    EXPECT_EQ(job.Title(), "Copy 3 items to the customer: /srv");
    EXPECT_EQ(job.Details(), "Waiting for the previous copy…");
    EXPECT_TRUE(job.CancelCommand()->CanExecute());

    // With no bytes to count, the bar follows the files: 4 of 8 is 50 %. A rate of 0 leaves both
    // speed and remaining time out of the line.
    job.Update(CopyProgress{8, 4, 0, 0, std::nullopt, 0, false});
    EXPECT_DOUBLE_EQ(job.Progress(), 50);
    EXPECT_EQ(job.Details(), "4 / 8 files · 0 B / 0 B");

    // 1024 bytes left at 100 B/s is 10.24 s, shown as 0:10; the current file goes on a line of its
    // own.
    job.Update(CopyProgress{2, 1, 2048, 1024, QString("a/b.txt"), 100, false});
    EXPECT_DOUBLE_EQ(job.Progress(), 50);
    EXPECT_EQ(job.Details(), "1 / 2 files · 1 KB / 2 KB · 100 B/s · 0:10 remaining\na/b.txt");

    job.Update(CopyProgress{2, 1, 2048, 1024, QString("a/b.txt"), 0, true});
    EXPECT_TRUE(job.Details().startsWith("Link to the customer's computer lost"));

    // Finish fills the bar even for a stopped copy with 1 of 2 files done, and switches cancelling
    // off.
    job.Finish(CopyOutcome{1, 0, {"x : failed"}, true});
    EXPECT_FALSE(job.IsRunning());
    EXPECT_FALSE(job.CancelCommand()->CanExecute());
    EXPECT_DOUBLE_EQ(job.Progress(), 100);
    EXPECT_EQ(job.Details(), "Stopped: 1 files copied.");
    EXPECT_EQ(job.FailuresText(), "x : failed");
    // A report that arrives after Finish must not overwrite the outcome.
    job.Update(CopyProgress{2, 2, 0, 0, std::nullopt, 0, false});
    EXPECT_EQ(job.Details(), "Stopped: 1 files copied.");

    CopyJobViewModel done(false, true, "notes", "/home");
    done.Finish(CopyOutcome{2, 1, {"a : x", "b : y"}, false});
    EXPECT_EQ(done.Details(), "Done: 2 copied, 1 skipped, 2 failed.");
    EXPECT_TRUE(done.HasFailures());
}

TEST(CopyJobViewModelTest, DismissingARunningJobCancelsItFirst)
{
    CopyJobViewModel job(false, false, "notes", "/home");
    QSignalSpy dismissed(&job, &CopyJobViewModel::dismissed);
    bool canceledBeforeDismissed = false;
    // The slot runs inside the emission, so it records whether the stop was already requested at
    // that moment; a check after execute() could not tell the order.
    QObject::connect(&job, &CopyJobViewModel::dismissed,
                     [&] { canceledBeforeDismissed = job.Cancellation().stop_requested(); });
    job.DismissCommand()->execute();
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(canceledBeforeDismissed);
}

// A side whose listings the test completes, in any order.
class ScriptedSide final : public IFileSide {
public:
    std::map<QString, AsyncPromise<FolderListing>> pending;
    QStringList asked;

    AsyncPromise<FolderListing>& Next(const std::optional<QString>& folder)
    {
        return pending[folder.value_or("<locations>")];
    }
    QCoro::Task<FolderListing> ListAsync(std::optional<QString> folder, std::stop_token) override
    {
        const QString key = folder.value_or("<locations>");
        asked.append(key);
        // The copy shares its result with the map's promise, which the test completes through
        // Next, and outlives the erase below.
        auto promise = pending[key];
        auto listing = co_await promise.WaitAsync();
        // Dropped once answered, so that the next listing of the same folder waits for a fresh
        // promise instead of getting the old answer again.
        pending.erase(key);
        co_return listing;
    }
    QCoro::Task<FolderListing> WalkAsync(QString, std::stop_token) override { co_return FolderListing{}; }
    QCoro::Task<FileOperationResult> CreateFolderAsync(QString, QString, std::stop_token) override
    {
        co_return {};
    }
    QCoro::Task<FileOperationResult> RenameAsync(QString, QString, std::stop_token) override { co_return {}; }
    QCoro::Task<FileOperationResult> MoveAsync(QString, QString, std::stop_token) override { co_return {}; }
    QCoro::Task<FileOperationResult> DeleteAsync(QString, bool, std::stop_token) override { co_return {}; }
};

FolderEntry Folder(const QString& name, const QString& path)
{
    return FolderEntry{name, path, false, 0, std::nullopt};
}

// Completes the listing of `folder` and awaits the load.
void Show(ScriptedSide& side, QCoro::Task<void> load, const std::optional<QString>& folder,
          QList<FolderEntry> entries)
{
    side.Next(folder).SetValue(FolderListing{folder, std::move(entries), std::nullopt, std::nullopt});
    Await(std::move(load));
}

TEST(FilePaneViewModelTest, LocationsFoldersAndGoingUp)
{
    auto side = std::make_shared<ScriptedSide>();
    FilePaneViewModel pane("Customer's computer", true);
    pane.SetSide(side);
    QSignalSpy loaded(&pane, &FilePaneViewModel::loaded);

    Show(*side, pane.LoadAsync(std::nullopt), std::nullopt,
         {Folder("C:", "C:\\"), Folder("ana", "/home/ana")});
    EXPECT_EQ(pane.Location(), "Locations on the customer's computer");
    ASSERT_EQ(pane.Rows().Count(), 2);
    EXPECT_FALSE(pane.Rows().At(0)->IsParent());
    // A path remembered here is where going up ends: from /home/ana the pane asks for the
    // locations, not for /home.
    EXPECT_TRUE(pane.RootPaths().contains("/home/ana"));

    Show(*side, pane.LoadAsync("/home/ana/docs"), "/home/ana/docs", {});
    // The parent row alone still counts as an empty folder, and the message is a notice, not an
    // error.
    ASSERT_EQ(pane.Rows().Count(), 1);
    EXPECT_TRUE(pane.Rows().At(0)->IsParent());
    EXPECT_EQ(pane.MessageText(), "This folder is empty.");
    EXPECT_FALSE(pane.IsMessageError());

    // Up from a folder below a location: its parent, with the folder left selected by name.
    Show(*side, pane.UpAsync(), "/home/ana", {Folder("docs", "/home/ana/docs")});
    EXPECT_EQ(pane.Folder(), "/home/ana");
    EXPECT_EQ(pane.SelectName(), "docs");
    // Up from a location's own folder: the locations again.
    Show(*side, pane.UpAsync(), std::nullopt, {Folder("ana", "/home/ana")});
    EXPECT_FALSE(pane.Folder());
    EXPECT_EQ(pane.SelectName(), "ana");

    Show(*side, pane.LoadAsync("C:\\Users"), "C:\\Users", {});
    Show(*side, pane.UpAsync(), "C:\\", {});
    EXPECT_EQ(pane.Folder(), "C:\\");
    Show(*side, pane.LoadAsync("/srv"), "/srv", {});
    Show(*side, pane.UpAsync(), "/", {});
    EXPECT_EQ(pane.Folder(), "/");
    // One signal for each of the eight Show calls above.
    EXPECT_EQ(loaded.count(), 8);
}

TEST(FilePaneViewModelTest, OnlyTheLatestListingIsShown)
{
    auto side = std::make_shared<ScriptedSide>();
    FilePaneViewModel pane("My computer", false);
    pane.SetSide(side);
    auto first = pane.LoadAsync("/a");
    auto second = pane.LoadAsync("/b");
    // The overtaken /a answers while /b is still pending; its row x must not appear.
    side->Next("/a").SetValue(FolderListing{"/a", {Folder("x", "/a/x")}, std::nullopt, std::nullopt});
    Await(std::move(first));
    // The end of the older load may not clear the busy state, which belongs to the newer one.
    EXPECT_TRUE(pane.IsBusy());
    EXPECT_EQ(pane.Rows().Count(), 0);
    Show(*side, std::move(second), "/b", {Folder("y", "/b/y")});
    EXPECT_FALSE(pane.IsBusy());
    EXPECT_EQ(pane.Folder(), "/b");

    // A failed listing keeps rows and folder and shows the reason as an error.
    auto failed = pane.LoadAsync("/c");
    // The reason carries a code beside its French text; the pane shows its own wording for the
    // code.
    side->Next("/c").SetValue(
        FolderListing{"/c",
                      {},
                      Tarnivex::Localization::CodedText("folder_unreadable", "Dossier illisible."),
                      std::nullopt});
    Await(std::move(failed));
    EXPECT_EQ(pane.Folder(), "/b");
    EXPECT_EQ(pane.Rows().Count(), 2);
    EXPECT_EQ(pane.MessageText(), "Folder cannot be read.");
    EXPECT_TRUE(pane.IsMessageError());

    // Made unavailable while a listing runs: the late listing is dropped.
    auto late = pane.LoadAsync("/d");
    pane.SetUnavailable("gone");
    Show(*side, std::move(late), "/d", {Folder("z", "/d/z")});
    // SetUnavailable empties the rows but keeps the folder, and the late answer brings in neither
    // z nor /d.
    EXPECT_EQ(pane.Rows().Count(), 0);
    EXPECT_FALSE(pane.IsAvailable());
    EXPECT_EQ(pane.Folder(), "/b");
}

} // namespace
} // namespace Kestova::Testing::Files
