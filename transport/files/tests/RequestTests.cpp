/*
 * Exercises the request side of the file engine and checks what each call gives back: a result
 * value, an exception or a control frame. The first tests drive a lone engine from Single, feeding
 * it JSON control frames by hand and reading its answers from one.out. The Serving tests join two
 * engines through Link: link.console asks, and the callbacks installed on link.peer supply
 * listings, operation results and file paths. An Async call sends its request at once and Await
 * collects the result, so a test that needs something to happen in between keeps the task and
 * awaits it later.
 */
#include "EngineFixture.h"

#include "AwaitTask.h"
#include "WaitUntil.h"
#include "core/OperationCanceledException.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace {

using namespace Tarnivex::Transport::Files;
using Tarnivex::Localization::CodedText;
using namespace Kestova::Testing::Files;
using Kestova::Testing::Await;

// Keeps "no error" as an empty optional, so comparing it with an expected code fails the check
// instead of reading a missing value.
std::optional<QString> CodeOf(const std::optional<CodedText>& error)
{
    return error ? std::optional<QString>(error->Code()) : std::nullopt;
}

TEST(ConsoleServesNothing, FolderRequestsAndOperationsAreRefused)
{
    Single one;
    const QUuid browse = QUuid::createUuid();
    // No folder callback is installed here. The refusal still comes as a "folders" frame with a
    // reasonCode, not as the "reject" that the operations below receive.
    one.Feed(ControlFrame(QStringLiteral(R"({"v":1,"t":"browse","id":"%1","folder":"/"})").arg(Id(browse))));
    auto answer = one.out->WaitForControl(QStringLiteral("folders"), browse);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->json.value("reasonCode").toString(), QStringLiteral("folders_not_listed"));
    EXPECT_FALSE(answer->json.contains("entries"));

    for (const QString& request :
         {QStringLiteral(R"({"v":1,"t":"delete","id":"%1","path":"/etc/passwd","permanent":true})"),
          QStringLiteral(R"({"v":1,"t":"fetch","id":"%1","path":"/etc/shadow"})"),
          QStringLiteral(R"({"v":1,"t":"mkdir","id":"%1","folder":"/","name":"x"})")}) {
        // Answers are looked up by request id, so each round needs a fresh one to avoid matching
        // an earlier reject.
        const QUuid id = QUuid::createUuid();
        one.Feed(ControlFrame(request.arg(Id(id))));
        answer = one.out->WaitForControl(QStringLiteral("reject"), id);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->json.value("reasonCode").toString(), QStringLiteral("file_rejected_by_peer"));
    }
    const QUuid hello = QUuid::createUuid();
    one.Feed(ControlFrame(QStringLiteral(R"({"v":1,"t":"hello","id":"%1","caps":1})").arg(Id(hello))));
    // A zero wait looks only at what has been sent so far. The hello gets no reply, yet its caps
    // value is still recorded, as the next check shows.
    EXPECT_FALSE(one.out->WaitForControl(QStringLiteral("hello"), hello, std::chrono::seconds(0)));
    EXPECT_EQ(one.engine->PeerCapabilities(), 1);
}

TEST(Requests, AClosedEngineAnswersAtOnce)
{
    Single one;
    // Closing comes first, so every call below must complete from the closed state alone, without
    // a peer to answer it.
    one.engine->Close(CodedText(QStringLiteral("file_link_lost"), QStringLiteral("perdue")));
    EXPECT_EQ(Await(one.engine->HelloAsync()), 0);
    // The requested folder is echoed even on failure. Folder requests and file operations report
    // the missing link under different codes.
    const FolderListing listing = Await(one.engine->BrowseAsync(QStringLiteral("/a"), 0));
    EXPECT_EQ(listing.Folder, QStringLiteral("/a"));
    EXPECT_EQ(CodeOf(listing.Error), QStringLiteral("folders_link_not_established"));
    EXPECT_EQ(CodeOf(Await(one.engine->DeleteAsync(QStringLiteral("/a"), false)).Error),
              QStringLiteral("file_link_not_established"));
    EXPECT_EQ(CodeOf(Await(one.engine->FetchAsync(QStringLiteral("/r"), QStringLiteral("/l"), false,
                                                  QUuid::createUuid()))
                         .Error),
              QStringLiteral("file_link_not_established"));
    // A missing walk folder is a caller's mistake and throws, even on a closed engine, while the
    // closed link itself is reported inside the result.
    EXPECT_THROW(Await(one.engine->WalkAsync(QString(), 0)), std::invalid_argument);
    EXPECT_TRUE(one.out->Controls().empty());
}

TEST(Requests, WithoutAnswerTheCallerSTokenEndsTheWait)
{
    Single one;
    std::stop_source stop;
    // The timer needs this thread's event loop, which turns inside Await, so the request is
    // already waiting when the stop arrives.
    QTimer::singleShot(50, [&] { stop.request_stop(); });
    EXPECT_THROW(Await(one.engine->HelloAsync(stop.get_token())), Tarnivex::Core::OperationCanceledException);
    // The hello had gone out before the stop. Its caps are 6, that is 4 + 2; the peer needs the 2
    // to keep partial files for resuming.
    EXPECT_EQ(one.out->Controls().at(0).json.value("caps").toInt(), 6);
}

TEST(Requests, CloseCompletesEveryWaitingRequestWithItsReason)
{
    Single one;
    const CodedText reason(QStringLiteral("file_link_lost"), QStringLiteral("perdue"));
    // The four tasks are started but not awaited, so all of them are outstanding when Close runs.
    auto hello = one.engine->HelloAsync();
    auto listing = one.engine->BrowseAsync(std::nullopt, 0);
    auto operation = one.engine->RenameAsync(QStringLiteral("/a"), QStringLiteral("b"));
    auto fetch =
        one.engine->FetchAsync(QStringLiteral("/r"), QStringLiteral("/tmp/l"), false, QUuid::createUuid());
    // A zero delay puts Close on the first turn of the event loop, inside the first Await and
    // therefore after all four requests were issued.
    QTimer::singleShot(0, [&] { one.engine->Close(reason); });
    // Hello has no error field, so a lost link shows as 0 capabilities. The other three carry the
    // reason given to Close.
    EXPECT_EQ(Await(std::move(hello)), 0);
    const FolderListing closed = Await(std::move(listing));
    EXPECT_EQ(closed.Error, reason);
    EXPECT_FALSE(closed.Folder);
    EXPECT_EQ(Await(std::move(operation)).Error, reason);
    // Fetches end with the reason too instead of waiting until their caller gives up.
    EXPECT_EQ(Await(std::move(fetch)).Error, reason);
    // Index 1 is the browse because the hello was sent first. A folder of nullopt leaves the key
    // out of the JSON instead of sending an empty string.
    const auto browse = one.out->Controls().at(1).json;
    EXPECT_EQ(browse.value("t").toString(), QStringLiteral("browse"));
    EXPECT_FALSE(browse.contains("folder"));
}

// The peer's offer comes, but the engine itself refuses it (too many offers wait): the fetch ends with
// that refusal instead of waiting for ever.
TEST(Requests, AFetchWhoseOfferTheEngineRefusesEndsWithTheRefusal)
{
    Single one;
    QObject context;
    std::stop_source stop;
    // Turns a fetch that never ends into an exception after a minute. With context as receiver,
    // the timer is dropped when the test ends and cannot call into the destroyed stop source
    // later.
    QTimer::singleShot(std::chrono::seconds(60), &context, [&] { stop.request_stop(); });
    const QUuid id = QUuid::createUuid();
    auto fetch =
        one.engine->FetchAsync(QStringLiteral("/r"), QDir(one.dir.path()).filePath(QStringLiteral("l")),
                               false, id, stop.get_token());
    // These offers have ids of their own and are never accepted, so they use up the room for
    // pending offers before the fetch's offer comes.
    for (int i = 0; i < 20; ++i) {
        one.engine->OnMessage(
            ControlFrame(QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"a","size":1})")
                             .arg(Id(QUuid::createUuid()))));
    }
    // Reusing the fetch's id is what ties this offer to the waiting fetch. The refusal then goes
    // two ways: to the local caller as an error and to the peer as a reject.
    one.Feed(
        ControlFrame(QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"l","size":1})").arg(Id(id))));
    EXPECT_EQ(CodeOf(Await(std::move(fetch)).Error), QStringLiteral("file_too_many_pending"));
    EXPECT_TRUE(one.out->WaitForControl(QStringLiteral("reject"), id));
}

// A console engine against a serving engine that lists a folder of the test.
class Serving : public testing::Test {
protected:
    Link link;
    // Read by the callbacks at the time of each request, so a test can change what the peer
    // serves. It has no lock: change it only while no request is outstanding.
    QList<FolderEntry> entries;
    // Filled on the serving engine's threads, which may outlive the test body; each answer goes out before
    // its Applied event, so the test waits for the events themselves.
    struct Applied {
        std::mutex lock;
        std::vector<AppliedFileOperation> operations;
        // Returns a copy made under the lock, so the caller can sort and inspect it while further
        // events arrive.
        std::vector<AppliedFileOperation> Taken()
        {
            std::lock_guard guard(lock);
            return operations;
        }
    };
    // The event handler holds its own reference, which keeps the record alive for an event that
    // arrives after the fixture is gone.
    std::shared_ptr<Applied> applied = std::make_shared<Applied>();
    Tarnivex::Core::Subscription appliedSubscription;

    void SetUp() override
    {
        link.peer->SetServedCapabilities(1);
        // Returns the whole list whatever the page: cutting it by offset is the engine's work, not
        // the callback's.
        link.peer->SetListFolder([this](const std::optional<QString>& folder) {
            if (folder == QStringLiteral("/broken")) {
                throw std::runtime_error("unreadable");
            }
            return FolderListing{folder, entries, std::nullopt, std::nullopt};
        });
        link.peer->SetWalkFolder([this](const QString& folder) {
            return FolderListing{folder, entries, std::nullopt, std::nullopt};
        });
        // The operation type selects the outcome: "move" is refused with a code, "rename" gives a
        // new path, "delete" throws, and anything else succeeds with an empty result.
        link.peer->SetApplyOperation([](const FileControl& c) {
            if (c.Type == QStringLiteral("move")) {
                return FileOperationResult::Failed(
                    CodedText(QStringLiteral("move_into_itself"), QStringLiteral("Non.")));
            }
            if (c.Type == QStringLiteral("rename")) {
                return FileOperationResult{QStringLiteral("/renamed"), std::nullopt};
            }
            if (c.Type == QStringLiteral("delete")) {
                throw std::runtime_error("disk gone");
            }
            return FileOperationResult{};
        });
        appliedSubscription = link.peer->Applied.Subscribe(
            [applied = applied](FileTransferEngine&, const AppliedFileOperation& op) {
                std::lock_guard guard(applied->lock);
                applied->operations.push_back(op);
            });
    }
};

TEST_F(Serving, ListingsComeInPages)
{
    for (int i = 0; i < 3000; ++i) {
        entries.append(FolderEntry{QStringLiteral("f%1").arg(i), QStringLiteral("/d/f%1").arg(i), true, i});
    }
    // The served capability 1 from SetUp joins the 6 an engine announces by itself: 1 + 6 = 7.
    EXPECT_EQ(Await(link.console->HelloAsync()), 7);
    // Pages are cut by their size on the wire: name and path in UTF-8 plus 80 bytes per entry.
    qint64 offset = 0;
    int pages = 0;
    for (;;) {
        const FolderListing page = Await(link.console->BrowseAsync(QStringLiteral("/d"), offset));
        EXPECT_EQ(page.Folder, QStringLiteral("/d"));
        ASSERT_FALSE(page.Entries.isEmpty());
        // Entry names carry their index, so the first name of a page proves that no entry was
        // skipped or repeated since the previous one.
        EXPECT_EQ(page.Entries.at(0).Name, QStringLiteral("f%1").arg(offset));
        qint64 bytes = 0;
        for (const auto& e : page.Entries) {
            bytes += e.Name.toUtf8().size() + e.Path.toUtf8().size() + 80;
        }
        EXPECT_LE(bytes, 61'440);
        ++pages;
        if (!page.Next) {
            EXPECT_EQ(offset + page.Entries.size(), 3000);
            break;
        }
        // For example, an entry with a four-digit index takes 5 + 8 + 80 = 93 bytes. A page of 660
        // such entries has 61,380 bytes, and 92 more would pass the limit.
        EXPECT_GT(bytes + 80 + 12, 61'440) << "a page holds as many entries as fit";
        // Next is an index into the whole listing, not a page number, and is absent on the last
        // page.
        EXPECT_EQ(*page.Next, offset + page.Entries.size());
        offset = *page.Next;
    }
    // The pages hold 677, 667, 660, 660 and 336 entries. The early ones hold more because shorter
    // indexes make smaller entries.
    EXPECT_EQ(pages, 5);

    entries.clear();
    for (int i = 0; i < 100; ++i) {
        entries.append(FolderEntry{QString(1000, u'n'), QString(1000, u'p'), false});
    }
    FolderListing page = Await(link.console->WalkAsync(QStringLiteral("/d"), 0));
    // 2,080 bytes per entry: 29 fit in 61,440.
    EXPECT_EQ(page.Entries.size(), 29);
    EXPECT_EQ(page.Next, 29);
    // With the source emptied, calling the walk callback again would give nothing, so the 29
    // entries at offset 29 must come from the first walk.
    entries.clear();
    page = Await(link.console->WalkAsync(QStringLiteral("/d"), 29));
    EXPECT_EQ(page.Entries.size(), 29) << "later pages come from the kept walk";

    // The callback throws for this folder; the exception reaches the console as an error code with
    // an empty page.
    page = Await(link.console->BrowseAsync(QStringLiteral("/broken"), 0));
    EXPECT_EQ(CodeOf(page.Error), QStringLiteral("folder_unreadable_on_client"));
    EXPECT_TRUE(page.Entries.isEmpty());
}

TEST_F(Serving, OperationsGiveTheirPathOrTheirRefusal)
{
    FileOperationResult result =
        Await(link.console->CreateFolderAsync(QStringLiteral("/parent"), QStringLiteral("new")));
    EXPECT_FALSE(result.Error);
    // The callback returned no path for "mkdir", so this one is filled in from the request. It is
    // the parent folder, not the new one.
    EXPECT_EQ(result.Path, QStringLiteral("/parent"));
    result = Await(link.console->RenameAsync(QStringLiteral("/a"), QStringLiteral("b")));
    EXPECT_EQ(result.Path, QStringLiteral("/renamed"));
    result = Await(link.console->MoveAsync(QStringLiteral("/a"), QStringLiteral("/a/b")));
    EXPECT_EQ(CodeOf(result.Error), QStringLiteral("move_into_itself"));
    result = Await(link.console->DeleteAsync(QStringLiteral("/a"), true));
    EXPECT_EQ(CodeOf(result.Error), QStringLiteral("file_operation_failed"));
    // The thrown exception's message travels to the console inside the text of the generic
    // failure.
    EXPECT_EQ(result.Error->Text(), QStringLiteral("Opération impossible (disk gone)."));
    // Only the folder creation and the rename count as applied; the refused move and the throwing
    // delete raise no event.
    ASSERT_TRUE(Kestova::Testing::WaitUntil([&] { return applied->Taken().size() >= 2; }));
    auto operations = applied->Taken();
    ASSERT_EQ(operations.size(), 2u);
    // The events may come from different threads in either order. Sorting by type puts "mkdir"
    // before "rename" and makes the indexes below dependable.
    std::sort(operations.begin(), operations.end(),
              [](const AppliedFileOperation& a, const AppliedFileOperation& b) { return a.Type < b.Type; });
    EXPECT_EQ(operations[0], (AppliedFileOperation{QStringLiteral("mkdir"), QStringLiteral("/parent"),
                                                   std::nullopt, false}));
    EXPECT_EQ(operations[1].Result, QStringLiteral("/renamed"));
}

TEST_F(Serving, AFetchedFileArrivesWithoutAnAccept)
{
    const QString remote = QDir(link.peerDir.path()).filePath(QStringLiteral("remote.bin"));
    const QByteArray content = WriteFile(remote, 50'000);
    // Gives either an error or the local path to send. The "/missing" case resolves successfully,
    // so its failure appears only when the file is opened.
    link.peer->SetResolveFetch([&](const QString& path) -> FileTransferEngine::FetchResolution {
        if (path == QStringLiteral("/refused")) {
            return CodedText(QStringLiteral("file_not_fetchable"), QStringLiteral("Non."));
        }
        if (path == QStringLiteral("/missing")) {
            return QStringLiteral("/does/not/exist");
        }
        return remote;
    });
    const QString local = QDir(link.consoleDir.path()).filePath(QStringLiteral("local.bin"));
    const QUuid id = QUuid::createUuid();
    // Left unawaited so that its id is still in use when the second call repeats it. The duplicate
    // must fail without disturbing this fetch.
    auto first = link.console->FetchAsync(QStringLiteral("/remote"), local, false, id);
    const FileFetch again = Await(link.console->FetchAsync(QStringLiteral("/remote"), local, false, id));
    EXPECT_EQ(CodeOf(again.Error), QStringLiteral("file_operation_failed"));
    const FileFetch fetched = Await(std::move(first));
    EXPECT_FALSE(fetched.Error);
    std::shared_ptr<FileTransfer> incoming;
    // A finished fetch request does not mean the content has arrived, so the transfer is found by
    // its id and waited for separately.
    for (const auto& t : link.console->Transfers()) {
        incoming = t->Id() == id ? t : incoming;
    }
    ASSERT_TRUE(incoming);
    ASSERT_TRUE(link.consoleEvents.WaitUntil([&] { return !incoming->IsActive(); }));
    EXPECT_EQ(incoming->State(), FileTransferState::Completed);
    EXPECT_EQ(ReadFile(local), content);
    // The peer's offer answered a fetch, so the engine took it without raising an offer event.
    EXPECT_EQ(link.consoleEvents.OfferedCount(), 0);

    const QUuid refused = QUuid::createUuid();
    EXPECT_EQ(
        CodeOf(Await(link.console->FetchAsync(QStringLiteral("/refused"), local, false, refused)).Error),
        QStringLiteral("file_not_fetchable"));
    EXPECT_EQ(
        CodeOf(Await(link.console->FetchAsync(QStringLiteral("/missing"), local, false, QUuid::createUuid()))
                   .Error),
        QStringLiteral("file_unreadable_on_client"));
    // A refused fetch must leave no entry in the console's transfer list.
    for (const auto& t : link.console->Transfers()) {
        EXPECT_NE(t->Id(), refused);
    }
}

} // namespace
