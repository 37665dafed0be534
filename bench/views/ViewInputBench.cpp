// The screen view's pointer input, as figures (no baseline: the figures are the bounds themselves).
// - MoveLatency: a synthetic mouse move on the view's window, every 20 ms, until the "move" it gives has
//   left the session's peer towards the agent double; the median and 95th percentile in microseconds, and
//   the moves made and sent.
// - DragRate: a drag with the left button held and a move every millisecond for 3 s; the moves made, the
//   "move" messages sent and those sent a second (the pacing allows at most 125).
#include "ViewBenchMain.h"

#include "AgentDoubleProcess.h"
#include "ServerDoubleFixture.h"
#include "WaitUntil.h"

#include "localization/ConsoleTexts.h"
#include "session/ScreenViewer.h"
#include "themes/ThemeApplication.h"
#include "themes/ThemeEngine.h"
#include "themes/ThemeManager.h"
#include "views/screen/RemoteInput.h"
#include "views/screen/ScreenSurface.h"
#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreenViewerWindow.h"
#include "views/screen/ScreensPanel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

Q_IMPORT_QML_PLUGIN(Tarnivex_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)

using Tarnivex::Views::RemoteInput;
using Tarnivex::Views::ScreenSurface;
using Tarnivex::Views::ScreenViewerView;
using Tarnivex::Views::ScreenViewerWindow;
using namespace std::chrono_literals;

namespace {

// A view in its window showing the agent double's screen, with control on.
struct Session {
    Session()
    {
        agent.emplace(QStringList{QStringLiteral("--screens"), QStringLiteral("1280x720")});
        services.emplace(30s);
        services->SignIn();
        services->server.State().AgentOrigin = agent->Origin();
        services->server.State().SupportRequests.append(
            QJsonObject{{QStringLiteral("id"), request.toString(QUuid::WithoutBraces)}});
        engine.addImportPath(QStringLiteral("qrc:/"));
        Tarnivex::Themes::ThemeEngine::Install(engine);
        Tarnivex::Views::ScreenViewRequestMembers members;
        members.Title = QStringLiteral("Banc d'essai");
        members.CreateViewer = [this] {
            return std::make_shared<Tarnivex::Session::ScreenViewer>(services->api, request);
        };
        view = new ScreenViewerView(engine, members);
        window.emplace(view);
        window->show();
        ready = QTest::qWaitForWindowExposed(&*window) && Kestova::Testing::WaitUntil(
                                                              [&] {
                                                                  const auto s = view->Area().Surfaces();
                                                                  return !s.empty() && s.front()->HasImage();
                                                              },
                                                              60s);
    }
    QPoint At(double x, double y) const
    {
        const ScreenSurface& surface = *view->Area().Surfaces().front();
        const QRectF rect = *surface.DisplayRect();
        return surface.mapToScene(QPointF(rect.x() + rect.width() * x, rect.y() + rect.height() * y))
            .toPoint();
    }

    QQmlEngine engine;
    std::optional<Kestova::Testing::Session::AgentDouble> agent;
    std::optional<Kestova::Testing::DoubleServices> services;
    const QUuid request = QUuid::createUuid();
    // Whether the picture came; counts the "move" messages that leave from then on.
    bool Ready(benchmark::State& state)
    {
        if (!ready) {
            state.SkipWithError("no picture from the agent double");
            return false;
        }
        QObject::connect(&view->Input(), &RemoteInput::moveSent, [this] { ++sent; });
        return true;
    }

    ScreenViewerView* view = nullptr;
    std::optional<ScreenViewerWindow> window;
    bool ready = false;
    std::int64_t sent = 0;
};

void MoveLatency(benchmark::State& state)
{
    Session session;
    if (!session.Ready(state))
        return;
    std::int64_t& sent = session.sent;
    std::vector<double> micros;
    std::int64_t made = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            const std::int64_t before = sent;
            clock.start();
            QTest::mouseMove(&*session.window, session.At(0.2 + 0.003 * i, 0.5 + 0.1 * (i % 2)));
            ++made;
            while (sent == before && clock.elapsed() < 1000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (sent > before)
                micros.push_back(double(clock.nsecsElapsed()) / 1000.0);
            // Past the 8 ms pacing, so each move leaves on its own.
            QTest::qWait(20);
        }
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros.empty() ? 0.0
                              : micros[std::min(micros.size() - 1, std::size_t(q * double(micros.size())))];
    };
    state.counters["median_us"] = at(0.5);
    state.counters["p95_us"] = at(0.95);
    state.counters["moves_made"] = double(made);
    state.counters["moves_sent"] = double(sent);
}

void DragRate(benchmark::State& state)
{
    Session session;
    if (!session.Ready(state))
        return;
    std::int64_t& sent = session.sent;
    std::int64_t made = 0;
    double seconds = 0;
    for (auto _ : state) {
        QTest::mousePress(&*session.window, Qt::LeftButton, {}, session.At(0.1, 0.5));
        const std::int64_t before = sent;
        QElapsedTimer clock;
        clock.start();
        int i = 0;
        while (clock.elapsed() < 3000) {
            QTest::mouseMove(&*session.window, session.At(0.1 + 0.8 * ((i++ % 1000) / 1000.0), 0.5));
            ++made;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            std::this_thread::sleep_for(1ms);
        }
        seconds += double(clock.nsecsElapsed()) / 1e9;
        QTest::mouseRelease(&*session.window, Qt::LeftButton, {}, session.At(0.5, 0.5));
        sent = sent - before;
    }
    state.counters["moves_made"] = double(made);
    state.counters["moves_sent"] = double(sent);
    state.counters["sent_per_s"] = seconds > 0 ? double(sent) / seconds : 0;
    state.counters["limit_per_s"] = 125;
}

} // namespace

BENCHMARK(MoveLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DragRate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return Kestova::Bench::RunViewBenchmarks(argc, argv);
}
