// The remote screen view's frame path, as figures: the agent double sends one, two or four 1920 × 1080
// screens at 30 pictures a second, the session decodes them and the view shows them side by side in its own
// window (1920 × 1080, Qt Quick's software renderer, on the UI thread as on Xvfb) for 10 s once every screen
// has its first picture.
// Counters: pictures decoded by the session and shown by the view in that time and their ratio (goal: every
// decoded picture shown; one replaced in its slot before the UI thread took it is decoded and not shown);
// the UI thread's own processor time per shown picture over the whole window (the thread's CPU clock, not
// the wall time spent serving events; goal at most 1 ms at four screens); per picture drawn, the time from
// its decoding to the end of the first frame that drew it and handed it to the window system (the
// window's frameSwapped), median, p95 and max over every picture of the window; the session's own
// clock-synchronised time from the agent's picture to the picture handed to the view (median and p95 over
// every picture of the window, from the session's histogram of all of them, each within 1/128 of its value);
// and the whole process's peak resident memory.
// Run under scripts/with-services.sh (a display, the sound server the session plays to).
#include "ViewBenchMain.h"
#include "support/EventTime.h"
#include "support/ProcessFigures.h"

#include "AgentDoubleProcess.h"
#include "ServerDoubleFixture.h"
#include "WaitUntil.h"

#include "core/TimeSource.h"
#include "localization/ConsoleTexts.h"
#include "session/ScreenViewer.h"
#include "session/TimeSpan.h"
#include "themes/ThemeApplication.h"
#include "themes/ThemeEngine.h"
#include "themes/ThemeManager.h"
#include "views/screen/ScreenSurface.h"
#include "views/screen/ScreenViewRequest.h"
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
#include <ctime>
#include <mutex>
#include <unordered_map>

Q_IMPORT_QML_PLUGIN(Tarnivex_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)

using Tarnivex::Views::ScreenViewerView;
using Tarnivex::Views::ScreenViewerWindow;

namespace {

constexpr auto Measured = std::chrono::seconds(10);
constexpr auto Limit = std::chrono::seconds(90);

double ThreadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

std::int64_t NowTicks()
{
    const auto& time = Tarnivex::Core::TimeSource::System();
    return Tarnivex::Session::TicksOf(time, time.GetTimestamp()).count();
}

// When each picture was decoded, by the first byte of its buffer (a buffer is lent again only once no
// surface shows it), written on the decode threads.
struct DecodeTimes {
    std::mutex mutex;
    std::unordered_map<const void*, std::int64_t> at;
};

bool AllPictured(const ScreenViewerView& view, std::size_t screens)
{
    const auto surfaces = view.MainSurfaces();
    return surfaces.size() == screens && std::all_of(surfaces.begin(), surfaces.end(), [](const auto* s) {
               return s->HasImage() && s->width() > 0;
           });
}

void Screens(benchmark::State& state)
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
        Tarnivex::Views::ScreenViewRequest members;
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
                if (screens > 1 && view->PickerItems().size() == screens + 1 && view->Single())
                    view->pick(screens);
                return (screens == 1 || !view->Single()) && AllPictured(*view, std::size_t(screens));
            },
            Limit);
        if (!pictured || !viewer) {
            state.SkipWithError("the view did not show every screen");
        } else {
            auto decodeTimes = std::make_shared<DecodeTimes>();
            const auto decodedSubscription =
                viewer->ImageReady().Subscribe([decodeTimes](const Tarnivex::Session::ScreenImage& image) {
                    if (!image.Image.Bgra)
                        return;
                    const std::lock_guard lock(decodeTimes->mutex);
                    decodeTimes->at[image.Image.Bgra->Data()] = image.Timing.DecodedAt;
                });
            // Each frame handed to the window system: the pictures it drew for the first time.
            std::vector<double> drawn;
            std::unordered_map<const void*, const void*> shownBy;
            bool measuring = false;
            QObject::connect(
                window.get(), &QQuickWindow::frameSwapped, window.get(),
                [&] {
                    if (!measuring)
                        return;
                    const std::int64_t now = NowTicks();
                    for (const auto* surface : view->MainSurfaces()) {
                        const void* bits = surface->ShownPicture().constBits();
                        if (!bits || std::exchange(shownBy[surface], bits) == bits)
                            continue;
                        const std::lock_guard lock(decodeTimes->mutex);
                        if (const auto at = decodeTimes->at.find(bits); at != decodeTimes->at.end())
                            drawn.push_back(double(now - at->second) / 1e4);
                    }
                },
                Qt::DirectConnection);

            const Tarnivex::Session::LatencyCounts latencyBefore = viewer->EndToEndCounts();
            const std::int64_t decodedBefore = viewer->DecodedImages();
            const std::int64_t shownBefore = view->Controller().FramesShown();
            measuring = true;
            const double cpuBefore = ThreadCpuMilliseconds();
            Kestova::Bench::ServeEvents(Measured);
            const double cpu = ThreadCpuMilliseconds() - cpuBefore;
            measuring = false;
            const double decoded = double(viewer->DecodedImages() - decodedBefore);
            const double shown = double(view->Controller().FramesShown() - shownBefore);
            const double seconds = std::chrono::duration<double>(Measured).count();
            state.counters["decoded_per_s"] = decoded / seconds;
            state.counters["shown_per_s"] = shown / seconds;
            state.counters["shown_over_decoded"] = decoded > 0 ? shown / decoded : 0;
            state.counters["ui_cpu_ms_per_shown"] = shown > 0 ? cpu / shown : 0;
            if (!drawn.empty()) {
                const auto spread = Kestova::Bench::SpreadOf(drawn);
                std::sort(drawn.begin(), drawn.end());
                state.counters["decoded_to_drawn_median_ms"] = spread.Median;
                state.counters["decoded_to_drawn_p95_ms"] =
                    drawn[std::min(drawn.size() - 1, drawn.size() * 95 / 100)];
                state.counters["decoded_to_drawn_max_ms"] = spread.Max;
                state.counters["drawn"] = double(drawn.size());
            }
            const auto latency = viewer->EndToEndCounts().Since(latencyBefore).Summary();
            if (latency) {
                state.counters["session_latency_median_ms"] = latency->Median;
                state.counters["session_latency_p95_ms"] = latency->P95;
                state.counters["session_latency_count"] = latency->Count;
            }
            state.counters["peak_mib"] = Kestova::Bench::PeakResidentMiB();
        }
        window->close();
        Kestova::Testing::WaitUntil([&] { return view->IsClosed(); }, Limit);
        window.reset();
    }
}

} // namespace

BENCHMARK(Screens)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return Kestova::Bench::RunViewBenchmarks(argc, argv);
}
