// The commander on a support request's chat against the server double: the chat's title, consent, guest
// and lent engine reach the commander, and a change on the customer's computer is reported through the
// chat to the server.
#include "files/models/FileCommanderViewModel.h"
#include "files/models/SessionChatFollower.h"

#include "ServedLink.h"

#include "AwaitTask.h"
#include "EventLoop.h"
#include "ServerDoubleFixture.h"
#include "WaitUntil.h"
#include "server/storage/ChatHistoryStores.h"
#include "workspace/chat/ChatSessionViewModel.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace Kestova::Testing::Files {
namespace {

using Tarnivex::Files::FileCommanderViewModel;
using Tarnivex::Files::SessionChatFollower;
using Tarnivex::Workspace::ChatSessionViewModel;
using namespace std::chrono_literals;

// Member order matters: the link needs the served folder and the session needs the services and
// request id. Destruction runs in reverse, so the session goes before the link, and the link
// before the folder it serves.
struct SessionChatTest : ::testing::Test {
    SessionChatTest()
    {
        services.SignIn();
        services.server.State().SupportRequests.append(
            QJsonObject{{"id", request.toString(QUuid::WithoutBraces)}});
        session = std::make_unique<ChatSessionViewModel>(
            services.api, request, Tarnivex::Server::ChatHistoryStores::None(), nullptr, services.Tech(0).Id);
        session->SetTitle("Ana");
    }

    // Reads the kinds back from the requests the server double recorded, in their order, so a test
    // can check both what was reported and that nothing else was.
    QStringList ReportedKinds()
    {
        QStringList kinds;
        for (const auto& r : services.server.Requests()) {
            if (r.Method == "POST" && r.Path.endsWith("/file-operations")) {
                kinds.append(QJsonDocument::fromJson(r.Body).object().value("kind").toString());
            }
        }
        return kinds;
    }

    TestFolder dir;
    ServedFolder served{dir.filePath("served")};
    ServedLink link{served};
    DoubleServices services{30s};
    QUuid request = QUuid::createUuid();
    std::unique_ptr<ChatSessionViewModel> session;
};

// Walks one chat through its life in order: no consent, consent with an engine, a new title, a
// host taking over, consent withdrawn and given back, then the chat's end. Each stage builds on
// the state left by the one before.
TEST_F(SessionChatTest, TheCommanderFollowsTheChatAndReportsThroughIt)
{
    const auto chat = SessionChatFollower::Follow(*session);
    EXPECT_EQ(chat->RequestId(), request);
    FileCommanderViewModel commander(chat);
    Await(commander.StartAsync());
    EXPECT_EQ(commander.Client()->UnavailableReasonText(),
              "Files can be exchanged once the customer has accepted remote control.");

    session->SetConsent(true);
    session->Attach(link.console);
    EXPECT_EQ(chat->Engine(), link.console);
    // The engine is visible on the chat at once, but the commander becomes available later, hence
    // the wait.
    ASSERT_TRUE(WaitUntil([&] { return commander.Client()->IsAvailable(); }, 60s))
        << commander.Client()->UnavailableReasonText().toStdString();
    // The request crosses the link and is carried out by ServedFolder::Apply, so the returned path
    // and the folder on disk are checked separately.
    EXPECT_EQ(Await(commander.ClientSide()->CreateFolderAsync(served.Root(), "new")).Path,
              served.Path("new"));
    EXPECT_TRUE(QFileInfo(served.Path("new")).isDir());
    EXPECT_EQ(ReportedKinds(), QStringList{"create_folder"});

    // The spy starts just before the change, so earlier title signals are not counted.
    QSignalSpy titles(&commander, &FileCommanderViewModel::titleChanged);
    session->SetTitle("Bruno");
    EXPECT_EQ(chat->Title(), "Bruno");
    EXPECT_EQ(titles.count(), 1);
    EXPECT_TRUE(commander.Title().contains("Bruno")) << commander.Title().toStdString();

    // A host takes the engine away from the guest's chat, and so from the commander.
    session->SetGuest(QString("Léa"));
    EXPECT_EQ(chat->Host(), std::optional<QString>("Léa"));
    EXPECT_FALSE(chat->Engine());
    ASSERT_TRUE(WaitUntil([&] { return !commander.Client()->IsAvailable(); }, 60s));
    EXPECT_EQ(commander.Client()->UnavailableReasonText(), "Files and voice stay with Léa.");

    session->SetGuest(std::nullopt);
    // Removing the guest is followed by a fresh attach because the chat's engine was emptied when
    // the host took over. The consent change below keeps the engine, so giving consent back is
    // enough there.
    session->Attach(link.console);
    ASSERT_TRUE(WaitUntil([&] { return commander.Client()->IsAvailable(); }, 60s));
    session->SetConsent(false);
    ASSERT_TRUE(WaitUntil([&] { return !commander.Client()->IsAvailable(); }, 60s));
    session->SetConsent(true);
    ASSERT_TRUE(WaitUntil([&] { return commander.Client()->IsAvailable(); }, 60s));

    // The chat goes with its request: the engine leaves the commander and nothing more is reported.
    session.reset();
    EXPECT_FALSE(chat->Engine());
    ASSERT_TRUE(WaitUntil([&] { return !commander.Client()->IsAvailable(); }, 60s));
    // The follower outlives the session through the test's own pointer; reporting then throws
    // instead of reaching the server, and the recorded list stays at one entry.
    EXPECT_THROW(Await(chat->ReportFileOperationAsync(
                     Tarnivex::Contracts::FileOperationReport("rename", served.Path("new"), "old"))),
                 std::logic_error);
    EXPECT_EQ(ReportedKinds(), QStringList{"create_folder"});
    commander.Dispose();
    DrainEvents();
}

// Checks the opposite lifetime: the session survives and the follower goes first.
TEST_F(SessionChatTest, TheFollowEndsWithTheCommandersChat)
{
    std::weak_ptr<Tarnivex::Files::CommanderChat> gone;
    {
        const auto chat = SessionChatFollower::Follow(*session);
        // A weak pointer observes the chat without keeping it alive, so it expires after the block
        // only if the session holds no owning reference.
        gone = chat;
        int changes = 0;
        const auto subscription = chat->FilesChanged.Subscribe([&] { ++changes; });
        session->SetConsent(true);
        EXPECT_EQ(changes, 1);
        EXPECT_TRUE(chat->HasConsent());
    }
    EXPECT_TRUE(gone.expired());
    // Nothing is left to follow the chat with.
    session->SetConsent(false);
    // No expectation follows: these calls pass by completing without reaching the destroyed
    // follower.
    session->Attach(link.console);
    session->Detach(link.console);
}

} // namespace
} // namespace Kestova::Testing::Files
