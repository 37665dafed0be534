// The chat's camera path and memory, as figures (no baseline: the figure is the bound itself).
// - CameraFrames/<width>: a thread pushes pictures at 30 a second into a CameraPicture that a CameraView
// draws
//   in a window for 3 s; counters: pictures pushed, applied on the UI thread and drawn, pictures shown per
//   second, and the UI thread's milliseconds per shown picture (the time spent serving the window's events,
//   drawing included, over the pictures drawn). Pictures pushed while an apply is queued are replaced by
//   newer ones: pushed − applied is that count.
// - ChatOf500Messages: the heap a chat of 500 messages holds (glibc's count of bytes in use, before and
// after),
//   per message, and the process's resident memory and its peak.
#include "support/ProcessFigures.h"
#include "support/Turns.h"

#include "workspace/chat/CameraPicture.h"
#include "workspace/chat/CameraView.h"
#include "workspace/chat/ChatSessionViewModel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <malloc.h>
#include <thread>

using Tarnivex::Workspace::CameraPicture;
using Tarnivex::Workspace::CameraView;
using Tarnivex::Workspace::ChatSessionViewModel;

namespace {

double HeapMiB()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

Tarnivex::Media::DecodedImage Picture(int width, int height, int frame)
{
    Tarnivex::Media::DecodedImage image;
    image.Width = width;
    image.Height = height;
    image.Bgra = std::make_shared<Tarnivex::Media::PixelBuffer>(std::size_t(width) * height * 4);
    auto* pixels = reinterpret_cast<quint32*>(image.Bgra->Data());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[y * width + x] = (x + frame * 4) % width < 40 ? 0xFFFFFFFF : 0xFF204060u + quint32(y & 63);
    return image;
}

void CameraFrames(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = width * 3 / 4;
    std::vector<Tarnivex::Media::DecodedImage> pictures;
    for (int i = 0; i < 8; ++i)
        pictures.push_back(Picture(width, height, i));
    for (auto _ : state) {
        QQuickWindow window;
        window.resize(440, 240);
        CameraPicture picture;
        auto* view = new CameraView(window.contentItem());
        view->setSize(QSizeF(440, 240));
        view->SetPicture(&picture);
        window.show();
        picture.Activate();
        std::atomic<bool> stop{false};
        std::atomic<int> pushed{0};
        std::thread feeder([&] {
            for (int i = 0; !stop.load(); ++i) {
                picture.Push(pictures[std::size_t(i) % pictures.size()]);
                ++pushed;
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
        QElapsedTimer wall, busy;
        qint64 busyNs = 0;
        wall.start();
        while (wall.elapsed() < 3000) {
            busy.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            busyNs += busy.nsecsElapsed();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop = true;
        feeder.join();
        QCoreApplication::processEvents();
        const double seconds = double(wall.elapsed()) / 1000.0;
        const int drawn = view->DrawnFrames();
        state.counters["pushed"] = pushed.load();
        state.counters["applied"] = picture.AppliedFrames();
        state.counters["drawn"] = drawn;
        state.counters["shown_per_s"] = drawn / seconds;
        state.counters["ui_ms_per_shown"] = drawn > 0 ? double(busyNs) / 1e6 / drawn : 0;
    }
}

void ChatOf500Messages(benchmark::State& state)
{
    for (auto _ : state) {
        const double before = HeapMiB();
        auto chat = std::make_unique<ChatSessionViewModel>(nullptr, QUuid::createUuid(), nullptr);
        const QUuid request = chat->RequestId();
        for (int i = 0; i < 500; ++i)
            chat->Receive(Tarnivex::Contracts::ChatMessageDto(
                QUuid::createUuid(), request, i % 2 ? u"client"_qs : u"technician"_qs, u"Léa Martin"_qs,
                QString(
                    u"Message numéro %1 : l'imprimante du deuxième étage ne répond plus depuis ce matin."_qs)
                    .arg(i),
                Tarnivex::Contracts::DateTimeOffset::FromUnixMilliseconds(1'767'225'600'000LL + i * 1000LL)));
        const double after = HeapMiB();
        state.counters["resident_mib"] = Kestova::Bench::ResidentMiB();
        state.counters["chat_mib"] = after - before;
        state.counters["kib_per_message"] = (after - before) * 1024.0 / 500.0;
        state.counters["peak_mib"] = Kestova::Bench::PeakResidentMiB();
    }
}

} // namespace

BENCHMARK(CameraFrames)->Arg(320)->Arg(640)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ChatOf500Messages)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return Kestova::Bench::RunBenchmarks(argc, argv);
}
