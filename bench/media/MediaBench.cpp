// The screen decode path's speed and memory. Prints, at the end, in one run (the conversion to BGRA alone
// is measured by ConversionBench.cpp):
// - received access unit to BGRA picture with four 1080p30 screen streams at once, for each 1080p clip:
//   median, p95, every unit accounted for, processor time per stream and pool allocations;
// - the MP4 writer's rate and its bytes of overhead per fragment.
#include "MovingClip.h"
#include "ScreenClip.h"
#include "bitstream/H264Bitstream.h"
#include "core/TimeSource.h"
#include "media/recording/FragmentedMp4Writer.h"
#include "media/video/FfmpegH264Decoder.h"
#include "media/video/IH264Decoder.h"
#include "session/ScreenStream.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Tarnivex::MediaBench {
namespace {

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
    static const DecoderBench::ScreenClip clip =
        DecoderBench::MakeScreenClip("desktop 1080p", 1920, 1080, 150);
    return clip;
}

const DecoderBench::ScreenClip& Moving1080()
{
    static const DecoderBench::ScreenClip clip = MakeMovingClip("moving 1080p", 1920, 1080, 150);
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

// The session's decoder, counting the units it decodes without converting (a newer unit of the screen
// waited, so their pictures are never shown) and those it converts.
class CountingDecoder final : public Tarnivex::Media::IH264Decoder {
public:
    CountingDecoder(std::atomic<long long>& superseded, std::atomic<long long>& converted)
        : inner_(Tarnivex::Media::H264Decoders::Create()), superseded_(superseded), converted_(converted)
    {
    }
    int Decode(std::span<const std::uint8_t> data, bool convert, const Tarnivex::Media::RentBuffer& rent,
               const Tarnivex::Media::ImageSink& onImage) override
    {
        (convert ? converted_ : superseded_).fetch_add(1);
        return inner_->Decode(data, convert, rent, onImage);
    }
    std::string Name() const override { return inner_->Name(); }
    std::string LatencyNote() const override { return inner_->LatencyNote(); }
    void Dispose() override { inner_->Dispose(); }

private:
    std::unique_ptr<Tarnivex::Media::IH264Decoder> inner_;
    std::atomic<long long>& superseded_;
    std::atomic<long long>& converted_;
};

// Four screens at 30 frames a second in real time, each unit timed from Enqueue to its BGRA picture, and
// every unit accounted for: shown, decoded but superseded, dropped by the session, converted without a
// picture, or set aside with a trace line.
void FourStreams(const DecoderBench::ScreenClip& clip)
{
    std::atomic<long long> discarded{0};
    Tarnivex::Session::ScreenStreamOwner owner(Core::TimeSource::System(), [&](const QString& line) {
        if (line.startsWith(QStringLiteral("Image écartée"))) {
            discarded.fetch_add(1);
        }
    });
    constexpr int screens = 4;
    std::array<std::array<std::atomic<std::int64_t>, 4096>, screens> sent{};
    std::mutex mutex;
    std::vector<double> latencies;
    latencies.reserve(4096);
    auto imageSubscription = owner.ImageReady.Subscribe([&](const Tarnivex::Session::ScreenImage& image) {
        const std::int64_t ready = owner.Now().count();
        const std::int64_t at =
            sent[static_cast<std::size_t>(image.Screen)][image.Timing.RtpTimestamp / 3000 % 4096];
        {
            std::lock_guard lock(mutex);
            latencies.push_back(static_cast<double>(ready - at) / 1e4);
        }
        owner.ReturnImageBuffer(image.Image.Bgra);
    });
    std::atomic<long long> superseded{0};
    std::atomic<long long> converted{0};
    std::vector<std::unique_ptr<Tarnivex::Session::ScreenStream>> streams;
    for (int s = 0; s < screens; ++s) {
        streams.push_back(std::make_unique<Tarnivex::Session::ScreenStream>(
            owner, s, [&] { return std::make_unique<CountingDecoder>(superseded, converted); }));
    }
    // The key flags the peer marks while it rebuilds each unit.
    std::vector<bool> keys;
    for (const auto& unit : clip.accessUnits) {
        keys.push_back(
            Tarnivex::Media::H264Bitstream::ContainsNal(unit, Tarnivex::Media::H264Bitstream::IdrSlice));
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
                streams[static_cast<std::size_t>(s)]->Enqueue(clip.accessUnits[i], rtp, keys[i]);
            }
        }
    }
    // Stopping drains every queue, so no unit is left waiting.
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
    const long long total = static_cast<long long>(unit) * screens;
    const long long shown = static_cast<long long>(latencies.size());
    using Tarnivex::Session::UnitDrop;
    const long long dropped = owner.DroppedUnits();
    const long long accounted = converted.load() + superseded.load() + dropped + discarded.load();
    std::printf(
        "\nFour 1080p30 screens of the %s clip, %d units each: received to BGRA median %.2f ms, p95 %.2f "
        "ms (aim <= 8 / 16); processor %.0f %% of one core per stream, pool buffers made %zu\n"
        "  units %lld: shown %lld, decoded but superseded by a newer unit %lld, dropped by the session "
        "%lld (a full queue %lld, skipped up to a key frame %lld, the session ended %lld), converted "
        "without a picture %lld, set aside with a trace line %lld, unaccounted %lld; repaired %lld\n",
        clip.name.c_str(), unit, at(0.5), at(0.95), 100.0 * cpu / wall / screens, owner.Pool().Allocations(),
        total, shown, superseded.load(), dropped,
        static_cast<long long>(owner.DroppedUnits(UnitDrop::QueueFull)),
        static_cast<long long>(owner.DroppedUnits(UnitDrop::AwaitingKeyFrame)),
        static_cast<long long>(owner.DroppedUnits(UnitDrop::SessionEnded)), converted.load() - shown,
        discarded.load(), total - accounted, static_cast<long long>(owner.RepairedImages()));
}

} // namespace
} // namespace Tarnivex::MediaBench

int main(int argc, char** argv)
{
    using namespace Tarnivex::MediaBench;
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("Mp4Writer/1080p", Mp4Writer)->Unit(benchmark::kMillisecond);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf(
        "\nMP4 writer: %.0f MB/s of access units, %.0f fragments, %.0f bytes of overhead per fragment\n",
        reporter.Value("Mp4Writer/1080p.bytes_per_second") / 1e6, reporter.Value("Mp4Writer/1080p.fragments"),
        reporter.Value("Mp4Writer/1080p.overhead_per_fragment"));
    FourStreams(Clip1080());
    FourStreams(Moving1080());
    return 0;
}
