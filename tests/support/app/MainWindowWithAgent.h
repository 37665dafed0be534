#pragma once

// The real main window over the console signed in against the server double, with the agent double behind
// the double as the customer's computer, and the console's closing on that window (its quits counted). A
// suite that uses it puts session/tests and workspace/support/tests on its include path and links the views'
// plugins, the server double and the agent double (app/shell/tests/CMakeLists.txt).
#include "AgentDoubleProcess.h"
#include "Click.h"
#include "EventLoop.h"
#include "ItemTree.h"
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

#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace Kestova::Testing::App {

// The console's main window over its model, shown and exposed; null when it did not load.
inline QQuickWindow* LoadMainWindow(QQmlApplicationEngine& engine, Tarnivex::App::MainWindowViewModel& window)
{
    if (!PrepareViewEngine(engine))
        return nullptr;
    engine.setInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(&window)}});
    engine.load(QUrl(QStringLiteral("qrc:/Tarnivex/App/MainWindow.qml")));
    auto* main =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().front());
    if (!main)
        return nullptr;
    main->resize(1200, 760);
    main->show();
    return QTest::qWaitForWindowExposed(main) ? main : nullptr;
}

// A colleague's console in the same process, on the same double: its own tokens, services, navigation and
// main window. Started at once; it ends before the double.
struct ColleagueConsole {
    ColleagueConsole(Tarnivex::ServerDouble::ServerDouble& server,
                     const Tarnivex::ServerDouble::Technician& who)
        : services(
              ServicesOver(server, StoredSessionOf(server, &who), &Tarnivex::Core::TimeSource::System())),
          navigator(NavigatorOf(window, *services))
    {
        if (!services->TokenManager().LoadStoredSession())
            return;
        main = LoadMainWindow(engine, window);
        if (main)
            navigator->Start();
    }
    ~ColleagueConsole()
    {
        navigator->Dispose();
        DrainEvents();
        delete main;
        DrainEvents();
    }
    Tarnivex::App::HomeViewModel* Home() const
    {
        return qobject_cast<Tarnivex::App::HomeViewModel*>(navigator->CurrentPage());
    }
    Tarnivex::Home::HomeWindows* Windows() const
    {
        return main ? main->findChild<Tarnivex::Home::HomeWindows*>(u"homeWindows"_qs) : nullptr;
    }

    std::unique_ptr<Tarnivex::App::AppServices> services;
    Tarnivex::App::MainWindowViewModel window;
    std::unique_ptr<Tarnivex::App::Navigator> navigator;
    QQmlApplicationEngine engine;
    QQuickWindow* main = nullptr;
};

class MainWindowWithAgent : public SignedInConsole {
protected:
    static constexpr std::chrono::seconds Limit{60};

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"))
            << "runs under the test services' X display";
        agent.emplace(agentArguments);
        ASSERT_FALSE(agent->Origin().isEmpty()) << "the agent double did not start";
        SignedInConsole::SetUp();
        if (HasFatalFailure())
            return;
        server.State().AgentOrigin = agent->Origin();
#ifndef KESTOVA_TESTS_UNDER_ASAN
        // Drawn as the console draws on this display, before its first window: by the processor on Xvfb.
        // The sanitizer build keeps Mesa's OpenGL, as Qt 6.4's software renderer leaves its images'
        // textures to the end of the process, which LeakSanitizer reports.
        static const bool renderer = (Tarnivex::App::MainWindowRenderer::Apply(), true);
        Q_UNUSED(renderer);
#endif
        main = LoadMainWindow(engine, window);
        ASSERT_TRUE(main);
        mainWindow = new Tarnivex::App::MainWindow(main);
        using Tarnivex::App::ConsoleClosing;
        closing.emplace(
            *mainWindow, services->Sessions(), &ConsoleClosing::CloseScreenViewsAsync,
            [] { return Tarnivex::Views::ScreenViewerView::OpenViewCount(); }, [this] { ++quits; });
        navigator->CloseScreenViews = [] {
            return ConsoleClosing::CloseScreenViewsAsync(ConsoleClosing::CloseLimit);
        };
    }

    void TearDown() override
    {
        (void)WaitUntil([] { return Tarnivex::Views::ScreenViewerView::OpenViewCount() == 0; }, Limit);
        if (navigator)
            SignedInConsole::TearDown();
        closing.reset();
        // Its filter goes before the window it watches.
        delete mainWindow;
        delete main;
        DrainEvents();
    }

    // The technician's own session on a computer with permanent access, its agent online and control
    // granted: its screen may be viewed at once.
    QUuid AddDeviceSession()
    {
        const QUuid id = QUuid::createUuid();
        QJsonObject session = Workspace::DeviceSession(id, QDateTime::currentDateTimeUtc().addSecs(-60));
        session.insert(u"agent"_qs, Workspace::Agent(true));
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

    // The toolbar's own buttons: the chat panel inside the layout has buttons of the same names.
    static QQuickItem* OnToolbar(const Tarnivex::Views::ScreenViewerView& view, const char* name)
    {
        return Kestova::Testing::FindItem(view.Layout()->findChild<QQuickItem*>(u"Toolbar"_qs),
                                          QString::fromLatin1(name));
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

    // The agent double's arguments; a test may change them before SetUp.
    QStringList agentArguments{u"--screens"_qs, u"640x360"_qs, u"--solid"_qs};
    std::optional<Session::AgentDouble> agent;
    QQmlApplicationEngine engine;
    QQuickWindow* main = nullptr;
    Tarnivex::App::MainWindow* mainWindow = nullptr;
    std::optional<Tarnivex::App::ConsoleClosing> closing;
    int quits = 0;
};

} // namespace Kestova::Testing::App
