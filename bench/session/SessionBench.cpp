// Run under scripts/with-services.sh: build/bench/session/tarnivex_session_bench. One screen session
// receiving four 1080p30 screens and the computer's sound from the agent double (a separate process, so that
// its encoders are not counted), beside the same four screens through the receive path and the decode
// pipeline alone: a bare screen peer whose units go straight into four screen streams. Both go through RTP,
// SRTP, the jitter buffer and depayloading. Each side runs in a process of its own (this program with
// --side), in interleaved turns; each turn measures 10 s once every screen has shown a picture.
// Per side: processor time in percent of one core, the process's whole peak resident memory, and every
// picture accounted for: each unit that arrived from the peer was given to the decoder or dropped by the
// streams with their reason (a full queue; skipped up to the next key frame; the session ended, with the unit
// still queued or arriving after the queues closed), and any other is printed as unaccounted; each unit given
// to the decoder came out as a picture (then shown), was decoded without a picture because a later one
// waited, or gave none (a decoding error, discarded with a trace line, or a refused unit). The ratios
// (session over the pipeline alone) are medians of the turns. The session's time from the agent's capture
// to the picture handed to the view, median and p95 over every picture of each turn's window (from the
// session's histogram of all of them, each within 1/128 of its value), and their medians over the turns.
#include "AgentDoubleProcess.h"
#include "AwaitTask.h"
#include "ChildProcess.h"
#include "ServerDoubleFixture.h"
#include "WaitUntil.h"

#include "support/ProcessFigures.h"
#include "support/Turns.h"

#include "session/ScreenStream.h"
#include "session/ScreenStreamOwner.h"
#include "session/ScreenViewer.h"
#include "transport/rtc/RtcLoop.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>

namespace Tarnivex::SessionBench {
namespace {

using namespace std::chrono_literals;

constexpr int Screens = 4;
constexpr auto Window = 10s;
const QStringList AgentArguments{QStringLiteral("--screens"),
                                 QStringLiteral("1920x1080,1920x1080,1920x1080,1920x1080"),
                                 QStringLiteral("--fps"), QStringLiteral("30")};
const std::array<std::int32_t, Screens> AllScreens{0, 1, 2, 3};

// What one side measured; one line of the child's output.
struct Figures {
    double cpuPercent = 0;
    double peakMiB = 0;
    std::int64_t arrived = 0;
    std::int64_t toDecoder = 0;
    std::int64_t unconverted = 0;
    std::int64_t decoded = 0;
    std::int64_t shown = 0;
    std::int64_t queueFull = 0;
    std::int64_t awaitingKey = 0;
    std::int64_t ended = 0;
    std::int64_t discarded = 0;
    // Of the units to convert: refused by the decoder (it failed or the unit was empty), and accepted with
    // no picture out of that call; and the pictures that came out of the decoder.
    std::int64_t refused = 0;
    std::int64_t held = 0;
    std::int64_t pictured = 0;
    // The session's time from the agent's capture to the picture handed to the view, over every picture of
    // the window (the pipeline alone has no clock of the agent's: none).
    std::int64_t latencyCount = 0;
    double latencyMedian = 0;
    double latencyP95 = 0;
    std::int64_t Dropped() const { return queueFull + awaitingKey + ended; }
    std::int64_t Unaccounted() const { return arrived - toDecoder - Dropped(); }
    std::int64_t NoPicture() const { return toDecoder - decoded - unconverted; }

    std::string Line() const
    {
        std::ostringstream out;
        out << "figures " << cpuPercent << ' ' << peakMiB << ' ' << arrived << ' ' << toDecoder << ' '
            << unconverted << ' ' << decoded << ' ' << shown << ' ' << queueFull << ' ' << awaitingKey << ' '
            << ended << ' ' << discarded << ' ' << refused << ' ' << held << ' ' << pictured << ' '
            << latencyCount << ' ' << latencyMedian << ' ' << latencyP95;
        return out.str();
    }
    static std::optional<Figures> Parse(const std::string& text)
    {
        const auto at = text.rfind("figures ");
        if (at == std::string::npos)
            return std::nullopt;
        std::istringstream in(text.substr(at + 8));
        Figures f;
        in >> f.cpuPercent >> f.peakMiB >> f.arrived >> f.toDecoder >> f.unconverted >> f.decoded >>
            f.shown >> f.queueFull >> f.awaitingKey >> f.ended >> f.discarded >> f.refused >> f.held >>
            f.pictured >> f.latencyCount >> f.latencyMedian >> f.latencyP95;
        return in.fail() ? std::nullopt : std::optional(f);
    }
};

// The counts the two sides keep alike, from the peer's units to the shown pictures.
struct Counts {
    std::atomic<std::int64_t> arrived{0};
    std::atomic<std::int64_t> toDecoder{0};
    std::atomic<std::int64_t> unconverted{0};
    std::array<std::atomic<std::int64_t>, Screens> shown{};
    std::atomic<std::int64_t> discarded{0};
    std::atomic<std::int64_t> refused{0};
    std::atomic<std::int64_t> held{0};
    std::atomic<std::int64_t> pictured{0};

    std::int64_t Shown() const
    {
        std::int64_t all = 0;
        for (const auto& s : shown)
            all += s.load();
        return all;
    }
    bool EveryScreenShown() const
    {
        for (const auto& s : shown)
            if (s.load() == 0)
                return false;
        return true;
    }
    // A decoding error's trace line: the unit was discarded.
    void Traced(const QString& line)
    {
        if (line.startsWith(QStringLiteral("Image écartée")))
            ++discarded;
    }
};

// The decoding library's decoder, counting the units given to it.
class CountingDecoder final : public Media::IH264Decoder {
public:
    CountingDecoder(std::unique_ptr<Media::IH264Decoder> decoder, Counts& counts)
        : decoder_(std::move(decoder)), counts_(counts)
    {
    }
    int Decode(std::span<const std::uint8_t> data, bool convert, const Media::RentBuffer& rent,
               const Media::ImageSink& onImage) override
    {
        ++counts_.toDecoder;
        if (!convert) {
            ++counts_.unconverted;
            return decoder_->Decode(data, convert, rent, onImage);
        }
        bool out = false;
        const int result = decoder_->Decode(data, convert, rent, [&](const Media::DecodedImage& image) {
            out = true;
            ++counts_.pictured;
            onImage(image);
        });
        if (result == 2)
            ++counts_.refused;
        else if (!out)
            ++counts_.held;
        return result;
    }
    std::string Name() const override { return decoder_->Name(); }
    std::string LatencyNote() const override { return decoder_->LatencyNote(); }
    void Dispose() override { decoder_->Dispose(); }

private:
    std::unique_ptr<Media::IH264Decoder> decoder_;
    Counts& counts_;
};

Session::ScreenStream::DecoderFactory CountingDecoders(Counts& counts)
{
    return [&counts, decoders = Session::ScreenStream::DefaultDecoders()] {
        return std::make_unique<CountingDecoder>(decoders(), counts);
    };
}

// Fills in what both sides count alike.
void Take(Figures& figures, const Counts& counts)
{
    figures.peakMiB = Kestova::Bench::PeakResidentMiB();
    figures.arrived = counts.arrived;
    figures.toDecoder = counts.toDecoder;
    figures.unconverted = counts.unconverted;
    figures.shown = counts.Shown();
    figures.discarded = counts.discarded;
    figures.refused = counts.refused;
    figures.held = counts.held;
    figures.pictured = counts.pictured;
}

// The units the streams dropped, by reason.
template <class Counters> void TakeDrops(Figures& figures, const Counters& counters)
{
    figures.queueFull = counters.DroppedUnits(Session::UnitDrop::QueueFull);
    figures.awaitingKey = counters.DroppedUnits(Session::UnitDrop::AwaitingKeyFrame);
    figures.ended = counters.DroppedUnits(Session::UnitDrop::SessionEnded);
}

// Runs the event loop idle for the window (no spinning core is added) and gives the processor share.
double MeasureWindow()
{
    const double cpu = Kestova::Bench::ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    QEventLoop idle;
    QTimer::singleShot(Window, Qt::PreciseTimer, &idle, &QEventLoop::quit);
    idle.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return 100.0 * (Kestova::Bench::ProcessCpuSeconds() - cpu) / wall;
}

std::optional<Figures> PipelineAlone()
{
    Kestova::Testing::Session::AgentDouble agent(AgentArguments);
    Counts counts;
    Session::ScreenStreamOwner owner(Core::TimeSource::System(),
                                     [&](const QString& line) { counts.Traced(line); });
    auto imageSubscription = owner.ImageReady.Subscribe([&](const Session::ScreenImage& image) {
        ++counts.shown[std::size_t(image.Screen)];
        owner.ImageShown(image);
        owner.ReturnImageBuffer(image.Image.Bgra);
    });
    auto peer = std::make_shared<Transport::ScreenReceiverPeer>(QStringList{});
    owner.SetKeyFrameRequester([peer](std::int32_t screen) { peer->RequestKeyFrame(screen); });
    std::vector<std::unique_ptr<Session::ScreenStream>> streams;
    for (int s = 0; s < Screens; ++s)
        streams.push_back(std::make_unique<Session::ScreenStream>(owner, s, CountingDecoders(counts)));
    auto frameSubscription =
        peer->FrameReceived.Subscribe([&](Transport::RtcPeer&, const Transport::ReceivedFrame& frame) {
            if (frame.Screen < 0 || frame.Screen >= Screens)
                return;
            ++counts.arrived;
            streams[std::size_t(frame.Screen)]->Enqueue(
                std::span(reinterpret_cast<const std::uint8_t*>(frame.Data.constData()),
                          std::size_t(frame.Data.size())),
                frame.RtpTimestamp, frame.Key);
        });
    const QString offer = Kestova::Testing::Await(peer->CreateOfferAsync(std::stop_token{}));
    const auto [status, body] = agent.Http("POST", "/screen", {{QStringLiteral("sdp"), offer}});
    if (status != 200)
        return std::nullopt;
    Kestova::Testing::Await(peer->ApplyAnswerAsync(body.value(u"sdp").toString()));
    if (!Kestova::Testing::WaitUntil([&] { return counts.EveryScreenShown(); }, 60s))
        return std::nullopt;
    Figures figures;
    figures.cpuPercent = MeasureWindow();
    peer->Dispose(); // no more units
    for (auto& stream : streams)
        stream->Stop();
    Take(figures, counts);
    figures.decoded = owner.DecodedImages();
    TakeDrops(figures, owner);
    return figures;
}

std::optional<Figures> WholeSession()
{
    Kestova::Testing::Session::AgentDouble agent(AgentArguments);
    Kestova::Testing::DoubleServices services{30s};
    services.SignIn();
    services.server.State().AgentOrigin = agent.Origin();
    const QUuid request = QUuid::createUuid();
    services.server.State().SupportRequests.append(
        QJsonObject{{QStringLiteral("id"), request.toString(QUuid::WithoutBraces)}});
    Counts counts;
    Session::ScreenViewer::Options options;
    options.Trace = [&](const QString& line) { counts.Traced(line); };
    options.Decoders = CountingDecoders(counts);
    auto viewer =
        std::make_shared<Session::ScreenViewer>(services.api, request, Core::TimeSource::System(), options);
    auto imageSubscription = viewer->ImageReady().Subscribe([&](const Session::ScreenImage& image) {
        ++counts.shown[std::size_t(image.Screen)];
        viewer->ImageShown(image);
        viewer->ReturnImageBuffer(image.Image.Bgra);
    });
    try {
        Kestova::Testing::Await(viewer->StartAsync());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "La session n'a pas démarré : %s\n", error.what());
        return std::nullopt;
    }
    const auto peer = viewer->Peer();
    if (!peer)
        return std::nullopt;
    // Before the connection is up: no unit arrives uncounted.
    auto frameSubscription =
        peer->FrameReceived.Subscribe([&](Transport::RtcPeer&, const Transport::ReceivedFrame& frame) {
            if (frame.Screen >= 0 && frame.Screen < Screens)
                ++counts.arrived;
        });
    viewer->Show(AllScreens);
    if (!Kestova::Testing::WaitUntil([&] { return counts.EveryScreenShown(); }, 60s))
        return std::nullopt;
    Figures figures;
    const Session::LatencyCounts latencyBefore = viewer->EndToEndCounts();
    figures.cpuPercent = MeasureWindow();
    if (const auto latency = viewer->EndToEndCounts().Since(latencyBefore).Summary()) {
        figures.latencyCount = latency->Count;
        figures.latencyMedian = latency->Median;
        figures.latencyP95 = latency->P95;
    }
    // Counted once the session has ended: what its decode tasks had not taken by then is what was queued.
    Kestova::Testing::Await(viewer->DisposeAsync());
    Take(figures, counts);
    figures.decoded = viewer->DecodedImages();
    TakeDrops(figures, *viewer);
    return figures;
}

// One side in a process of its own: this program with --side.
std::optional<Figures> RunSide(const QString& side)
{
    Kestova::Testing::TestProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--side"), side});
    if (!process.waitForFinished(180'000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    return Figures::Parse(process.readAllStandardOutput().toStdString());
}

void Report(benchmark::State& state, const std::string& prefix, const std::vector<Figures>& turns)
{
    std::vector<double> cpu;
    std::vector<double> peak;
    for (const Figures& f : turns) {
        cpu.push_back(f.cpuPercent);
        peak.push_back(f.peakMiB);
    }
    state.counters[prefix + "_cpu_percent_of_one_core"] = Kestova::Bench::SpreadOf(cpu).Median;
    state.counters[prefix + "_peak_resident_MiB"] = Kestova::Bench::SpreadOf(peak).Median;
    if (turns.empty())
        return;
    std::vector<double> latencyMedian;
    std::vector<double> latencyP95;
    for (const Figures& f : turns) {
        if (f.latencyCount == 0)
            continue;
        latencyMedian.push_back(f.latencyMedian);
        latencyP95.push_back(f.latencyP95);
        std::printf("%s: capture to view over the window, %lld pictures: median %.1f ms, p95 %.1f ms\n",
                    prefix.c_str(), static_cast<long long>(f.latencyCount), f.latencyMedian, f.latencyP95);
    }
    if (!latencyMedian.empty()) {
        state.counters[prefix + "_capture_to_view_median_ms"] =
            Kestova::Bench::SpreadOf(latencyMedian).Median;
        state.counters[prefix + "_capture_to_view_p95_ms"] = Kestova::Bench::SpreadOf(latencyP95).Median;
    }
    // Every picture of the last turn, in detail.
    const Figures& last = turns.back();
    const auto n = [](std::int64_t v) { return static_cast<long long>(v); };
    std::printf(
        "%s: %lld units arrived = %lld to the decoder + %lld dropped (%lld on a full queue, %lld "
        "skipped up to a key frame, %lld queued or arriving when the session ended) + %lld unaccounted\n",
        prefix.c_str(), n(last.arrived), n(last.toDecoder), n(last.Dropped()), n(last.queueFull),
        n(last.awaitingKey), n(last.ended), n(last.Unaccounted()));
    std::printf("%s: %lld to the decoder = %lld pictures (%lld shown) + %lld decoded without a picture (a "
                "later unit waited) + %lld without any (%lld discarded on an error)\n",
                prefix.c_str(), n(last.toDecoder), n(last.decoded), n(last.shown), n(last.unconverted),
                n(last.NoPicture()), n(last.discarded));
    std::printf(
        "%s: the %lld without any = %lld refused by the decoder (it failed or the unit was empty; %lld "
        "with a trace line) + %lld accepted without a picture out of that call; the decoder gave %lld "
        "pictures, the session counted %lld\n",
        prefix.c_str(), n(last.NoPicture()), n(last.refused), n(last.discarded), n(last.held),
        n(last.pictured), n(last.decoded));
    // And over every turn, what no count explains.
    std::int64_t unaccounted = 0;
    std::int64_t withoutAny = 0;
    std::int64_t refusedQuietly = 0;
    std::int64_t held = 0;
    std::int64_t uncounted = 0;
    for (const Figures& f : turns) {
        unaccounted += f.Unaccounted();
        withoutAny += f.NoPicture() - f.discarded;
        refusedQuietly += f.refused - f.discarded;
        held += f.held;
        uncounted += f.pictured - f.decoded;
    }
    std::printf("%s, all %zu turns: %lld units unaccounted, %lld given to the decoder without a picture and "
                "without a trace line = %lld refused by the decoder without one + %lld accepted without a "
                "picture out of that call (held by the decoder: their pictures come out with later units, or "
                "never once it stops) + %lld pictures out of the decoder that the session did not count\n",
                prefix.c_str(), turns.size(), n(unaccounted), n(withoutAny), n(refusedQuietly), n(held),
                n(uncounted));
}

void InTurns(benchmark::State& state)
{
    std::vector<Figures> session;
    std::vector<Figures> pipeline;
    bool failed = false;
    const auto side = [&](const QString& name, std::vector<Figures>& into) {
        const auto figures = RunSide(name);
        if (!figures) {
            failed = true;
            return 0.0;
        }
        into.push_back(*figures);
        return figures->cpuPercent;
    };
    Kestova::Bench::TurnFigures cpu;
    for (auto _ : state)
        cpu = Kestova::Bench::InTurns(
            3, [&] { return side(QStringLiteral("session"), session); },
            [&] { return side(QStringLiteral("pipeline"), pipeline); });
    if (failed) {
        state.SkipWithError("a side did not run to its end");
        return;
    }
    Kestova::Bench::TurnFigures memory;
    for (std::size_t i = 0; i < session.size(); ++i) {
        memory.Ours.push_back(session[i].peakMiB);
        memory.Baseline.push_back(pipeline[i].peakMiB);
        memory.Ratios.push_back(session[i].peakMiB / pipeline[i].peakMiB);
    }
    Report(state, "session", session);
    Report(state, "pipeline", pipeline);
    Kestova::Bench::ReportRatio(state, "processor time of one session, four 1080p30 screens and sound",
                                "the same screens from the agent double through a bare screen peer and four "
                                "screen streams, in a process of its own",
                                cpu, "cpu_ratio");
    Kestova::Bench::ReportRatio(state, "whole-process peak resident memory of that session",
                                "the same process peak of the receive path and decode pipeline alone", memory,
                                "peak_ratio");
}

} // namespace
} // namespace Tarnivex::SessionBench

int main(int argc, char** argv)
{
    using namespace Tarnivex::SessionBench;
    Tarnivex::Transport::Native::RtcLoop::Instance(); // before GStreamer starts elsewhere: its sctp plugin
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--side") {
        const std::string side = argv[2];
        const auto figures = side == "session" ? WholeSession() : PipelineAlone();
        if (!figures)
            return 1;
        std::printf("%s\n", figures->Line().c_str());
        return 0;
    }
    benchmark::RegisterBenchmark("Turns/4x1080p30", InTurns)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
    return Kestova::Bench::RunBenchmarks(argc, argv);
}
