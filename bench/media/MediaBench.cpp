// The screen decode path's speed and memory. Prints, at the end, in one run:
// - conversion I420 to BGRA on one thread at 1080p and 4K, as ratios over swscale and libyuv;
// - the parallel conversion's speed-up with 1, 2, 4 and 8 threads;
// - received access unit to BGRA picture with four 1080p30 screen streams at once: median, p95, drops,
//   processor time per stream and pool allocations;
// - the MP4 writer's rate and its bytes of overhead per fragment.
#include "ScreenClip.h"
#include "core/TimeSource.h"
#include "media/ColorConversion.h"
#include "media/FragmentedMp4Writer.h"
#include "media/ParallelRows.h"
#include "media/PixelBuffer.h"
#include "session/ScreenStream.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#include <libyuv/convert_argb.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace Tarnivex::MediaBench {
namespace {

using Tarnivex::Media::ColorConversion;
using Tarnivex::Media::ColorRange;

struct Picture {
    int width, height;
    std::vector<std::uint8_t> y, u, v;
    Tarnivex::Media::PixelBuffer bgra; // as the session's pool hands them out
    explicit Picture(int w, int h)
        : width(w), height(h), y(static_cast<std::size_t>(w) * h),
          u(static_cast<std::size_t>(w / 2) * (h / 2)), v(u.size()), bgra(static_cast<std::size_t>(w) * h * 4)
    {
        std::mt19937 random(1);
        for (auto* plane : {&y, &u, &v}) {
            for (auto& b : *plane) {
                b = static_cast<std::uint8_t>(random());
            }
        }
    }
};

Picture& PictureOf(int width, int height)
{
    static std::map<int, Picture> pictures;
    auto found = pictures.find(width);
    if (found == pictures.end()) {
        found = pictures.emplace(width, Picture(width, height)).first;
    }
    return found->second;
}

void Ours(benchmark::State& state, int width, int height, int workers)
{
    Picture& p = PictureOf(width, height);
    Tarnivex::Media::ParallelRows pool(workers);
    for (auto _ : state) {
        ColorConversion::I420ToBgra(p.y.data(), width, p.u.data(), width / 2, p.v.data(), width / 2, width,
                                    height, p.bgra.Bytes(), ColorRange::Limited, pool);
        benchmark::DoNotOptimize(p.bgra.Data());
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// swscale set up for the same format pair, size unchanged.
class SwscaleConversion {
public:
    explicit SwscaleConversion(Picture& p)
        : context_(sws_getContext(p.width, p.height, AV_PIX_FMT_YUV420P, p.width, p.height, AV_PIX_FMT_BGRA,
                                  SWS_POINT, nullptr, nullptr, nullptr)),
          source_{p.y.data(), p.u.data(), p.v.data()}, sourceStrides_{p.width, p.width / 2, p.width / 2},
          destination_{p.bgra.Data()}, destinationStrides_{p.width * 4}, height_(p.height)
    {
    }
    ~SwscaleConversion() { sws_freeContext(context_); }
    SwscaleConversion(const SwscaleConversion&) = delete;
    SwscaleConversion& operator=(const SwscaleConversion&) = delete;
    void Run() const
    {
        sws_scale(context_, source_, sourceStrides_, 0, height_, destination_, destinationStrides_);
    }

private:
    SwsContext* context_;
    const std::uint8_t* source_[3];
    int sourceStrides_[3];
    std::uint8_t* destination_[1];
    int destinationStrides_[1];
    int height_;
};

void Swscale(benchmark::State& state, int width, int height)
{
    Picture& p = PictureOf(width, height);
    const SwscaleConversion swscale(p);
    for (auto _ : state) {
        swscale.Run();
        benchmark::DoNotOptimize(p.bgra.Data());
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Libyuv(benchmark::State& state, int width, int height)
{
    Picture& p = PictureOf(width, height);
    for (auto _ : state) {
        // libyuv's "ARGB" is B, G, R, A in memory: the same bytes as ours.
        libyuv::I420ToARGB(p.y.data(), width, p.u.data(), width / 2, p.v.data(), width / 2, p.bgra.Data(),
                           width * 4, width, height);
        benchmark::DoNotOptimize(p.bgra.Data());
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The MP4 writer on a 1080p clip, into a stream that only counts: its rate, and the bytes it adds per
// fragment (the moof box and the mdat header, written in one piece before the samples).
class CountingStream final : public Tarnivex::Media::OutputStream {
public:
    void Write(std::span<const std::uint8_t> bytes) override
    {
        total += bytes.size();
        if (bytes.size() >= 8 && std::equal(bytes.begin() + 4, bytes.begin() + 8, "moof")) {
            ++fragments;
            fragmentHeaders += bytes.size();
        }
    }
    std::size_t total = 0;
    std::size_t fragments = 0;
    std::size_t fragmentHeaders = 0;
};

const DecoderBench::ScreenClip& Clip1080()
{
    static const DecoderBench::ScreenClip clip = DecoderBench::MakeScreenClip("1080p", 1920, 1080, 150);
    return clip;
}

void Mp4Writer(benchmark::State& state)
{
    const DecoderBench::ScreenClip& clip = Clip1080();
    std::size_t input = 0;
    for (const auto& unit : clip.accessUnits) {
        input += unit.size();
    }
    CountingStream last;
    for (auto _ : state) {
        CountingStream out;
        Tarnivex::Media::FragmentedMp4Writer writer(out);
        std::uint32_t timestamp = 0;
        for (const auto& unit : clip.accessUnits) {
            writer.Write(unit, timestamp);
            timestamp += 3000;
        }
        writer.Finish();
        last = out;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input));
    state.counters["fragments"] = static_cast<double>(last.fragments);
    state.counters["overhead_per_fragment"] =
        last.fragments > 0 ? static_cast<double>(last.fragmentHeaders) / static_cast<double>(last.fragments)
                           : 0;
}

// The three conversions take turns on one picture, in rotating order, so that all see the same load of a
// shared machine; the ratios are the medians over the turns.
struct TurnRatios {
    double swscaleOverOurs = 0;
    double oursOverLibyuv = 0;
    double oursMs = 0;
};

TurnRatios ConvertInTurns(int width, int height, int turns)
{
    Picture& p = PictureOf(width, height);
    Tarnivex::Media::ParallelRows none(0);
    const SwscaleConversion swscaleConversion(p);
    const auto timed = [](const auto& convert) {
        const auto start = std::chrono::steady_clock::now();
        convert();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    const std::function<void()> conversions[3] = {
        [&] {
            ColorConversion::I420ToBgra(p.y.data(), width, p.u.data(), width / 2, p.v.data(), width / 2,
                                        width, height, p.bgra.Bytes(), ColorRange::Limited, none);
        },
        [&] { swscaleConversion.Run(); },
        [&] {
            libyuv::I420ToARGB(p.y.data(), width, p.u.data(), width / 2, p.v.data(), width / 2, p.bgra.Data(),
                               width * 4, width, height);
        }};
    std::vector<double> swscale, libyuv, ours;
    for (int turn = 0; turn < turns; ++turn) {
        double ms[3];
        for (int i = 0; i < 3; ++i) {
            const int which = (turn + i) % 3;
            ms[which] = timed(conversions[which]);
        }
        swscale.push_back(ms[1] / ms[0]);
        libyuv.push_back(ms[0] / ms[2]);
        ours.push_back(ms[0]);
    }
    const auto median = [](std::vector<double>& values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return {median(swscale), median(libyuv), median(ours)};
}

// Collects the figures of the runs for the closing summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            for (const auto& [counter, value] : run.counters) {
                values[run.run_name.function_name + "." + counter] = value.value;
            }
            // Every benchmark here counts in milliseconds.
            values[run.run_name.function_name + ".seconds"] = run.GetAdjustedRealTime() / 1e3;
        }
    }
    double Value(const std::string& name) const
    {
        const auto found = values.find(name);
        return found == values.end() ? 0.0 : found->second;
    }
    std::map<std::string, double> values;
};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Four screens at 30 frames a second in real time, each unit timed from Enqueue to its BGRA picture.
void FourStreams()
{
    const DecoderBench::ScreenClip& clip = Clip1080();
    Tarnivex::Session::ScreenStreamOwner owner(Core::TimeSource::System(), [](const QString&) {});
    constexpr int screens = 4;
    std::array<std::array<std::atomic<std::int64_t>, 4096>, screens> sent{};
    std::mutex mutex;
    std::vector<double> latencies;
    latencies.reserve(4096);
    owner.SubscribeImageReady([&](const Tarnivex::Session::ScreenImage& image) {
        const std::int64_t ready = owner.Now().count();
        const std::int64_t at =
            sent[static_cast<std::size_t>(image.Screen)][image.Timing.RtpTimestamp / 3000 % 4096];
        {
            std::lock_guard lock(mutex);
            latencies.push_back(static_cast<double>(ready - at) / 1e4);
        }
        owner.ReturnImageBuffer(image.Image.Bgra);
    });
    std::vector<std::unique_ptr<Tarnivex::Session::ScreenStream>> streams;
    for (int s = 0; s < screens; ++s) {
        streams.push_back(std::make_unique<Tarnivex::Session::ScreenStream>(owner, s));
    }
    const int rounds = 3;
    const auto period = std::chrono::microseconds(33333);
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    int unit = 0;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < clip.accessUnits.size(); ++i, ++unit) {
            std::this_thread::sleep_until(start + period * unit);
            const auto rtp = static_cast<std::uint32_t>(unit) * 3000;
            for (int s = 0; s < screens; ++s) {
                sent[static_cast<std::size_t>(s)][static_cast<std::size_t>(unit) % 4096] =
                    owner.Now().count();
                streams[static_cast<std::size_t>(s)]->Enqueue(clip.accessUnits[i], rtp);
            }
        }
    }
    for (auto& stream : streams) {
        stream->Stop();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double fraction) {
        return latencies.empty() ? 0.0
                                 : latencies[std::min(latencies.size() - 1,
                                                      static_cast<std::size_t>(
                                                          fraction * static_cast<double>(latencies.size())))];
    };
    std::printf("\nFour 1080p30 screens, %d units each: received to BGRA median %.2f ms, p95 %.2f ms (aim <= "
                "8 / 16), "
                "pictures %zu of %d, dropped %lld, repaired %lld, processor %.0f %% of one core per stream, "
                "pool buffers made %zu\n",
                unit, at(0.5), at(0.95), latencies.size(), unit * screens,
                static_cast<long long>(owner.DroppedUnits()), static_cast<long long>(owner.RepairedImages()),
                100.0 * cpu / wall / screens, owner.Pool().Allocations());
}

} // namespace
} // namespace Tarnivex::MediaBench

int main(int argc, char** argv)
{
    using namespace Tarnivex::MediaBench;
    benchmark::Initialize(&argc, argv);
    for (const auto& [name, w, h] :
         std::vector<std::tuple<std::string, int, int>>{{"1080p", 1920, 1080}, {"4K", 3840, 2160}}) {
        benchmark::RegisterBenchmark(("Ours/" + name).c_str(), Ours, w, h, 0)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Swscale/" + name).c_str(), Swscale, w, h)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Libyuv/" + name).c_str(), Libyuv, w, h)->Unit(benchmark::kMillisecond);
    }
    for (int threads : {1, 2, 4, 8}) {
        benchmark::RegisterBenchmark(("Threads" + std::to_string(threads) + "/4K").c_str(), Ours, 3840, 2160,
                                     threads - 1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("Mp4Writer/1080p", Mp4Writer)->Unit(benchmark::kMillisecond);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nOne thread, medians of %d alternating turns:\n%-6s %10s %14s %13s\n", 200, "size",
                "ours ms", "swscale/ours", "ours/libyuv");
    for (const auto& [size, w, h] :
         std::vector<std::tuple<std::string, int, int>>{{"1080p", 1920, 1080}, {"4K", 3840, 2160}}) {
        const TurnRatios ratios = ConvertInTurns(w, h, 200);
        std::printf("%-6s %10.3f %14.2f %13.2f\n", size.c_str(), ratios.oursMs, ratios.swscaleOverOurs,
                    ratios.oursOverLibyuv);
    }
    std::printf("targets: swscale/ours >= 1.0, ours/libyuv <= 1.5 (one thread)\n");
    const double one = reporter.Value("Threads1/4K.seconds");
    std::printf("\nparallel conversion at 4K:");
    for (int threads : {1, 2, 4, 8}) {
        const double t = reporter.Value("Threads" + std::to_string(threads) + "/4K.seconds");
        std::printf("  %d thread(s) %.2fx", threads, t > 0 ? one / t : 0);
    }
    std::printf("\n");
    std::printf(
        "\nMP4 writer: %.0f MB/s of access units, %.0f fragments, %.0f bytes of overhead per fragment\n",
        reporter.Value("Mp4Writer/1080p.bytes_per_second") / 1e6, reporter.Value("Mp4Writer/1080p.fragments"),
        reporter.Value("Mp4Writer/1080p.overhead_per_fragment"));
    FourStreams();
    return 0;
}
