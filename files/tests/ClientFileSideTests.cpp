/*
 * Checks ClientFileSide over a FileTransferEngine, and the path functions of SidePaths on their
 * own. In the scripted tests the engine talks to a peer that only records requests, so the test
 * chooses the page, the error or the silence that follows, and a manual clock decides when a wait
 * runs out. The report test uses a served folder instead, where changes really happen on disk.
 * Request numbers run on through a whole scripted test, so a call's answers take up where the
 * previous call's stopped.
 */
#include "files/sides/ClientFileSide.h"
#include "files/sides/SidePaths.h"

#include "ServedLink.h"

#include "AwaitTask.h"
#include "ManualTimeSource.h"
#include "WaitUntil.h"
#include "core/AsyncPromise.h"
#include "core/OperationCanceledException.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace Kestova::Testing::Files {
namespace {

using Tarnivex::Contracts::FileOperationReport;
using Tarnivex::Core::AsyncPromise;
using Tarnivex::Files::ClientFileSide;
using Tarnivex::Files::FolderEntry;
using Tarnivex::Files::FolderListing;
using Tarnivex::Files::SidePaths;
using Tarnivex::Transport::Files::FileTransferEngine;
using namespace std::chrono_literals;

// A peer played by the test: it keeps each listing request and the test answers with frames of its own.
class ScriptedPeer final : public Tarnivex::Transport::Files::IFileChannel {
public:
    // Keeps a message only when its first byte is 0x01, with the rest parsed as JSON; any other is
    // accepted and dropped. The lock guards the list against Request, which polls it while a send
    // may come from another thread.
    bool TrySend(const QByteArray& message) override
    {
        if (!message.isEmpty() && message[0] == 0x01) {
            std::lock_guard guard(lock);
            requests.push_back(QJsonDocument::fromJson(message.mid(1)).object());
        }
        return true;
    }
    std::uint64_t BufferedAmount() const override { return 0; }
    // Waits for the request numbered n, counted from zero since the link was made. If it never
    // comes, the expectation fails and an empty object is returned, so the test goes on without
    // reading past the end of the list.
    QJsonObject Request(std::size_t n)
    {
        EXPECT_TRUE(WaitUntil([&] {
            std::lock_guard guard(lock);
            return requests.size() > n;
        }));
        std::lock_guard guard(lock);
        return requests.size() > n ? requests[n] : QJsonObject();
    }
    std::mutex lock;
    std::vector<QJsonObject> requests;
};

struct Scripted {
    // Must stay declared before the engine: members are initialized in this order, and the engine
    // is created from the peer.
    std::shared_ptr<ScriptedPeer> peer = std::make_shared<ScriptedPeer>();
    std::shared_ptr<FileTransferEngine> engine = FileTransferEngine::Create(peer);
    ~Scripted() { engine->Dispose(); }

    // Answers request n with a page of the named files.
    void Page(std::size_t n, QStringList names, std::optional<qint64> next,
              std::optional<QString> folder = {}, bool error = false)
    {
        // Blocks until request n has been sent, because the answer must carry that request's id.
        const QJsonObject request = peer->Request(n);
        QJsonObject answer{{"v", 1}, {"t", "folders"}, {"id", request.value("id")}};
        QJsonArray entries;
        for (const QString& name : names) {
            entries.append(QJsonObject{{"name", name}, {"path", "/x/" + name}, {"file", true}, {"size", 1}});
        }
        if (!error) {
            answer.insert("entries", entries);
        }
        if (next) {
            answer.insert("next", *next);
        }
        if (folder) {
            answer.insert("folder", *folder);
        }
        if (error) {
            answer.insert("reason", "Non.");
            answer.insert("reasonCode", "folder_unreadable");
        }
        // The answer gets the same 0x01 first byte that TrySend looks for in requests.
        engine->OnMessage(QByteArray(1, 0x01) + QJsonDocument(answer).toJson(QJsonDocument::Compact));
    }
};

QStringList Names(const FolderListing& listing)
{
    QStringList names;
    for (const FolderEntry& entry : listing.Entries) {
        names.append(entry.Name);
    }
    return names;
}

TEST(ClientFileSideTest, PagesAreJoinedAndAPeerThatRepeatsItselfEndsTheListing)
{
    Scripted link;
    ClientFileSide side({}, link.engine);

    auto joined = side.ListAsync(QString("/x"));
    link.Page(0, {"a", "b"}, 2, QString("/x/"));
    EXPECT_EQ(link.peer->Request(1).value("offset").toInteger(), 2);
    // This page answers offset 2 and names 2 as the next offset again, so following it would never
    // end. The listing stops there and keeps what it has, with no error and no next offset.
    link.Page(1, {"c"}, 2);
    const FolderListing first = Await(std::move(joined));
    EXPECT_EQ(Names(first), (QStringList{"a", "b", "c"}));
    // The folder comes from the first page, as the second one names none.
    EXPECT_EQ(first.Folder, "/x/");
    EXPECT_FALSE(first.Next);
    EXPECT_FALSE(first.Error);

    auto empty = side.ListAsync(QString("/y"));
    // A page with no entries ends the listing too, even though it promises more at 5. With no
    // folder in the answer, the path asked for is used.
    link.Page(2, {}, 5);
    EXPECT_EQ(Await(std::move(empty)), (FolderListing{"/y", {}, std::nullopt, std::nullopt}));

    auto failing = side.ListAsync(std::nullopt);
    link.Page(3, {"a"}, 1);
    // The error arrives on the second page, and the "a" of the first page is dropped: a failed
    // listing has no partial entries.
    link.Page(4, {}, std::nullopt, std::nullopt, true);
    const FolderListing failed = Await(std::move(failing));
    ASSERT_TRUE(failed.Error);
    EXPECT_EQ(failed.Error->Code(), "folder_unreadable");
    EXPECT_TRUE(failed.Entries.isEmpty());
}

// Only a copy's walk is bounded by the copy limit: a folder of more entries can still be browsed.
TEST(ClientFileSideTest, BrowsingShowsMoreEntriesThanAWalkMayHold)
{
    Scripted link;
    ClientFileSide side({}, link.engine);
    constexpr int PageSize = 2'000; // what one answer may hold
    // One page more than the whole pages that fit in the limit, so the total always exceeds it: a
    // limit of 50,000 would give 25 + 1 pages, or 52,000 entries.
    const int pages = static_cast<int>(ClientFileSide::MaxEntries / PageSize) + 1;
    const auto serve = [&](std::size_t first) {
        for (int page = 0; page < pages; ++page) {
            QStringList names;
            for (int i = 0; i < PageSize; ++i) {
                names.append(QString("f%1").arg(page * PageSize + i));
            }
            // The next offset is the count of entries served so far: 2,000 after page 0, 4,000
            // after page 1, and none on the last page, which ends the listing.
            link.Page(first + static_cast<std::size_t>(page), names,
                      page + 1 == pages ? std::nullopt : std::optional<qint64>((page + 1) * PageSize));
        }
    };
    auto browse = side.ListAsync(QString("/x"));
    serve(0);
    const FolderListing browsed = Await(std::move(browse));
    EXPECT_FALSE(browsed.Error);
    EXPECT_EQ(browsed.Entries.size(), pages * PageSize);

    auto walk = side.WalkAsync("/x");
    // Browsing used requests 0 to pages - 1, so the walk's first request has the number pages.
    serve(static_cast<std::size_t>(pages));
    const FolderListing walked = Await(std::move(walk));
    ASSERT_TRUE(walked.Error);
    EXPECT_EQ(walked.Error->Code(), "folder_too_large");
    EXPECT_TRUE(walked.Entries.isEmpty());
}

TEST(ClientFileSideTest, EachPageHasTwentySecondsAndTheCallerStopIsACancellation)
{
    Scripted link;
    ManualTimeSource time;
    ClientFileSide side({}, link.engine, time);

    auto slow = side.ListAsync(QString("/x"));
    // Waits for the request to go out before moving the clock, so the 15 seconds pass while this
    // page is awaited.
    link.peer->Request(0);
    time.Advance(15s);
    link.Page(0, {"a"}, 1);
    link.peer->Request(1);
    // 30 seconds have now passed in all, more than the limit of 20, yet the listing succeeds
    // because each page starts a new wait.
    time.Advance(15s);
    link.Page(1, {"b"}, std::nullopt);
    EXPECT_EQ(Names(Await(std::move(slow))), (QStringList{"a", "b"}));

    auto late = side.ListAsync(QString("/x"));
    link.Page(2, {"a"}, 1);
    link.peer->Request(3);
    time.Advance(20s);
    const FolderListing timedOut = Await(std::move(late));
    // Exactly 20 seconds is already too late. The page received before is discarded, and the
    // timeout comes back as an error in the result, not as an exception.
    EXPECT_EQ(timedOut, (FolderListing{"/x", {}, ClientFileSide::NotResponding(), std::nullopt}));

    std::stop_source stop;
    auto canceled = side.RenameAsync("/x/a", "b", stop.get_token());
    link.peer->Request(4);
    stop.request_stop();
    // Unlike a timeout, the caller's own stop is thrown.
    EXPECT_THROW(Await(std::move(canceled)), Tarnivex::Core::OperationCanceledException);

    auto unanswered = side.DeleteAsync("/x/a", true);
    link.peer->Request(5);
    // The same limit holds for a change, not only for listings.
    time.Advance(20s);
    EXPECT_EQ(Await(std::move(unanswered)).Error, ClientFileSide::NotResponding());
}

// Sets the flag only once RenameAsync has completed, so the test can see whether the call is still
// pending. The strings are taken by value because the coroutine outlives the caller's temporaries;
// side and renamed must outlive the task.
QCoro::Task<void> RenameAndMark(ClientFileSide& side, QString path, QString name, bool& renamed)
{
    const auto result = co_await side.RenameAsync(path, name);
    EXPECT_TRUE(result.Path);
    renamed = true;
}

TEST(ClientFileSideTest, EveryAppliedChangeIsReportedBeforeTheCallCompletes)
{
    TestFolder dir;
    ServedFolder served(dir.filePath("served"));
    ServedLink link(served);
    WriteFile(served.Path("a.txt"), 3);
    WriteFile(served.Path("b.txt"), 3);
    QDir().mkpath(served.Path("sub"));

    std::vector<FileOperationReport> reports;
    // Holds the first report back until the test sets it. It stays set, so later reports pass
    // without waiting.
    AsyncPromise<Tarnivex::Core::AsyncDone> release;
    bool failReports = false;
    ClientFileSide side(
        [&](FileOperationReport report) -> QCoro::Task<void> {
            reports.push_back(report);
            co_await release.WaitAsync();
            if (failReports) {
                throw std::runtime_error("serveur absent");
            }
        },
        link.console);

    bool renamed = false;
    auto rename = RenameAndMark(side, served.Path("a.txt"), "c.txt", renamed);
    ASSERT_TRUE(WaitUntil([&] { return !reports.empty(); }));
    // The report has arrived but its callback still waits on release, so the rename must not have
    // completed yet.
    EXPECT_FALSE(renamed);
    release.SetValue({});
    Await(std::move(rename));
    EXPECT_EQ(reports.back(), FileOperationReport("rename", served.Path("a.txt"), served.Path("c.txt")));

    EXPECT_EQ(Await(side.CreateFolderAsync(served.Root(), "new")).Path, served.Path("new"));
    EXPECT_EQ(reports.back(), FileOperationReport("create_folder", served.Path("new")));
    Await(side.MoveAsync(served.Path("c.txt"), served.Path("sub")));
    EXPECT_EQ(reports.back(), FileOperationReport("move", served.Path("c.txt"), served.Path("sub/c.txt")));
    // Without the permanent flag the change is reported as "trash", with it as "delete".
    Await(side.DeleteAsync(served.Path("b.txt"), false));
    EXPECT_EQ(reports.back(), FileOperationReport("trash", served.Path("b.txt")));
    Await(side.DeleteAsync(served.Path("new"), true));
    EXPECT_EQ(reports.back(), FileOperationReport("delete", served.Path("new")));

    const std::size_t before = reports.size();
    // The rename of a missing file changes nothing, so there is nothing to report.
    const auto refused = Await(side.RenameAsync(served.Path("missing"), "x"));
    ASSERT_TRUE(refused.Error);
    EXPECT_EQ(reports.size(), before);

    // The folder already exists when its report fails, so the call must still answer with the new
    // path and no error.
    failReports = true;
    const auto unreported = Await(side.CreateFolderAsync(served.Root(), "other"));
    EXPECT_EQ(unreported.Path, served.Path("other"));
    EXPECT_FALSE(unreported.Error);

    // A walk of more than one page comes back whole.
    for (int i = 0; i < 2100; ++i) {
        QFile(served.Path("sub/" + QString::number(i))).open(QIODevice::WriteOnly);
    }
    const FolderListing walk = Await(side.WalkAsync(served.Path("sub")));
    ASSERT_FALSE(walk.Error);
    // The 2,100 files made here plus c.txt, which was moved into the folder above.
    EXPECT_EQ(walk.Entries.size(), 2101);
}

TEST(SidePathsTest, SeparatorsJoinsAndNames)
{
    for (const char* path : {"C:", "C:\\Users", "\\\\host\\share", "a\\b"}) {
        EXPECT_EQ(SidePaths::SeparatorOf(path), u'\\') << path;
    }
    // "" and "C" are too short to have a second character, so the test for a colon must not read
    // one.
    for (const char* path : {"/home/ana", "", "C"}) {
        EXPECT_EQ(SidePaths::SeparatorOf(path), u'/') << path;
    }
    // "C:" gains a backslash and "C:\" does not get a second one, so both joins give the same
    // path.
    EXPECT_EQ(SidePaths::Combine("C:", "a"), "C:\\a");
    EXPECT_EQ(SidePaths::Combine("C:\\", "a"), "C:\\a");
    EXPECT_EQ(SidePaths::Combine("/", "a"), "/a");
    EXPECT_EQ(SidePaths::Combine("/home", "a"), "/home/a");
    EXPECT_EQ(SidePaths::NameOf("/home/ana/"), "ana");
    EXPECT_EQ(SidePaths::NameOf("C:\\Users\\ana"), "ana");
    EXPECT_EQ(SidePaths::NameOf("C:\\"), "C:");
    EXPECT_EQ(SidePaths::NameOf("/"), "");
    EXPECT_EQ(SidePaths::Parent(QString("C:\\Users")), "C:\\");
    EXPECT_EQ(SidePaths::Parent(QString("C:\\")), std::nullopt);
    EXPECT_EQ(SidePaths::Parent(QString("/home")), "/");
    EXPECT_EQ(SidePaths::Parent(QString("/")), std::nullopt);
    EXPECT_EQ(SidePaths::Parent(QString("/home/ana/")), "/home");
}

} // namespace
} // namespace Kestova::Testing::Files
