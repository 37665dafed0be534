// The recorder's memory while the server stalls: one screen of 1080p-sized access units (about 60 KB each,
// a key frame every 2 s) goes into a recorder whose every upload hangs in the server double. The unsent
// bytes must stop growing where the part ends (at the server's limit less 16 MiB, or at 128 MiB unsent;
// frames are then dropped while more than 32 MiB wait), whatever the length of the stall. Counters: the
// stream offered, the heap the recorder added once it had handled every frame, and that growth as a share of
// the offered stream.
#include "AccessUnits.h"
#include "AwaitTask.h"
#include "ManualTimeSource.h"
#include "Programs.h"
#include "ServerDoubleFixture.h"

#include "session/SessionRecorder.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <random>

using namespace std::chrono_literals;
using namespace Tarnivex;

namespace {

constexpr int FramesPerSecond = 30;
constexpr std::size_t SliceBytes = 60'000;

// The heap in use (the resident size keeps what earlier runs freed, so it says less of this run).
double HeapInUseMiB()
{
    return double(mallinfo2().uordblks + mallinfo2().hblkhd) / (1024.0 * 1024.0);
}

// The SPS and PPS of a 1920 × 1080 stream made by x264, each with its start code.
QByteArray Parameters()
{
    Kestova::Testing::Media::TemporaryFolder folder;
    const std::string path = folder.File("one.h264");
    const auto result = Kestova::Testing::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f",
                                                      "lavfi", "-i", "testsrc2=s=1920x1080:r=30", "-frames:v",
                                                      "1", "-c:v", "libx264", "-f", "h264", "-y", path});
    if (result.exitCode != 0)
        throw std::runtime_error("ffmpeg could not make the parameters");
    const Kestova::Testing::Decoder::Bytes stream = Kestova::Testing::Decoder::ReadFile(path);
    QByteArray out;
    for (const auto& nal : Kestova::Testing::Decoder::SplitNalUnits(stream))
        if (nal.type == 7 || nal.type == 8)
            out += QByteArray(reinterpret_cast<const char*>(stream.data() + nal.begin),
                              qsizetype(nal.end - nal.begin));
    return out;
}

// One access unit: the parameters and an IDR slice, or a non-IDR slice, of random bytes.
QByteArray Unit(const QByteArray& parameters, bool key, std::mt19937& random)
{
    QByteArray slice(qsizetype(SliceBytes), Qt::Uninitialized);
    for (auto& b : slice)
        b = char(1 + random() % 255); // no zero bytes: no start code inside
    slice[0] = key ? char(0x65) : char(0x41);
    return (key ? parameters : QByteArray()) + QByteArray("\0\0\0\1", 4) + slice;
}

void StalledServer(benchmark::State& state)
{
    const int seconds = int(state.range(0));
    const std::int64_t limit = state.range(1) * 1024 * 1024;
    const QByteArray parameters = Parameters();
    double growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Kestova::Testing::DoubleServices services{std::chrono::minutes(30)};
        services.SignIn();
        services.server.State().RecordingMaxBytes = limit;
        const QUuid request = QUuid::createUuid();
        services.server.State().SupportRequests.append(
            QJsonObject{{u"id"_qs, request.toString(QUuid::WithoutBraces)}});
        ServerDouble::DoubleResponse stall{0};
        stall.Misbehaviour = ServerDouble::Fault::Stall;
        services.server.Script({"PUT", u"*"_qs, stall, 1'000'000});
        Kestova::Testing::ManualTimeSource time;
        std::mutex mutex;
        std::condition_variable fenced;
        bool fence = false;
        auto recorder = std::make_unique<Tarnivex::Session::SessionRecorder>(
            *services.api, request, QUuid::createUuid(),
            [&](int screen) {
                if (screen != 1)
                    return;
                const std::lock_guard lock(mutex);
                fence = true;
                fenced.notify_all();
            },
            time);
        std::mt19937 random(7);
        const double before = HeapInUseMiB();
        state.ResumeTiming();

        for (int i = 0; i < seconds * FramesPerSecond; ++i) {
            const bool key = i % (2 * FramesPerSecond) == 0;
            recorder->Add({Unit(parameters, key, random), std::uint32_t(i * 3000), 0, key});
            if (i % FramesPerSecond == 0)
                QCoreApplication::processEvents(); // the uploads start and stall
        }
        recorder->Add({Unit(parameters, false, random), 0, 1});
        {
            std::unique_lock lock(mutex);
            fenced.wait(lock, [&] { return fence; });
        }
        state.PauseTiming();
        growth = HeapInUseMiB() - before;
        bool disposed = false;
        auto disposal = [](Tarnivex::Session::SessionRecorder& r, bool& done) -> QCoro::Task<void> {
            auto task = r.DisposeAsync();
            co_await task;
            done = true;
        }(*recorder, disposed);
        while (!disposed) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            time.Advance(1s); // the disposal's grace passes, and the stalled uploads are cancelled
        }
        recorder.reset();
        state.ResumeTiming();
    }
    const double offered = double(seconds) * FramesPerSecond * double(SliceBytes) / (1024.0 * 1024.0);
    state.counters["offered_MiB"] = offered;
    state.counters["heap_growth_MiB"] = growth;
    state.counters["growth_per_offered"] = growth / offered;
}

} // namespace

// Seconds of stream, the server's size limit in MiB: under 64 MiB the part rotates at 48 MiB and no other
// starts; under 1 GiB it is finished at 128 MiB unsent.
BENCHMARK(StalledServer)
    ->Args({30, 64})
    ->Args({300, 64})
    ->Args({120, 1024})
    ->Args({300, 1024})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
