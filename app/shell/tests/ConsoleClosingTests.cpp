// Closing the console and signing out with remote screens open, through the real main window signed in
// against the server double, the screens coming from the agent double: the views close (their sessions
// stopped), a device session's view ends that session on the server, and the console ends with its main
// window; a sign-out ends the session before the technician's tokens go.
#include "AgentDoubleProcess.h"
#include "EventLoop.h"
#include "QtTestRun.h"
#include "SignedInConsole.h"
#include "SupportRecords.h"
#include "ViewTestFixture.h"
#include "WaitUntil.h"
#include "app/shell/ConsoleClosing.h"
#include "app/window/HomeViewModel.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowRenderer.h"
#include "views/home/HomeWindows.h"
#include "views/screen/ScreenViewerView.h"
#include "workspace/support/SupportPanelViewModel.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

#include <QtQml/qqmlextensionplugin.h>

#include <optional>

Q_IMPORT_QML_PLUGIN(Tarnivex_AppPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_SignInPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_HomePlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_WorkspacePlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_FilesPlugin)

namespace {

using Kestova::Testing::WaitUntil;
using Tarnivex::App::ConsoleClosing;
using Tarnivex::Views::ScreenViewerView;
using namespace std::chrono_literals;

constexpr auto Limit = 60s;

class ConsoleClosingTest : public Kestova::Testing::App::SignedInConsole {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"))
            << "runs under the test services' X display";
        agent.emplace(QStringList{u"--screens"_qs, u"640x360"_qs, u"--solid"_qs});
        ASSERT_FALSE(agent->Origin().isEmpty()) << "the agent double did not start";
        SignedInConsole::SetUp();
        server.State().AgentOrigin = agent->Origin();
#ifndef KESTOVA_TESTS_UNDER_ASAN
        // Drawn as the console draws on this display, before its first window: by the processor on Xvfb.
        // The sanitizer build keeps Mesa's OpenGL, as Qt 6.4's software renderer leaves its images'
        // textures to the end of the process, which LeakSanitizer reports.
        static const bool renderer = (Tarnivex::App::MainWindowRenderer::Apply(), true);
        Q_UNUSED(renderer);
#endif
        ASSERT_TRUE(Kestova::Testing::App::PrepareViewEngine(engine));
        engine.setInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(&window)}});
        engine.load(QUrl(QStringLiteral("qrc:/Tarnivex/App/MainWindow.qml")));
        ASSERT_FALSE(engine.rootObjects().isEmpty());
        main = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
        ASSERT_TRUE(main);
        main->resize(1200, 760);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        mainWindow = new Tarnivex::App::MainWindow(main);
        closing.emplace(
            *mainWindow, services->Sessions(), &ConsoleClosing::CloseScreenViewsAsync,
            [] { return ScreenViewerView::OpenViewCount(); }, [this] { ++quits; });
        navigator->CloseScreenViews = [] {
            return ConsoleClosing::CloseScreenViewsAsync(ConsoleClosing::CloseLimit);
        };
    }

    void TearDown() override
    {
        (void)WaitUntil([] { return ScreenViewerView::OpenViewCount() == 0; }, Limit);
        SignedInConsole::TearDown();
        closing.reset();
        // Its filter goes before the window it watches.
        delete mainWindow;
        delete main;
        Kestova::Testing::DrainEvents();
    }

    // The technician's own session on a computer with permanent access, its agent online and control
    // granted: its screen may be viewed at once.
    QUuid AddDeviceSession()
    {
        const QUuid id = QUuid::createUuid();
        QJsonObject session =
            Kestova::Testing::Workspace::DeviceSession(id, QDateTime::currentDateTimeUtc().addSecs(-60));
        session.insert(u"agent"_qs, Kestova::Testing::Workspace::Agent(true));
        session.insert(u"control"_qs, u"granted"_qs);
        server.State().SupportRequests.append(session);
        return id;
    }

    Tarnivex::App::HomeViewModel* Home() const
    {
        return qobject_cast<Tarnivex::App::HomeViewModel*>(navigator->CurrentPage());
    }
    Tarnivex::Home::HomeWindows* Windows() const
    {
        return main->findChild<Tarnivex::Home::HomeWindows*>(u"homeWindows"_qs);
    }

    // Signs in, lists the sessions and opens each one's screen as the row's "View screen" does, until
    // every screen shows a live link.
    void OpenScreens(const std::vector<QUuid>& ids)
    {
        navigator->Start();
        ASSERT_TRUE(WaitUntil([&] { return Home() != nullptr && Windows() != nullptr; }, Limit));
        Tarnivex::Workspace::SupportPanelViewModel* panel = Home()->Support();
        ASSERT_TRUE(WaitUntil(
            [&] {
                return std::all_of(ids.begin(), ids.end(), [&](const QUuid& id) { return panel->Find(id); });
            },
            Limit));
        for (const QUuid& id : ids)
            panel->viewScreen(panel->Find(id));
        ASSERT_TRUE(WaitUntil(
            [&] {
                return std::all_of(ids.begin(), ids.end(), [&](const QUuid& id) {
                    const ScreenViewerView* view = Windows()->Screen(id);
                    return view && view->Controller().Link() == u"ok";
                });
            },
            Limit))
            << "the screens did not connect";
        EXPECT_EQ(ScreenViewerView::OpenViewCount(), ids.size());
    }

    // The requests the server double received, as "METHOD path", in order.
    std::vector<QString> Calls() const
    {
        std::vector<QString> calls;
        for (const auto& request : server.Requests())
            calls.push_back(QString::fromLatin1(request.Method) + u' ' + request.Path);
        return calls;
    }
    std::ptrdiff_t IndexOf(const QString& call) const
    {
        const auto calls = Calls();
        const auto at = std::find(calls.begin(), calls.end(), call);
        return at == calls.end() ? -1 : at - calls.begin();
    }
    static QString EndOf(const QUuid& id)
    {
        return u"DELETE /api/app/v1/support-requests/"_qs + id.toString(QUuid::WithoutBraces);
    }
    bool Listed(const QUuid& id)
    {
        return std::any_of(
            server.State().SupportRequests.begin(), server.State().SupportRequests.end(),
            [&](const QJsonObject& r) { return QUuid::fromString(r.value(u"id").toString()) == id; });
    }

    std::optional<Kestova::Testing::Session::AgentDouble> agent;
    QQmlApplicationEngine engine;
    QQuickWindow* main = nullptr;
    Tarnivex::App::MainWindow* mainWindow = nullptr;
    std::optional<ConsoleClosing> closing;
    int quits = 0;
};

TEST_F(ConsoleClosingTest, ClosingTheMainWindowClosesEveryScreenEndsTheDeviceSessionsAndEndsTheConsole)
{
    const QUuid first = AddDeviceSession(), second = AddDeviceSession();
    OpenScreens({first, second});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Windows()->TabsWindow());
    EXPECT_EQ(Windows()->TabsWindow()->transientParent(), main)
        << "the tabs window belongs to the main window";

    main->close();
    EXPECT_TRUE(main->isVisible()) << "the first close waits for the screens";
    ASSERT_TRUE(WaitUntil([&] { return quits > 0; }, Limit)) << "the console did not end";
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(main->isVisible());
    // Within the limit every view has stopped by now; a machine too busy for it lets them finish on their
    // own, which these waits allow.
    EXPECT_TRUE(WaitUntil([] { return ScreenViewerView::OpenViewCount() == 0; }, Limit));
    EXPECT_EQ(Windows()->ScreenCount(), 0);
    for (const QUuid& id : {first, second})
        EXPECT_TRUE(WaitUntil([&] { return IndexOf(EndOf(id)) != -1 && !Listed(id); }, Limit))
            << "device session not ended";
    const auto calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), EndOf(first)), 1) << "ended once";
}

TEST_F(ConsoleClosingTest, AServerThatNeverAnswersTheEndDoesNotKeepTheConsoleRunning)
{
    const QUuid id = AddDeviceSession();
    OpenScreens({id});
    ASSERT_FALSE(HasFatalFailure());
    Tarnivex::ServerDouble::DoubleResponse never =
        Tarnivex::ServerDouble::DoubleResponse::Problem(503, u"unavailable"_qs);
    never.Misbehaviour = Tarnivex::ServerDouble::Fault::Stall;
    server.Script({"DELETE", u"/api/app/v1/support-requests/"_qs + id.toString(QUuid::WithoutBraces), never});

    main->close();
    ASSERT_TRUE(WaitUntil([&] { return quits > 0; }, Limit)) << "the console did not end";
    EXPECT_FALSE(main->isVisible());
    // A view still waiting at the limit finishes its stop on its own.
    EXPECT_TRUE(WaitUntil([&] { return IndexOf(EndOf(id)) != -1; }, Limit));
    EXPECT_TRUE(WaitUntil([] { return ScreenViewerView::OpenViewCount() == 0; }, Limit));
}

TEST_F(ConsoleClosingTest, ASecondCloseWhileTheFirstWaitsClosesAtOnce)
{
    const QUuid id = AddDeviceSession();
    OpenScreens({id});
    ASSERT_FALSE(HasFatalFailure());

    main->close();
    EXPECT_TRUE(main->isVisible());
    main->close(); // the technician insists
    EXPECT_FALSE(main->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return quits > 0; }, Limit));
    EXPECT_EQ(quits, 1);
}

TEST_F(ConsoleClosingTest, SigningOutWithADeviceSessionsScreenOpenEndsTheSessionBeforeTheTokens)
{
    const QUuid id = AddDeviceSession();
    OpenScreens({id});
    ASSERT_FALSE(HasFatalFailure());

    Home()->SignOutCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return IndexOf(u"POST /api/app/v1/auth/logout"_qs) != -1; }, Limit))
        << "no sign-out";
    const std::ptrdiff_t ended = IndexOf(EndOf(id));
    ASSERT_NE(ended, -1) << "the device session stayed open";
    EXPECT_LT(ended, IndexOf(u"POST /api/app/v1/auth/logout"_qs));
    EXPECT_FALSE(Listed(id));
    EXPECT_EQ(ScreenViewerView::OpenViewCount(), 0u);
    EXPECT_EQ(quits, 0) << "a sign-out keeps the console";
    // The sign-out ends on the sign-in page, and this test with it, not in the middle of the change of page.
    EXPECT_TRUE(WaitUntil([&] { return navigator->CurrentPage() && !Home(); }, Limit));
    Kestova::Testing::DrainEvents();
}

} // namespace
