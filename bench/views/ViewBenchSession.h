#pragma once
// A view benchmark's session: the server double with a signed-in technician and a support request whose
// screen route leads to the agent double, and the view in its own window, ready once the first picture
// (and whatever else the benchmark waits for) has come.
#include "AgentDoubleProcess.h"
#include "ServerDoubleFixture.h"
#include "WaitUntil.h"

#include "session/ScreenViewer.h"
#include "themes/ThemeEngine.h"
#include "views/screen/ScreenSurface.h"
#include "views/screen/ScreenViewRequest.h"
#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreenViewerWindow.h"
#include "views/screen/ScreensPanel.h"

#include <QQmlEngine>
#include <QTest>

#include <functional>
#include <optional>

namespace Kestova::Bench {

struct ViewBenchSession {
    explicit ViewBenchSession(const QString& screens, const QStringList& more = {},
                              std::function<bool(Tarnivex::Views::ScreenViewerView&)> also = {})
    {
        using namespace std::chrono_literals;
        agent.emplace(QStringList{QStringLiteral("--screens"), screens} + more);
        services.emplace(30s);
        services->SignIn();
        services->server.State().AgentOrigin = agent->Origin();
        services->server.State().SupportRequests.append(
            QJsonObject{{QStringLiteral("id"), request.toString(QUuid::WithoutBraces)}});
        engine.addImportPath(QStringLiteral("qrc:/"));
        Tarnivex::Themes::ThemeEngine::Install(engine);
        Tarnivex::Views::ScreenViewRequest members;
        members.Title = QStringLiteral("Banc d'essai");
        members.CreateViewer = [this] {
            return std::make_shared<Tarnivex::Session::ScreenViewer>(services->api, request);
        };
        view = new Tarnivex::Views::ScreenViewerView(engine, members);
        window.emplace(view);
        window->show();
        ready = QTest::qWaitForWindowExposed(&*window) &&
                Kestova::Testing::WaitUntil(
                    [&] {
                        const auto s = view->Area().Surfaces();
                        return !s.empty() && s.front()->HasImage() && (!also || also(*view));
                    },
                    60s);
    }

    QQmlEngine engine;
    std::optional<Kestova::Testing::Session::AgentDouble> agent;
    std::optional<Kestova::Testing::DoubleServices> services;
    const QUuid request = QUuid::createUuid();
    Tarnivex::Views::ScreenViewerView* view = nullptr;
    std::optional<Tarnivex::Views::ScreenViewerWindow> window;
    bool ready = false;
};

} // namespace Kestova::Bench
