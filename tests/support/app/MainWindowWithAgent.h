#pragma once

// The real main window over the console signed in against the server double, with the agent double behind
// the double as the customer's computer, and the console's closing on that window (its quits counted). A
// suite that uses it puts session/tests and workspace/support/tests on its include path and links the views'
// plugins, the server double and the agent double (app/shell/tests/CMakeLists.txt).
#include "AgentDoubleProcess.h"
#include "EventLoop.h"
#include "SignedInConsole.h"
#include "SupportRecords.h"
#include "ViewTestFixture.h"
#include "WaitUntil.h"
#include "app/shell/ConsoleClosing.h"
#include "app/window/HomeViewModel.h"
#include "app/window/MainWindow.h"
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
        ASSERT_TRUE(PrepareViewEngine(engine));
        engine.setInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(&window)}});
        engine.load(QUrl(QStringLiteral("qrc:/Tarnivex/App/MainWindow.qml")));
        ASSERT_FALSE(engine.rootObjects().isEmpty());
        main = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
        ASSERT_TRUE(main);
        main->resize(1200, 760);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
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
