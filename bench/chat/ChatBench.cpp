// The chat's camera path and memory, as figures (no baseline: the figure is the bound itself).
// - CameraFrames/<width>: a thread pushes pictures at 30 a second into a CameraPicture that a CameraView
// draws
//   in a window for 3 s; counters: pictures pushed, applied on the UI thread and drawn, pictures shown per
//   second, and the UI thread's milliseconds per shown picture (the time spent serving the window's events,
//   drawing included, over the pictures drawn). Pictures pushed while an apply is queued are replaced by
//   newer ones: pushed − applied is that count.
// - CameraCall: a voice and camera call with the agent double through the chat (the fake camera device for
//   ours), both cameras drawn for 5 s: per camera the pictures applied and drawn and those shown per second,
//   and the UI thread's milliseconds per shown picture of both.
// - ChatOf500Messages: the heap a chat of 500 messages holds (glibc's count of bytes in use, before and
// after),
//   per message, and the process's resident memory and its peak.
#include "support/EventTime.h"
#include "support/ProcessFigures.h"
#include "support/Turns.h"

#include "AgentDoubleProcess.h"
#include "FedCamera.h"
#include "ServerDoubleFixture.h"
#include "WaitUntil.h"

#include "media/camera/Cameras.h"
#include "media/video/OpenH264Library.h"
#include "session/FileLink.h"
#include "views/screen/camera/CameraPicture.h"
#include "views/screen/camera/CameraView.h"
#include "workspace/chat/ChatSessionViewModel.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <malloc.h>
#include <thread>

using Tarnivex::Views::CameraPicture;
using Tarnivex::Views::CameraView;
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

void Count(benchmark::State& state, const std::string& prefix, const CameraPicture& picture,
           const CameraView& view, int drawnBefore, qint64 busyNs, double seconds)
{
    const int drawn = view.DrawnFrames() - drawnBefore;
    state.counters[prefix + "applied"] = picture.AppliedFrames();
    state.counters[prefix + "drawn"] = drawn;
    state.counters[prefix + "shown_per_s"] = drawn / seconds;
    state.counters[prefix + "ui_ms_per_shown"] = drawn > 0 ? double(busyNs) / 1e6 / drawn : 0;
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
        const qint64 busyNs = Kestova::Bench::ServeEvents(std::chrono::seconds(3));
        stop = true;
        feeder.join();
        QCoreApplication::processEvents();
        state.counters["pushed"] = pushed.load();
        Count(state, "", picture, *view, 0, busyNs, 3.0);
    }
}

// The agent says its camera is on until the chat has heard it: a state sent before the agent's side of
// "voice" is open is lost.
bool TurnOnCustomerCamera(Kestova::Testing::Session::AgentDouble& agent, const ChatSessionViewModel& chat)
{
    return Kestova::Testing::WaitUntil(
        [&] {
            if (chat.IsClientCameraOn())
                return true;
            agent.Send(agent.FileLinkReport().value(u"id").toString(), u"voice"_qs,
                       R"({"v":1,"t":"cam","on":1})");
            return Kestova::Testing::WaitUntil([&] { return chat.IsClientCameraOn(); },
                                               std::chrono::seconds(2));
        },
        std::chrono::seconds(60));
}

// A voice and camera call with the agent double through the chat, both cameras drawn in a window as the chat
// view lays them out (the customer's 440 × 240, our preview 120 × 90, mirrored) for 5 s.
void CameraCall(benchmark::State& state)
{
    if (!Tarnivex::Media::Video::OpenH264Library::TryEnsureLoaded()) {
        state.SkipWithError("no OpenH264 on this machine");
        return;
    }
    for (auto _ : state) {
        Kestova::Testing::Session::AgentDouble agent;
        Kestova::Testing::Chat::FedCamera camera;
        Kestova::Testing::DoubleServices services{std::chrono::seconds(30)};
        services.SignIn();
        services.server.State().AgentOrigin = agent.Origin();
        const QUuid request = QUuid::createUuid();
        services.server.State().SupportRequests.append(
            QJsonObject{{u"id"_qs, request.toString(QUuid::WithoutBraces)}});
        ChatSessionViewModel chat(services.api, request, nullptr);
        auto link = std::make_shared<Tarnivex::Session::FileLink>(
            services.api, request, std::make_shared<Tarnivex::Transport::Files::PartialReceipts>(),
            Tarnivex::Core::TimeSource::System(), Tarnivex::Session::VoiceCall::Streams::Default(),
            camera.Parts());
        auto opened = link->VoiceOpened.Subscribe(
            [&](Tarnivex::Session::FileLink&, const auto& voice) { chat.AttachVoice(voice); });
        auto closed = link->VoiceClosed.Subscribe(
            [&](Tarnivex::Session::FileLink&, const auto&) { chat.DetachVoiceLink(); });
        link->Start();
        QQuickWindow window;
        window.resize(440, 240);
        auto* customer = new CameraView(window.contentItem());
        customer->setSize(QSizeF(440, 240));
        customer->SetPicture(chat.ClientCamera());
        auto* own = new CameraView(window.contentItem());
        own->setPosition(QPointF(310, 140));
        own->setSize(QSizeF(120, 90));
        own->SetMirror(true);
        own->SetStretch(CameraView::Stretch::UniformToFill);
        own->SetPicture(chat.OwnCamera());
        window.show();
        const char* failure = nullptr;
        if (!Kestova::Testing::WaitUntil([&] { return chat.HasCamera(); }, std::chrono::seconds(60)))
            failure = "no voice link with a camera";
        if (!failure && !TurnOnCustomerCamera(agent, chat))
            failure = "the customer's camera did not turn on";
        if (!failure) {
            chat.ToggleCamera();
            if (!Kestova::Testing::WaitUntil(
                    [&] {
                        return chat.ClientCamera()->AppliedFrames() > 0 &&
                               chat.OwnCamera()->AppliedFrames() > 0;
                    },
                    std::chrono::seconds(60)))
                failure = "no pictures";
        }
        if (failure) {
            state.SkipWithError(failure);
        } else {
            const int customerBefore = customer->DrawnFrames();
            const int ownBefore = own->DrawnFrames();
            const qint64 busyNs = Kestova::Bench::ServeEvents(std::chrono::seconds(5));
            Count(state, "customer_", *chat.ClientCamera(), *customer, customerBefore, busyNs, 5.0);
            Count(state, "own_", *chat.OwnCamera(), *own, ownBefore, busyNs, 5.0);
            // The UI thread's time serves both pictures: it is counted once, over both.
            state.counters.erase("customer_ui_ms_per_shown");
            state.counters.erase("own_ui_ms_per_shown");
            const int drawn = customer->DrawnFrames() - customerBefore + own->DrawnFrames() - ownBefore;
            state.counters["ui_ms_per_shown"] = drawn > 0 ? double(busyNs) / 1e6 / drawn : 0;
        }
        Kestova::Testing::Await(link->DisposeAsync());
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
BENCHMARK(CameraCall)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return Kestova::Bench::RunBenchmarks(argc, argv);
}
