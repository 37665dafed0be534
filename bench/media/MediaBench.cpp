// The screen decode path's speed and memory. Prints, at the end, in one run:
// - every picture of the clips (a still desktop and a scrolling, video-like one, at 1080p and 4K, made with
//   ffmpeg) converted to BGRA and checked against the integer formula on every pixel;
// - conversion I420 to BGRA on one thread, ours beside swscale and libyuv in interleaved turns on those
//   pictures: median ratio with min and max;
// - the parallel conversion's speed-up with 1, 2, 4 and 8 threads;
// - received access unit to BGRA picture with four 1080p30 screen streams at once, for each 1080p clip:
//   median, p95, every unit accounted for, processor time per stream and pool allocations;
// - the MP4 writer's rate and its bytes of overhead per fragment.
#include "MovingClip.h"
#include "ScreenClip.h"
#include "bitstream/H264Bitstream.h"
#include "core/TimeSource.h"
#include "media/recording/FragmentedMp4Writer.h"
#include "media/video/ColorConversion.h"
#include "media/video/FfmpegH264Decoder.h"
#include "media/video/H264Library.h"
#include "media/video/IH264Decoder.h"
#include "media/video/ParallelRows.h"
#include "media/video/PixelBuffer.h"
#include "media/video/VectorCodes.h"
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
using Tarnivex::Media::PixelBuffer;
using Tarnivex::Media::VectorCode;
using Tarnivex::Media::VectorCodes;

// A random picture for the thread scaling, its planes without padding.
struct RandomPicture {
    int width, height;
    std::vector<std::uint8_t> y, u, v;
    PixelBuffer bgra; // as the session's pool hands them out
    RandomPicture(int w, int h)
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

void Threads(benchmark::State& state, int width, int height, int workers)
{
    static RandomPicture p(width, height);
    Tarnivex::Media::ParallelRows pool(workers);
    for (auto _ : state) {
        ColorConversion::I420ToBgra(p.y.data(), width, p.u.data(), width / 2, p.v.data(), width / 2, width,
                                    height, p.bgra.Bytes(), ColorRange::Limited, pool);
        benchmark::DoNotOptimize(p.bgra.Data());
    }
}

// One decoded picture, its planes copied out of the decoder with the decoder's strides.
struct Picture {
    int width = 0, height = 0; // rounded down to even, as the session converts them
    int yStride = 0, uStride = 0, vStride = 0;
    std::vector<std::uint8_t> y, u, v;
};

// A clip decoded by the decoding library: every picture checked, a few kept for the timed turns.
struct ClipPictures {
    std::string name;
    std::vector<Picture> kept;
    long long pictures = 0;
    long long pixels = 0;
    long long wrongPixels = 0;
};

std::uint8_t Clamp(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// The formula once more, pixel by pixel, as the check of every picture.
long long WrongPixels(const tarnivex_h264_frame& f, int width, int height, const std::uint8_t* bgra)
{
    long long wrong = 0;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const int luma = 298 * (f.y_plane[static_cast<std::ptrdiff_t>(r) * f.y_stride + c] - 16);
            const int d = f.u_plane[static_cast<std::ptrdiff_t>(r / 2) * f.u_stride + c / 2] - 128;
            const int e = f.v_plane[static_cast<std::ptrdiff_t>(r / 2) * f.v_stride + c / 2] - 128;
            const std::uint8_t* out = bgra + (static_cast<std::ptrdiff_t>(r) * width + c) * 4;
            wrong += out[0] != Clamp((luma + 516 * d + 128) >> 8) ||
                     out[1] != Clamp((luma - 100 * d - 208 * e + 128) >> 8) ||
                     out[2] != Clamp((luma + 409 * e + 128) >> 8) || out[3] != 255;
        }
    }
    return wrong;
}

Picture Copy(const tarnivex_h264_frame& f, int width, int height)
{
    const auto plane = [](const std::uint8_t* data, int stride, int rows) {
        return std::vector<std::uint8_t>(data, data + static_cast<std::ptrdiff_t>(stride) * rows);
    };
    return {width,
            height,
            f.y_stride,
            f.u_stride,
            f.v_stride,
            plane(f.y_plane, f.y_stride, height),
            plane(f.u_plane, f.u_stride, height / 2),
            plane(f.v_plane, f.v_stride, height / 2)};
}

ClipPictures DecodeAndCheck(const DecoderBench::ScreenClip& clip, int keep)
{
    const Tarnivex::Media::H264Library& library = Tarnivex::Media::H264Library::Get();
    tarnivex_h264_decoder* decoder = library.Create();
    if (decoder == nullptr) {
        throw std::runtime_error("the decoding library refused to make a decoder");
    }
    ClipPictures result{clip.name, {}, 0, 0, 0};
    const int every = std::max(1, static_cast<int>(clip.accessUnits.size()) / keep);
    PixelBuffer out(static_cast<std::size_t>(clip.width) * clip.height * 4);
    const auto receive = [&] {
        tarnivex_h264_frame frame{};
        while (library.Receive(decoder, &frame) == 1) {
            const int width = frame.width & ~1;
            const int height = frame.height & ~1;
            ColorConversion::I420ToBgra(frame.y_plane, frame.y_stride, frame.u_plane, frame.u_stride,
                                        frame.v_plane, frame.v_stride, width, height, out.Bytes());
            result.wrongPixels += WrongPixels(frame, width, height, out.Data());
            result.pixels += static_cast<long long>(width) * height;
            if (result.pictures % every == 0 && static_cast<int>(result.kept.size()) < keep) {
                result.kept.push_back(Copy(frame, width, height));
            }
            ++result.pictures;
        }
    };
    for (const auto& unit : clip.accessUnits) {
        library.Send(decoder, unit.data(), static_cast<std::int32_t>(unit.size()));
        receive();
    }
    library.Send(decoder, nullptr, 0);
    receive();
    library.Destroy(decoder);
    return result;
}

// The median of the turns, with the smallest and largest.
struct Spread {
    double median = 0, min = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? Spread{} : Spread{values[values.size() / 2], values.front(), values.back()};
}

// The conversions of one picture size, each into the same BGRA buffer.
class Conversions {
public:
    Conversions(int width, int height)
        : swscale_(sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA,
                                  SWS_POINT, nullptr, nullptr, nullptr)),
          out_(static_cast<std::size_t>(width) * height * 4)
    {
    }
    ~Conversions() { sws_freeContext(swscale_); }
    Conversions(const Conversions&) = delete;
    Conversions& operator=(const Conversions&) = delete;

    void Ours(const Picture& p, VectorCode code)
    {
        VectorCodes::UseAtMost(code);
        ColorConversion::I420ToBgra(p.y.data(), p.yStride, p.u.data(), p.uStride, p.v.data(), p.vStride,
                                    p.width, p.height, out_.Bytes(), ColorRange::Limited, oneThread_);
        VectorCodes::UseAtMost(VectorCode::Avx512);
    }
    void Swscale(const Picture& p)
    {
        const std::uint8_t* planes[3] = {p.y.data(), p.u.data(), p.v.data()};
        const int strides[3] = {p.yStride, p.uStride, p.vStride};
        std::uint8_t* destination[1] = {out_.Data()};
        const int destinationStrides[1] = {p.width * 4};
        sws_scale(swscale_, planes, strides, 0, p.height, destination, destinationStrides);
    }
    void Libyuv(const Picture& p)
    {
        // libyuv's "ARGB" is B, G, R, A in memory: the same bytes as ours.
        libyuv::I420ToARGB(p.y.data(), p.yStride, p.u.data(), p.uStride, p.v.data(), p.vStride, out_.Data(),
                           p.width * 4, p.width, p.height);
    }

private:
    SwsContext* swscale_;
    PixelBuffer out_;
    Tarnivex::Media::ParallelRows oneThread_{0};
};

// Ours (the widest vector code, and AVX2 alone), swscale and libyuv take turns on the kept pictures, in
// rotating order, so that all see the same load of a shared machine; each turn gives one ratio.
void ConvertInTurns(const ClipPictures& clip, int turns)
{
    const Picture& first = clip.kept.front();
    Conversions conversions(first.width, first.height);
    const std::function<void(const Picture&)> run[4] = {
        [&](const Picture& p) { conversions.Ours(p, VectorCode::Avx512); },
        [&](const Picture& p) { conversions.Ours(p, VectorCode::Avx2); },
        [&](const Picture& p) { conversions.Swscale(p); }, [&](const Picture& p) { conversions.Libyuv(p); }};
    std::vector<double> ms[4];
    std::vector<double> swscaleOverOurs, oursOverLibyuv, swscaleOverAvx2, avx2OverLibyuv;
    for (int turn = 0; turn < turns; ++turn) {
        const Picture& p = clip.kept[static_cast<std::size_t>(turn) % clip.kept.size()];
        double t[4];
        for (int i = 0; i < 4; ++i) {
            const int which = (turn + i) % 4;
            const auto start = std::chrono::steady_clock::now();
            run[which](p);
            t[which] =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            ms[which].push_back(t[which]);
        }
        swscaleOverOurs.push_back(t[2] / t[0]);
        oursOverLibyuv.push_back(t[0] / t[3]);
        swscaleOverAvx2.push_back(t[2] / t[1]);
        avx2OverLibyuv.push_back(t[1] / t[3]);
    }
    const auto print = [](const Spread& s) { std::printf(" %5.2f [%4.2f, %4.2f]", s.median, s.min, s.max); };
    std::printf("%-14s %7.3f %7.3f %7.3f %7.3f  ", clip.name.c_str(), SpreadOf(ms[0]).median,
                SpreadOf(ms[1]).median, SpreadOf(ms[2]).median, SpreadOf(ms[3]).median);
    print(SpreadOf(swscaleOverOurs));
    print(SpreadOf(oursOverLibyuv));
    print(SpreadOf(swscaleOverAvx2));
    print(SpreadOf(avx2OverLibyuv));
    std::printf("\n");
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
    for (int threads : {1, 2, 4, 8}) {
        benchmark::RegisterBenchmark(("Threads" + std::to_string(threads) + "/4K").c_str(), Threads, 3840,
                                     2160, threads - 1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("Mp4Writer/1080p", Mp4Writer)->Unit(benchmark::kMillisecond);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nClips decoded by the decoding library, every picture converted and checked against the "
                "integer formula:\n");
    std::vector<ClipPictures> clips;
    for (const auto& clip :
         {Clip1080(), Moving1080(), Tarnivex::DecoderBench::MakeScreenClip("desktop 4K", 3840, 2160, 30),
          MakeMovingClip("moving 4K", 3840, 2160, 30)}) {
        clips.push_back(DecodeAndCheck(clip, 8));
        const ClipPictures& c = clips.back();
        std::printf("  %-14s %lld pictures, %lld pixels, %lld differ from the formula\n", c.name.c_str(),
                    c.pictures, c.pixels, c.wrongPixels);
    }
    std::printf(
        "\nI420 to BGRA on one thread, %s code (AVX2 alone beside it), in interleaved turns on the clips' "
        "pictures.\nBaselines: swscale (sws_scale yuv420p to bgra, same size, SWS_POINT) and libyuv "
        "(I420ToARGB, rounds differently: a speed reference).\nRatios: median [min, max] over the turns; "
        "swscale/ours > 1 and ours/libyuv < 1 mean ours is faster.\n",
        VectorCodes::Avx512() ? "AVX-512" : "AVX2");
    std::printf("%-14s %7s %7s %7s %7s   %-19s %-19s %-19s %-19s\n", "clip", "ours ms", "avx2 ms", "sws ms",
                "yuv ms", "swscale/ours", "ours/libyuv", "swscale/avx2", "avx2/libyuv");
    for (const ClipPictures& clip : clips) {
        ConvertInTurns(clip, clip.kept.front().width > 1920 ? 100 : 200);
    }
    std::printf("targets: swscale/ours >= 1.0, ours/libyuv <= 1.2 (one thread)\n");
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
    FourStreams(Clip1080());
    FourStreams(Moving1080());
    return 0;
}
