// A technician's whole working session, driven by clicks and keys through the real windows: the console
// starts on the sign-in page against the server double, a new code is entered by a customer whose computer
// is the agent double, and the screen, control, chat, file commander, a second screen and the closing of
// the console are used in turn, each checked where the other side sees it (the agent double's record, the
// server double's requests).
#include "MainWindowWithAgent.h"

#include "ItemTree.h"
#include "SupportRequestRoutes.h"
#include "WaitUntil.h"
#include "files/window/FileCommanderWindow.h"
#include "views/screen/ScreenSurface.h"
#include "views/screen/ScreensPanel.h"
#include "workspace/support/SupportPanelViewModel.h"
#include "workspace/support/SupportRequestItemViewModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QTest>

// The QML plugins are imported once for the program, in ConsoleClosingTests.cpp.

namespace {

using Kestova::Testing::Click;
using Kestova::Testing::FindItem;
using Kestova::Testing::FindShowingText;
using Kestova::Testing::WaitUntil;
using Tarnivex::Views::ScreenViewerView;

class WholeSessionTest : public Kestova::Testing::App::MainWindowWithAgent {
protected:
    void SetUp() override
    {
        storedSession = false;
        MainWindowWithAgent::SetUp();
        // The customer enters the code soon after it is made; their computer is the agent double.
        server.State().CustomerEntersCodeAfterMs = 200;
    }

    void Type(QQuickItem* box, const QString& text)
    {
        Click(box);
        ASSERT_TRUE(WaitUntil([&] { return box->hasActiveFocus(); }, Limit));
        for (const QChar c : text) // plain ASCII, as typed
            QTest::keyClick(box->window(), c.toLatin1());
        ASSERT_TRUE(WaitUntil([&] { return box->property("text").toString() == text; }, Limit));
    }
    QQuickItem* InMain(const char* name) const
    {
        return main->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    static QQuickItem* InView(const ScreenViewerView& view, const char* name)
    {
        return view.Layout()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    // The row of the sessions section that shows the request.
    QQuickItem* Row(const QUuid& id) const
    {
        QQuickItem* section = InMain("sessionsSection");
        const auto* item = Home()->Support()->Find(id);
        if (!section || !item)
            return nullptr;
        for (int i = 0; i < Home()->Support()->RequestCount(); ++i) {
            QQuickItem* row = FindItem(section, u"request"_qs + QString::number(i));
            if (row && row->property("item").value<QObject*>() == item)
                return row;
        }
        return nullptr;
    }

    static bool Pictured(const ScreenViewerView& view)
    {
        const auto surfaces = view.Area().Surfaces();
        return !surfaces.empty() && std::all_of(surfaces.begin(), surfaces.end(), [](const auto* s) {
            return s->HasImage() && s->width() > 0;
        });
    }
    bool AgentGot(const char* channel, const QString& type, const QString& code = {})
    {
        const auto messages = agent->ReceivedOn(u"screen"_qs, QString::fromLatin1(channel));
        return std::any_of(messages.begin(), messages.end(), [&](const QJsonObject& m) {
            return m.value(u"t").toString() == type && (code.isEmpty() || m.value(u"c").toString() == code);
        });
    }
    bool ServerChatHolds(const QUuid& id, const QString& text)
    {
        const QJsonArray chat = server.State().Chats.value(id);
        return std::any_of(chat.begin(), chat.end(), [&](const QJsonValue& m) {
            return m.toObject().value(u"text").toString() == text;
        });
    }
    std::size_t CountOf(const QString& call) const
    {
        const auto calls = Calls();
        return std::size_t(std::count(calls.begin(), calls.end(), call));
    }
};

TEST_F(WholeSessionTest, ATechniciansSessionFromSignInToQuittingWithAScreenOpen)
{
    // Sign in on the sign-in page.
    navigator->Start();
    QQuickItem* email = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (email = InMain("EmailBox")) != nullptr; }, Limit))
        << "no sign-in page";
    Type(email, u"claire@kestova.test"_qs);
    ASSERT_FALSE(HasFatalFailure());
    Type(InMain("PasswordBox"), u"kestova-demo"_qs);
    ASSERT_FALSE(HasFatalFailure());
    Click(InMain("submitButton"));
    ASSERT_TRUE(WaitUntil([&] { return Home() != nullptr && Windows() != nullptr; }, Limit))
        << "not signed in";

    // A new code; the customer enters it and grants control: the screen opens by itself and shows the
    // customer's (red) screen.
    Click(InMain("newCode"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitUntil([&] { return server.State().SupportRequests.size() == 1; }, Limit));
    const QUuid request = QUuid::fromString(server.State().SupportRequests.front().value(u"id").toString());
    ScreenViewerView* view = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (view = Windows()->Screen(request)) != nullptr; }, Limit))
        << "the screen did not open when the customer arrived";
    ASSERT_TRUE(WaitUntil([&] { return view->Controller().Link() == u"ok" && Pictured(*view); }, Limit))
        << view->Controller().StatusText().toStdString();
    auto* host = qobject_cast<QQuickWindow*>(view->HostWindow());
    ASSERT_TRUE(host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    Tarnivex::Views::ScreenSurface& surface = *view->Area().Surfaces().front();
    const QPoint middle = surface.mapToScene(QPointF(surface.width() / 2, surface.height() / 2)).toPoint();
    const auto red = [&] {
        const QColor c = host->grabWindow().pixelColor(middle * host->devicePixelRatio());
        return c.red() > 200 && c.green() < 60 && c.blue() < 60;
    };
    EXPECT_TRUE(WaitUntil(red, Limit)) << "the window does not show the customer's screen";

    // Control on: a click and a key reach the customer's computer.
    QQuickItem* control = OnToolbar(*view, "InputBox");
    if (!view->InputOn())
        Click(control);
    ASSERT_TRUE(WaitUntil([&] { return view->InputOn(); }, Limit));
    QTest::mouseClick(host, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(WaitUntil([&] { return AgentGot("input-reliable", u"down"_qs); }, Limit)) << "no click";
    ASSERT_TRUE(WaitUntil([&] { return surface.hasActiveFocus(); }, Limit));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, {}, 38, 0, 0);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, {}, 38, 0, 0);
    QGuiApplication::sendEvent(host, &press);
    QGuiApplication::sendEvent(host, &release);
    EXPECT_TRUE(WaitUntil([&] { return AgentGot("input-reliable", u"keyup"_qs, u"KeyA"_qs); }, Limit))
        << "no key";

    // The chat panel beside the screen: the customer's message shows there, the technician's answer reaches
    // the server for the customer.
    Click(OnToolbar(*view, "ChatToggle"));
    QQuickItem* chatView = InView(*view, "ChatView");
    ASSERT_TRUE(chatView);
    ASSERT_TRUE(WaitUntil([&] { return chatView->isVisible() && chatView->width() > 200; }, Limit));
    const QString question = u"Bonjour, mon imprimante ne répond plus."_qs;
    ASSERT_EQ(
        server.Hub().Invoke(u"ChatMessageReceived"_qs,
                            Kestova::Testing::Workspace::Arguments(QJsonObject{
                                {u"id"_qs, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                {u"requestId"_qs, request.toString(QUuid::WithoutBraces)},
                                {u"author"_qs, u"client"_qs},
                                {u"authorName"_qs, u"Marie"_qs},
                                {u"text"_qs, question},
                                {u"sentAt"_qs, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}})),
        1);
    EXPECT_TRUE(WaitUntil([&] { return FindShowingText(chatView, question) != nullptr; }, Limit))
        << "the customer's message is not in the panel";
    const QString answer = u"Je regarde cela tout de suite."_qs;
    Type(FindItem(chatView, u"DraftBox"_qs), answer);
    ASSERT_FALSE(HasFatalFailure());
    Click(FindItem(chatView, u"SendButton"_qs));
    EXPECT_TRUE(WaitUntil([&] { return ServerChatHolds(request, answer); }, Limit))
        << "the answer was not sent";
    EXPECT_TRUE(WaitUntil([&] { return FindShowingText(chatView, answer) != nullptr; }, Limit));

    // The file commander of the request.
    Click(OnToolbar(*view, "FilesButton"));
    Tarnivex::Files::FileCommanderWindow* commander = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] { return (commander = Tarnivex::Files::FileCommanderWindow::Find(request)) != nullptr; }, Limit));
    ASSERT_TRUE(commander->Window());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(commander->Window()));
    commander->Window()->close();
    EXPECT_TRUE(
        WaitUntil([&] { return Tarnivex::Files::FileCommanderWindow::Find(request) == nullptr; }, Limit));

    // The view's close button: the view goes, its screen link with it; the request stays.
    Click(OnToolbar(*view, "CloseButton"));
    ASSERT_TRUE(WaitUntil([&] { return Windows()->Screen(request) == nullptr; }, Limit));
    EXPECT_TRUE(WaitUntil([] { return ScreenViewerView::OpenViewCount() == 0; }, Limit));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto calls = Calls();
            return std::any_of(calls.begin(), calls.end(), [&](const QString& call) {
                return call.startsWith(u"DELETE /api/app/v1/support-requests/"_qs +
                                       request.toString(QUuid::WithoutBraces) + u"/screen/"_qs);
            });
        },
        Limit))
        << "the screen link was not ended";
    EXPECT_TRUE(Listed(request));

    // A second screen: the technician's session on one of their computers, opened from its row.
    const QUuid device = AddDeviceSession();
    Tarnivex::ServerDouble::PushRequest(server, server.State().SupportRequests.back());
    QQuickItem* row = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (row = Row(device)) != nullptr; }, Limit));
    Click(FindItem(row, u"viewScreen"_qs));
    ASSERT_FALSE(HasFatalFailure());
    ScreenViewerView* second = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            return (second = Windows()->Screen(device)) != nullptr && second->Controller().Link() == u"ok";
        },
        Limit))
        << "the second screen did not connect";
    EXPECT_TRUE(WaitUntil([&] { return Pictured(*second); }, Limit));

    // Quitting with it open: the console ends, and the computer's session is ended on the server.
    main->close();
    ASSERT_TRUE(WaitUntil([&] { return quits > 0; }, Limit)) << "the console did not end";
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(WaitUntil([] { return ScreenViewerView::OpenViewCount() == 0; }, Limit));
    EXPECT_TRUE(WaitUntil([&] { return CountOf(EndOf(device)) == 1 && !Listed(device); }, Limit))
        << "the device session was not ended";
}

} // namespace
