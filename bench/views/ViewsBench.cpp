// The remote screen view's frame path, as figures: the agent double sends four 1920 × 1080 screens at 30
// pictures a second, the session decodes them and the view shows all four side by side in its own window
// (1920 × 1080) for 10 s once every screen has its first picture.
// Counters: pictures decoded by the session and shown by the view in that time and their ratio (goal: every
// decoded picture shown; one replaced in its slot before the UI thread took it is decoded and not shown),
// the UI thread's milliseconds per shown picture (the time it spent serving the window's events, drawing
// included, over the pictures shown; goal under 2 ms), the session's clock-synchronised time from the
// agent's picture to the picture handed to the view, median and p95 (goal under 50 ms median on loopback,
// the encoder's time included), and the whole process's peak resident memory.
// Run under scripts/with-services.sh (a display, the sound server the session plays to).
#include "ViewBenchMain.h"
#include "support/EventTime.h"
#include "support/ProcessFigures.h"

#include "AgentDoubleProcess.h"
#include "ServerDoubleFixture.h"
#include "WaitUntil.h"

#include "localization/ConsoleTexts.h"
#include "session/ScreenViewer.h"
#include "themes/ThemeApplication.h"
#include "themes/ThemeEngine.h"
#include "themes/ThemeManager.h"
#include "views/screen/ScreenSurface.h"
#include "views/screen/ScreenViewRequestMembers.h"
#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreenViewerWindow.h"
#include "views/screen/ScreensPanel.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

Q_IMPORT_QML_PLUGIN(Tarnivex_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)

using Tarnivex::Views::ScreenViewerView;
using Tarnivex::Views::ScreenViewerWindow;

namespace {

constexpr auto Measured = std::chrono::seconds(10);
constexpr auto Limit = std::chrono::seconds(90);

bool AllPictured(const ScreenViewerView& view, std::size_t screens)
{
    const auto surfaces = view.MainSurfaces();
    return surfaces.size() == screens && std::all_of(surfaces.begin(), surfaces.end(), [](const auto* s) {
               return s->HasImage() && s->width() > 0;
           });
}

void FourScreens(benchmark::State& state)
{
    const int screens = int(state.range(0));
    QStringList sizes;
    for (int i = 0; i < screens; ++i)
        sizes.append(u"1920x1080"_qs);
    for (auto _ : state) {
        Kestova::Testing::Session::AgentDouble agent(
            {u"--screens"_qs, sizes.join(u','), u"--fps"_qs, u"30"_qs});
        if (agent.Origin().isEmpty()) {
            state.SkipWithError("the agent double did not start");
            return;
        }
        Kestova::Testing::DoubleServices services{std::chrono::seconds(30)};
        services.SignIn();
        services.server.State().AgentOrigin = agent.Origin();
        const QUuid request = QUuid::createUuid();
        services.server.State().SupportRequests.append(
            QJsonObject{{u"id"_qs, request.toString(QUuid::WithoutBraces)}});

        QQmlEngine engine;
        engine.addImportPath(u"qrc:/"_qs);
        Tarnivex::Themes::ThemeEngine::Install(engine);
        std::shared_ptr<Tarnivex::Session::ScreenViewer> viewer;
        Tarnivex::Views::ScreenViewRequestMembers members;
        members.Title = u"Poste de mesure"_qs;
        members.CreateViewer = [&] {
            viewer = std::make_shared<Tarnivex::Session::ScreenViewer>(services.api, request);
            return viewer;
        };
        auto* view = new ScreenViewerView(engine, std::move(members));
        auto window = std::make_unique<ScreenViewerWindow>(view);
        window->resize(1920, 1080);
        window->show();

        // Every screen side by side ("All screens" follows the screens in the picker).
        const bool pictured = Kestova::Testing::WaitUntil(
            [&] {
                if (view->PickerItems().size() == screens + 1 && view->Single())
                    view->pick(screens);
                return !view->Single() && AllPictured(*view, std::size_t(screens));
            },
            Limit);
        if (!pictured || !viewer) {
            state.SkipWithError("the view did not show every screen");
        } else {
            const std::int64_t decodedBefore = viewer->DecodedImages();
            const std::int64_t shownBefore = view->FramesShown();
            const qint64 busyNs = Kestova::Bench::ServeEvents(Measured);
            const double decoded = double(viewer->DecodedImages() - decodedBefore);
            const double shown = double(view->FramesShown() - shownBefore);
            const double seconds = std::chrono::duration<double>(Measured).count();
            state.counters["decoded_per_s"] = decoded / seconds;
            state.counters["shown_per_s"] = shown / seconds;
            state.counters["shown_over_decoded"] = decoded > 0 ? shown / decoded : 0;
            state.counters["ui_ms_per_shown"] = shown > 0 ? double(busyNs) / 1e6 / shown : 0;
            const Tarnivex::Session::LatencyReport latency = viewer->Latency();
            if (latency.EndToEnd) {
                state.counters["latency_median_ms"] = latency.EndToEnd->Median;
                state.counters["latency_p95_ms"] = latency.EndToEnd->P95;
            }
            state.counters["peak_mib"] = Kestova::Bench::PeakResidentMiB();
        }
        window->close();
        Kestova::Testing::WaitUntil([&] { return view->IsClosed(); }, Limit);
        window.reset();
    }
}

} // namespace

BENCHMARK(FourScreens)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return Kestova::Bench::RunViewBenchmarks(argc, argv);
}
