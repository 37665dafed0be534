// The home page's windows: one screen view per support request, as a tab of the one shared window or in a
// window of its own as the option says when it opens, brought forward when asked again; a view closed from
// its own window ends its device session, one that the workspace or the page closes does not.
#include "ItemTree.h"
#include "ManualTimeSource.h"
#include "ScreenViewFixture.h"
#include "WaitUntil.h"
#include "views/home/HomeWindows.h"

#include "files/window/FileCommanderWindow.h"
#include "localization/SessionsTexts.h"
#include "server/storage/ChatHistoryStores.h"
#include "views/screen/HandOverMenu.h"
#include "views/screen/ScreenTabsWindow.h"
#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreenViewerWindow.h"
#include "workspace/chat/ChatSessionViewModel.h"
#include "workspace/chat/ChatViewController.h"
#include "workspace/chat/ScreenViewChat.h"
#include "workspace/chat/SupportChatSession.h"
#include "workspace/support/ScreenViewRequest.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <QtQml/qqmlextensionplugin.h>

#include <stdexcept>

Q_IMPORT_QML_PLUGIN(Tarnivex_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_FilesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_DevicesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_TeamPlugin)

using Kestova::Testing::WaitUntil;
using Tarnivex::Home::HomeWindows;
using Tarnivex::Views::ScreenTabsWindow;
using Tarnivex::Views::ScreenViewerView;
using Tarnivex::Views::ScreenViewerWindow;
using Tarnivex::Views::ScreenViewSettings;
using Tarnivex::Workspace::BoundAction;
using Tarnivex::Workspace::ScreenViewRequest;
using namespace std::chrono_literals;

namespace {

constexpr auto Limit = 60s;

class HomeWindowsTest : public Kestova::Testing::Views::ScreenViewFixture {
protected:
    void SetUp() override
    {
        ScreenViewFixture::SetUp();
        if (IsSkipped())
            return;
        services.emplace(std::chrono::seconds(30));
        services->SignIn();
        windows.SetEngine(&engine);
    }

    void TearDown() override
    {
        windows.closeAll();
        (void)WaitUntil([&] { return windows.TabsWindow() == nullptr; }, Limit);
    }

    // A request whose closing from its own window ends its session (counted in `ended`).
    ScreenViewRequest Request(const QString& title)
    {
        ScreenViewRequest request;
        request.RequestId = QUuid::createUuid();
        request.Title = title;
        request.MachineName = title;
        const auto members = Members(title);
        request.CreateViewer = BoundAction<std::shared_ptr<Tarnivex::Session::ScreenViewer>()>(
            "CreateViewer", this, members.CreateViewer);
        request.EndWhenClosed =
            BoundAction<QCoro::Task<void>()>("EndWhenClosed", this, [this, title]() -> QCoro::Task<void> {
                ended.push_back(title);
                co_return;
            });
        return request;
    }

    ScreenViewSettings settings;
    HomeWindows windows;
    std::vector<QString> ended;
};

// A layout that cannot be loaded (here a file that is not there) gives no window and no crash.
TEST_F(HomeWindowsTest, AWindowWhoseLayoutCannotBeLoadedIsNone)
{
    EXPECT_EQ(Tarnivex::Home::CreateOwnedWindow(engine, u"Devices/NoSuchWindow.qml"_qs, {}, nullptr),
              nullptr);
}

TEST_F(HomeWindowsTest, ScreensOpenAsTabsOncePerRequestAndInTheirOwnWindowWhenTheOptionSaysSo)
{
    const ScreenViewRequest a = Request(u"Poste A"_qs);
    const ScreenViewRequest b = Request(u"Poste B"_qs);
    const ScreenViewRequest c = Request(u"Poste C"_qs);
    // The console's screen settings, which every view the page opens shares.
    windows.SetScreenSettings(&settings);

    windows.OpenScreen(a);
    ScreenTabsWindow* tabs = windows.TabsWindow();
    ASSERT_TRUE(tabs);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tabs));
    windows.OpenScreen(a);
    EXPECT_EQ(windows.ScreenCount(), 1) << "asking again creates nothing";
    EXPECT_EQ(tabs->Tabs().Items().size(), 1u);
    windows.OpenScreen(b);
    EXPECT_EQ(windows.TabsWindow(), tabs) << "the shared window is reused";
    EXPECT_EQ(tabs->Tabs().Items().size(), 2u);
    windows.OpenScreen(a);
    EXPECT_EQ(tabs->Tabs().Selected(), windows.Screen(a.RequestId)) << "its tab comes forward";

    // The option as it is when a screen opens: the open ones stay in their tabs.
    windows.SetWindowPerSupport(true);
    windows.OpenScreen(c);
    ScreenViewerView* own = windows.Screen(c.RequestId);
    ASSERT_TRUE(own);
    auto* window = qobject_cast<ScreenViewerWindow*>(own->HostWindow());
    ASSERT_TRUE(window) << "a window of its own";
    EXPECT_EQ(tabs->Tabs().Items().size(), 2u);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(&own->Settings(), &settings);
    EXPECT_EQ(&windows.Screen(b.RequestId)->Settings(), &settings);

    // Closed from its own window: forgotten, and its session ended.
    QSignalSpy gone(window, &ScreenViewerWindow::windowClosed);
    window->close();
    ASSERT_TRUE(WaitUntil([&] { return windows.Screen(c.RequestId) == nullptr; }, Limit));
    EXPECT_EQ(ended, std::vector<QString>{u"Poste C"_qs});

    // Closed by the workspace: forgotten, its session left alone.
    windows.CloseScreen(a.RequestId);
    EXPECT_EQ(windows.Screen(a.RequestId), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return tabs->Tabs().Items().size() == 1u; }, Limit));
    EXPECT_EQ(ended.size(), 1u);

    // The page leaves: the last tab stops and the tabs window closes itself; no session ends.
    QSignalSpy tabsClosed(tabs, &ScreenTabsWindow::windowClosed);
    windows.closeAll();
    EXPECT_EQ(windows.ScreenCount(), 0);
    ASSERT_TRUE(WaitUntil([&] { return tabsClosed.count() == 1 && windows.TabsWindow() == nullptr; }, Limit));
    EXPECT_EQ(ended.size(), 1u);

    // A new tabbed screen makes the shared window again.
    windows.SetWindowPerSupport(false);
    windows.OpenScreen(b);
    EXPECT_TRUE(windows.TabsWindow());
}

// The view is built from the request whole: what the panel offers in it is what the view offers, and
// nothing it left out.
TEST_F(HomeWindowsTest, TheScreenViewOffersWhatItsRequestHolds)
{
    ScreenViewRequest request = Request(u"Poste F"_qs);
    request.IsLinuxAgent = true;
    request.ClientSoundAtStart = false;
    request.Lock = BoundAction<QCoro::Task<QString>()>("LockSessionAsync", this,
                                                       []() -> QCoro::Task<QString> { co_return QString(); });
    request.ComputerInfo = BoundAction<QCoro::Task<Tarnivex::Views::ComputerInfoAnswer>()>(
        "ComputerInfoAsync", this, []() -> QCoro::Task<Tarnivex::Views::ComputerInfoAnswer> {
            co_return Tarnivex::Views::ComputerInfoAnswer{};
        });
    Tarnivex::Views::ScreenTransferActions transfer;
    transfer.Invite = BoundAction<QCoro::Task<QString>(QObject*)>(
        "InviteColleagueAsync", this, [](QObject*) -> QCoro::Task<QString> { co_return QString(); });
    request.Transfer = transfer;
    windows.OpenScreen(request);
    ScreenViewerView* view = windows.Screen(request.RequestId);
    ASSERT_TRUE(view);

    EXPECT_EQ(view->Title(), u"Poste F"_qs);
    EXPECT_EQ(view->MachineName(), u"Poste F"_qs);
    EXPECT_TRUE(view->IsLinuxAgent());
    EXPECT_TRUE(view->HasLock() && view->HasComputerInfo());
    EXPECT_FALSE(view->HasRestart() || view->HasSecureAttention());
    EXPECT_FALSE(view->AudioOn()) << "the customer's sound as the options say at the start";
    ASSERT_TRUE(view->HandOver()->Available());
    EXPECT_TRUE(view->HandOver()->CanInvite());
    EXPECT_FALSE(view->HandOver()->CanPass());
    EXPECT_EQ(view->Chat(), nullptr);
    EXPECT_FALSE(view->OpenFiles) << "no chat, no file commander";
}

// A request with its chat: the screen view's Files button and the chat's both open the request's one file
// commander, over the page's engine.
TEST_F(HomeWindowsTest, TheScreenViewAndTheChatOpenTheRequestsOneFileCommander)
{
    ScreenViewRequest request = Request(u"Poste D"_qs);
    Tarnivex::Workspace::SupportChatSession chat(Tarnivex::Workspace::SupportChatContext{
        services->api, request.RequestId, Tarnivex::Server::ChatHistoryStores::None(), [] { return false; },
        QUuid::createUuid()});
    request.Chat = Tarnivex::Workspace::ScreenViewChat::For(&chat.Session());
    windows.OpenScreen(request);
    ScreenViewerView* view = windows.Screen(request.RequestId);
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->OpenFiles);

    view->OpenFiles(nullptr);
    Tarnivex::Files::FileCommanderWindow* commander =
        Tarnivex::Files::FileCommanderWindow::Find(request.RequestId);
    ASSERT_TRUE(commander);
    Tarnivex::Workspace::ChatViewController controller;
    controller.SetChat(&chat.Session());
    controller.openFiles(nullptr);
    EXPECT_EQ(Tarnivex::Files::FileCommanderWindow::Find(request.RequestId), commander);

    Tarnivex::Files::FileCommanderWindow::CloseFor(request.RequestId);
    windows.closeAll();
    ASSERT_TRUE(WaitUntil([&] { return windows.TabsWindow() == nullptr; }, Limit));
}

QQuickItem* Named(ScreenViewerView& view, const char* name)
{
    return view.Layout()->findChild<QQuickItem*>(QString::fromLatin1(name));
}

// The screen view's chat panel is the request's chat: a customer's message while the screen is shown counts
// as unread on the toggle until the panel opens; opened, the panel shows the messages and a new one is read
// at once.
TEST_F(HomeWindowsTest, TheScreenViewsChatPanelShowsTheRequestsChatAndOpeningItReadsIt)
{
    ScreenViewRequest request = Request(u"Poste E"_qs);
    Tarnivex::Workspace::SupportChatSession chat(Tarnivex::Workspace::SupportChatContext{
        services->api, request.RequestId, Tarnivex::Server::ChatHistoryStores::None(), [] { return false; },
        QUuid::createUuid()});
    request.Chat = Tarnivex::Workspace::ScreenViewChat::For(&chat.Session());
    windows.SetWindowPerSupport(true);
    windows.OpenScreen(request);
    ScreenViewerView* view = windows.Screen(request.RequestId);
    ASSERT_TRUE(view);
    auto* window = qobject_cast<ScreenViewerWindow*>(view->HostWindow());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(WaitUntil([&] { return view->IsShown(); }, Limit));
    QQuickItem* panel = Named(*view, "ChatPanel");
    QQuickItem* chatView = Named(*view, "ChatView");
    ASSERT_TRUE(chatView) << "the panel holds the chat view";
    EXPECT_TRUE(panel->isAncestorOf(chatView));

    QSignalSpy attention(&chat.Session(), &Tarnivex::Workspace::ChatSessionViewModel::attentionNeeded);
    const auto message = [&](const QString& text) {
        chat.Receive(Tarnivex::Contracts::ChatMessageDto(
            QUuid::createUuid(), request.RequestId, u"client"_qs, u"Léa"_qs, text,
            Tarnivex::Contracts::DateTimeOffset::FromUnixMilliseconds(QDateTime::currentMSecsSinceEpoch())));
    };
    message(u"Bonjour, l'imprimante ne répond plus."_qs);
    EXPECT_EQ(chat.Session().Unread(), 1);
    EXPECT_EQ(attention.count(), 1);
    QQuickItem* badge = Named(*view, "ChatUnreadBadge");
    ASSERT_TRUE(WaitUntil([&] { return badge->isVisible(); }, Limit));

    QQuickItem* toggle = Named(*view, "ChatToggle");
    QTest::mouseClick(window, Qt::LeftButton, {},
                      toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2)).toPoint());
    ASSERT_TRUE(WaitUntil([&] { return panel->isVisible() && chatView->width() > 300; }, Limit));
    EXPECT_EQ(chat.Session().Unread(), 0);
    EXPECT_FALSE(badge->isVisible());
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Kestova::Testing::FindShowingText(chatView, u"Bonjour, l'imprimante ne répond plus."_qs) !=
                   nullptr;
        },
        Limit));

    // With the panel open, the next message shows there and is read.
    message(u"Elle clignote en orange."_qs);
    EXPECT_EQ(chat.Session().Unread(), 0);
    EXPECT_EQ(attention.count(), 1);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Kestova::Testing::FindShowingText(chatView, u"Elle clignote en orange."_qs) != nullptr;
        },
        Limit));

    // Closed again, a message counts once more.
    QTest::mouseClick(window, Qt::LeftButton, {},
                      toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2)).toPoint());
    ASSERT_TRUE(WaitUntil([&] { return !panel->isVisible(); }, Limit));
    message(u"Vous êtes là ?"_qs);
    EXPECT_EQ(chat.Session().Unread(), 1);
    EXPECT_EQ(attention.count(), 2);

    windows.closeAll();
    ASSERT_TRUE(WaitUntil([&] { return windows.Screen(request.RequestId) == nullptr; }, Limit));
}

} // namespace

// Each copy button has its own word on its own copies: a copy on the other button neither shortens nor
// ends it; a refused copy says why and leaves the icon; nothing is said without an address.
TEST_F(HomeWindowsTest, EachCopyButtonSaysWhatItsOwnCopiesDidForItsOwnTime)
{
    using Tarnivex::Home::CopyFeedback;
    using namespace Tarnivex::Localization;
    Kestova::Testing::ManualTimeSource clock;
    CopyFeedback sessions(clock);
    CopyFeedback network(clock);
    const QString address = u"https://console.kestova.test"_qs;

    windows.copyAddress(address, &sessions);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
    EXPECT_TRUE(sessions.Copied());
    EXPECT_EQ(sessions.Tip(), SessionsTexts::AddressCopied());
    EXPECT_FALSE(network.Copied()) << "the other button has copied nothing";
    EXPECT_EQ(network.Tip(), SessionsTexts::CopyAddressTip());

    clock.Advance(1000ms);
    windows.copyAddress(address, &network);
    clock.Advance(500ms);
    EXPECT_FALSE(sessions.Copied()) << "1.5 s after its own copy";
    EXPECT_EQ(sessions.Tip(), SessionsTexts::CopyAddressTip());
    EXPECT_TRUE(network.Copied()) << "its own copy is 0.5 s old";
    clock.Advance(1000ms);
    EXPECT_FALSE(network.Copied());

    // Two copies on one button: each runs on its own time, so the first one's end shows.
    windows.copyAddress(address, &sessions);
    clock.Advance(1000ms);
    windows.copyAddress(address, &sessions);
    clock.Advance(500ms);
    EXPECT_FALSE(sessions.Copied());
    clock.Advance(1000ms);
    QCoreApplication::processEvents();

    windows.SetClipboardWriter(
        [](const QString&) { throw std::runtime_error("the display refused the selection"); });
    windows.copyAddress(address, &network);
    EXPECT_EQ(network.Tip(), SessionsTexts::CopyFailed(u"the display refused the selection"_qs));
    EXPECT_FALSE(network.Copied()) << "the icon stays";
    clock.Advance(2000ms);
    EXPECT_EQ(network.Tip(), SessionsTexts::CopyFailed(u"the display refused the selection"_qs))
        << "a failure stays until a copy succeeds";

    windows.SetClipboardWriter([](const QString&) {});
    QSignalSpy said(&sessions, &CopyFeedback::changed);
    windows.copyAddress(QString(), &sessions);
    EXPECT_EQ(said.count(), 0) << "no address, no word";
    windows.copyAddress(address, &network);
    EXPECT_TRUE(network.Copied());
    EXPECT_EQ(network.Tip(), SessionsTexts::AddressCopied());
}
