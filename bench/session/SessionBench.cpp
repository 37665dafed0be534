// Processor time and memory of one screen session receiving four 1080p30 screens and the computer's sound,
// beside the same four streams through the decode pipeline alone, in one run; prints the session's overhead
// as a ratio. The session's frames and sound are raised on its peer's own events, as the peer's receiving
// tracks raise them (the peer is real, its remote side is not there: the double server answers without
// one). Run under scripts/with-services.sh so that the sound reaches PulseAudio's null sink.
#include "RawWebrtcAgent.h"
#include "ScreenClip.h"
#include "ServerDoubleFixture.h"

#include "media/PlaybackBuffer.h"
#include "session/ScreenViewer.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace Tarnivex::SessionBench {
namespace {

constexpr int Screens = 4;
constexpr int Seconds = 10;
constexpr auto VideoPeriod = std::chrono::microseconds(33333);
constexpr auto SoundPeriod = std::chrono::milliseconds(20);

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ResidentMegabytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

const DecoderBench::ScreenClip& Clip()
{
    static const DecoderBench::ScreenClip clip = DecoderBench::MakeScreenClip("desktop", 1920, 1080, 90);
    return clip;
}

const std::vector<QByteArray>& Sound()
{
    static const std::vector<QByteArray> frames = [] {
        int error = 0;
        OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
        std::vector<QByteArray> made;
        std::vector<float> pcm(960 * 2);
        for (int f = 0; f < 50; ++f) {
            for (int i = 0; i < 960; ++i)
                pcm[2 * std::size_t(i)] = pcm[2 * std::size_t(i) + 1] =
                    0.2f * static_cast<float>(std::sin(2 * M_PI * 440 * (f * 960 + i) / 48000.0));
            unsigned char packet[1500];
            const int size = opus_encode_float(encoder, pcm.data(), 960, packet, sizeof packet);
            made.emplace_back(reinterpret_cast<const char*>(packet), size);
        }
        opus_encoder_destroy(encoder);
        return made;
    }();
    return frames;
}

struct Figures {
    double cpu = 0;
    double wall = 0;
    double peakMegabytes = 0;
    std::int64_t pictures = 0;
    std::int64_t dropped = 0;
};

// Feeds `Seconds` of four screens at 30 pictures a second (and sound every 20 ms when `sound` is given) in
// real time, while a sampler notes the largest resident size above the one at the start.
Figures
Run(const std::function<void(int screen, const std::vector<std::uint8_t>& unit, std::uint32_t rtp)>& video,
    const std::function<void(const QByteArray& frame, std::uint32_t rtp)>& sound)
{
    const auto& clip = Clip();
    std::atomic<bool> running{true};
    const double baseline = ResidentMegabytes();
    std::atomic<double> peak{0};
    std::thread sampler([&] {
        while (running.load()) {
            peak.store(std::max(peak.load(), ResidentMegabytes() - baseline));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::thread soundFeeder;
    if (sound)
        soundFeeder = std::thread([&] {
            const auto& frames = Sound();
            for (int f = 0; f < Seconds * 50; ++f) {
                std::this_thread::sleep_until(start + SoundPeriod * f);
                sound(frames[std::size_t(f) % frames.size()], static_cast<std::uint32_t>(f) * 960);
            }
        });
    for (int unit = 0; unit < Seconds * 30; ++unit) {
        std::this_thread::sleep_until(start + VideoPeriod * unit);
        for (int s = 0; s < Screens; ++s)
            video(s, clip.accessUnits[std::size_t(unit) % clip.accessUnits.size()],
                  static_cast<std::uint32_t>(unit) * 3000);
    }
    if (soundFeeder.joinable())
        soundFeeder.join();
    Figures figures;
    figures.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpu = CpuSeconds() - cpuBefore;
    running.store(false);
    sampler.join();
    figures.peakMegabytes = peak.load();
    return figures;
}

Figures PipelineAlone()
{
    Tarnivex::Session::ScreenStreamOwner owner(Core::TimeSource::System(), [](const QString&) {});
    owner.SubscribeImageReady(
        [&](const Tarnivex::Session::ScreenImage& image) { owner.ReturnImageBuffer(image.Image.Bgra); });
    std::vector<std::unique_ptr<Tarnivex::Session::ScreenStream>> streams;
    for (int s = 0; s < Screens; ++s)
        streams.push_back(std::make_unique<Tarnivex::Session::ScreenStream>(owner, s));
    Figures figures = Run([&](int screen, const std::vector<std::uint8_t>& unit,
                              std::uint32_t rtp) { streams[std::size_t(screen)]->Enqueue(unit, rtp); },
                          {});
    for (auto& stream : streams)
        stream->Stop();
    figures.pictures = owner.DecodedImages();
    figures.dropped = owner.DroppedUnits();
    return figures;
}

Figures WholeSession()
{
    Kestova::Testing::DoubleServices services{std::chrono::seconds(30)};
    services.SignIn();
    const QUuid request = QUuid::createUuid();
    services.server.State().SupportRequests.append(
        QJsonObject{{QStringLiteral("id"), request.toString(QUuid::WithoutBraces)}});
    auto viewer = std::make_shared<Tarnivex::Session::ScreenViewer>(services.api, request);
    viewer->SubscribeImageReady(
        [&](const Tarnivex::Session::ScreenImage& image) { viewer->ReturnImageBuffer(image.Image.Bgra); });
    try {
        Kestova::Testing::Await(viewer->StartAsync());
    } catch (const std::exception&) {
        // No remote side answers: the peer is made and subscribed, the description is refused.
    }
    const auto peer = viewer->Peer();
    if (!peer)
        throw std::runtime_error("the session made no peer");
    Figures figures;
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        figures = Run(
            [&](int screen, const std::vector<std::uint8_t>& unit, std::uint32_t rtp) {
                peer->FrameReceived.Raise(
                    *peer, Transport::ReceivedFrame{QByteArray(reinterpret_cast<const char*>(unit.data()),
                                                               static_cast<qsizetype>(unit.size())),
                                                    rtp, screen});
            },
            [&](const QByteArray& frame, std::uint32_t rtp) {
                peer->AudioReceived.Raise(*peer, Transport::ReceivedFrame{frame, rtp, 0});
            });
        fed.store(true);
    });
    // The UI thread's event loop runs meanwhile: the report timer and the server calls live there.
    Kestova::Testing::WaitUntil([&] { return fed.load(); }, std::chrono::seconds(Seconds * 3));
    feeder.join();
    // Counted once the decode tasks have taken what waits, as for the pipeline alone.
    Kestova::Testing::Await(viewer->DisposeAsync());
    figures.pictures = viewer->DecodedImages();
    figures.dropped = viewer->DroppedUnits();
    return figures;
}

Figures pipeline;
Figures session;

void Report(benchmark::State& state, const Figures& figures)
{
    state.SetIterationTime(figures.wall);
    state.counters["cpu_percent_of_one_core"] = 100.0 * figures.cpu / figures.wall;
    state.counters["peak_resident_MB"] = figures.peakMegabytes;
    state.counters["pictures"] = static_cast<double>(figures.pictures);
    state.counters["dropped"] = static_cast<double>(figures.dropped);
}

void Pipeline(benchmark::State& state)
{
    for (auto _ : state)
        pipeline = PipelineAlone();
    Report(state, pipeline);
}

void WholeSessionBench(benchmark::State& state)
{
    for (auto _ : state)
        session = WholeSession();
    Report(state, session);
}

} // namespace
} // namespace Tarnivex::SessionBench

int main(int argc, char** argv)
{
    using namespace Tarnivex::SessionBench;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    (void)Clip();
    benchmark::RegisterBenchmark("DecodePipeline/4x1080p30", Pipeline)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("ScreenSession/4x1080p30+sound", WholeSessionBench)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (pipeline.cpu > 0)
        std::printf(
            "\nOne session, four 1080p30 screens and sound for %d s: processor %.2f× the decode pipeline "
            "alone (%.0f %% against %.0f %% of one core), peak resident %.0f MB against %.0f MB, "
            "pictures %lld against %lld, dropped %lld against %lld\n",
            Seconds, session.cpu / pipeline.cpu, 100.0 * session.cpu / session.wall,
            100.0 * pipeline.cpu / pipeline.wall, session.peakMegabytes, pipeline.peakMegabytes,
            static_cast<long long>(session.pictures), static_cast<long long>(pipeline.pictures),
            static_cast<long long>(session.dropped), static_cast<long long>(pipeline.dropped));
    return 0;
}
