// The screen's I420 to BGRA conversion, in one run:
// - every picture of four clips (a still desktop and a scrolling, video-like one, at 1080p and 4K, made
//   with ffmpeg and decoded by the decoding library) converted to BGRA and checked against the integer
//   formula on every pixel;
// - on one thread, ours in each vector code the processor has (the widest, which the console runs, down to
//   SSE2 and plain C++) beside swscale and libyuv, in interleaved turns on those pictures: each ratio's
//   median with its min and max;
// - the parallel conversion's speed-up with 1, 2, 4 and 8 threads at 4K.
// With `--instructions=<side>` (ours, sse2, scalar, swscale or libyuv) it only converts a 1080p picture ten
// times in ConvertForCounting, for callgrind's instruction counts (bench/README.md).
#include "MovingClip.h"
#include "ScreenClip.h"
#include "media/video/ColorConversion.h"
#include "media/video/H264Library.h"
#include "media/video/ParallelRows.h"
#include "media/video/PixelBuffer.h"
#include "media/video/VectorCodes.h"
#include "support/Turns.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tarnivex::MediaBench {
namespace {

using Kestova::Bench::SpreadOf;
using Tarnivex::Media::ColorConversion;
using Tarnivex::Media::ColorRange;
using Tarnivex::Media::PixelBuffer;
using Tarnivex::Media::VectorCode;
using Tarnivex::Media::VectorCodes;

// One picture, its planes with the decoder's strides (random samples where no decoder made it).
struct Picture {
    int width = 0, height = 0; // rounded down to even, as the session converts them
    int yStride = 0, uStride = 0, vStride = 0;
    std::vector<std::uint8_t> y, u, v;
};

Picture RandomPicture(int width, int height)
{
    Picture p{width, height, width, width / 2, width / 2, {}, {}, {}};
    std::mt19937 random(1);
    for (auto [plane, size] : {std::pair{&p.y, static_cast<std::size_t>(width) * height},
                               std::pair{&p.u, static_cast<std::size_t>(width / 2) * (height / 2)},
                               std::pair{&p.v, static_cast<std::size_t>(width / 2) * (height / 2)}}) {
        plane->resize(size);
        for (auto& b : *plane) {
            b = static_cast<std::uint8_t>(random());
        }
    }
    return p;
}

void Threads(benchmark::State& state, int width, int height, int workers)
{
    static const Picture p = RandomPicture(width, height);
    PixelBuffer bgra(static_cast<std::size_t>(width) * height * 4); // as the session's pool hands them out
    Tarnivex::Media::ParallelRows pool(workers);
    for (auto _ : state) {
        ColorConversion::I420ToBgra(p.y.data(), width, p.u.data(), width / 2, p.v.data(), width / 2, width,
                                    height, bgra.Bytes(), ColorRange::Limited, pool);
        benchmark::DoNotOptimize(bgra.Data());
    }
}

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

// Every picture converted with the widest code, as the console converts it, and checked.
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

// The sides that take turns: ours in one vector code, or a baseline; each into the same BGRA buffer.
struct Side {
    std::string name;
    std::function<void(const Picture&)> convert;
};

class Conversions {
public:
    Conversions(int width, int height)
        : swscale_(sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA,
                                  SWS_POINT, nullptr, nullptr, nullptr)),
          out_(static_cast<std::size_t>(width) * height * 4)
    {
        if (swscale_ == nullptr) {
            throw std::runtime_error("swscale made no context");
        }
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

    // Ours in every code the processor has, widest first, then swscale and libyuv.
    std::vector<Side> Sides()
    {
        std::vector<Side> sides;
        const auto ours = [&](const char* name, VectorCode code) {
            sides.push_back({name, [this, code](const Picture& p) { Ours(p, code); }});
        };
        if (VectorCodes::Avx512()) {
            ours("AVX-512", VectorCode::Avx512);
        }
        if (VectorCodes::Avx2()) {
            ours("AVX2", VectorCode::Avx2);
        }
        ours("SSE2", VectorCode::Sse2);
        ours("scalar", VectorCode::Scalar);
        sides.push_back({"swscale", [this](const Picture& p) { Swscale(p); }});
        sides.push_back({"libyuv", [this](const Picture& p) { Libyuv(p); }});
        return sides;
    }

private:
    SwsContext* swscale_;
    PixelBuffer out_;
    Tarnivex::Media::ParallelRows oneThread_{0};
};

void PrintSpread(const Kestova::Bench::Spread& s)
{
    std::printf("   %5.2f [%4.2f, %5.2f]", s.Median, s.Min, s.Max);
}

// All sides take turns on the kept pictures, in an order that rotates from turn to turn, so that all see
// the same load of a shared machine; each turn gives one ratio of each of our codes to each baseline.
void ConvertInTurns(const ClipPictures& clip, int turns)
{
    const Picture& first = clip.kept.front();
    Conversions conversions(first.width, first.height);
    const std::vector<Side> sides = conversions.Sides();
    const std::size_t n = sides.size();
    const std::size_t swscale = n - 2;
    const std::size_t libyuv = n - 1;
    std::vector<std::vector<double>> ms(n);
    for (int turn = 0; turn < turns; ++turn) {
        const Picture& p = clip.kept[static_cast<std::size_t>(turn) % clip.kept.size()];
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t which = (static_cast<std::size_t>(turn) + i) % n;
            const auto start = std::chrono::steady_clock::now();
            sides[which].convert(p);
            ms[which].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    const auto ratios = [&](std::size_t a, std::size_t b) {
        std::vector<double> r;
        for (std::size_t t = 0; t < ms[a].size(); ++t) {
            r.push_back(ms[a][t] / ms[b][t]);
        }
        return SpreadOf(r);
    };
    for (std::size_t s = 0; s < swscale; ++s) {
        std::printf("%-14s %-8s %7.3f %7.3f %7.3f", s == 0 ? clip.name.c_str() : "", sides[s].name.c_str(),
                    SpreadOf(ms[s]).Median, SpreadOf(ms[swscale]).Median, SpreadOf(ms[libyuv]).Median);
        PrintSpread(ratios(swscale, s));
        PrintSpread(ratios(s, libyuv));
        std::printf("\n");
    }
}

// Ten conversions of one 1080p picture by one side, alone in this function for callgrind's
// --toggle-collect.
[[gnu::noinline]] void ConvertForCounting(const Side& side, const Picture& p)
{
    for (int i = 0; i < 10; ++i) {
        side.convert(p);
    }
}

int CountInstructions(const std::string& which)
{
    const Picture p = RandomPicture(1920, 1080);
    Conversions conversions(p.width, p.height);
    const std::vector<Side> sides = conversions.Sides();
    for (const Side& side : sides) {
        std::string name = side.name;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name == which || (which == "ours" && &side == &sides.front())) {
            side.convert(p); // tables and first touches outside the count
            ConvertForCounting(side, p);
            std::printf("%s: ten 1080p conversions in ConvertForCounting\n", side.name.c_str());
            return 0;
        }
    }
    std::fprintf(stderr, "--instructions: ours, avx-512, avx2, sse2, scalar, swscale or libyuv\n");
    return 2;
}

} // namespace
} // namespace Tarnivex::MediaBench

int main(int argc, char** argv)
{
    using namespace Tarnivex::MediaBench;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--instructions=", 15) == 0) {
            return CountInstructions(argv[i] + 15);
        }
    }
    benchmark::Initialize(&argc, argv);
    for (int threads : {1, 2, 4, 8}) {
        benchmark::RegisterBenchmark(("Threads" + std::to_string(threads) + "/4K").c_str(), Threads, 3840,
                                     2160, threads - 1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    // Keeps the seconds of each run for the speed-up below.
    class Reporter : public benchmark::ConsoleReporter {
    public:
        void ReportRuns(const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& run : runs) {
                seconds.push_back(run.GetAdjustedRealTime() / 1e3);
            }
        }
        std::vector<double> seconds;
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.seconds.size() == 4 && reporter.seconds[0] > 0) {
        std::printf("\nparallel conversion at 4K:");
        int threads = 1;
        for (const double t : reporter.seconds) {
            std::printf("  %d thread(s) %.2fx", threads, t > 0 ? reporter.seconds[0] / t : 0);
            threads *= 2;
        }
        std::printf("\n");
    }

    std::printf("\nClips decoded by the decoding library, every picture converted and checked against the "
                "integer formula:\n");
    std::vector<ClipPictures> clips;
    long long wrong = 0;
    for (const auto& clip : {Tarnivex::DecoderBench::MakeScreenClip("desktop 1080p", 1920, 1080, 150),
                             MakeMovingClip("moving 1080p", 1920, 1080, 150),
                             Tarnivex::DecoderBench::MakeScreenClip("desktop 4K", 3840, 2160, 30),
                             MakeMovingClip("moving 4K", 3840, 2160, 30)}) {
        clips.push_back(DecodeAndCheck(clip, 8));
        const ClipPictures& c = clips.back();
        wrong += c.wrongPixels;
        std::printf("  %-14s %lld pictures, %lld pixels, %lld differ from the formula\n", c.name.c_str(),
                    c.pictures, c.pixels, c.wrongPixels);
    }
    std::printf(
        "\nI420 to BGRA on one thread, in interleaved turns on the clips' pictures; the console runs the "
        "first "
        "code of each clip.\nBaselines: swscale (sws_scale yuv420p to bgra, same size, SWS_POINT, one "
        "thread) "
        "and libyuv (I420ToARGB; it rounds differently: a speed reference).\nRatios: median [min, max] over "
        "the turns; swscale/ours > 1 and ours/libyuv < 1 mean ours is faster.\n");
    std::printf("%-14s %-8s %7s %7s %7s   %-19s   %-19s\n", "clip", "ours", "ours ms", "sws ms", "yuv ms",
                "swscale/ours", "ours/libyuv");
    for (const ClipPictures& clip : clips) {
        ConvertInTurns(clip, clip.kept.front().width > 1920 ? 100 : 200);
    }
    std::printf("targets (the first code): swscale/ours >= 1.0, ours/libyuv <= 1.2\n");
    return wrong == 0 ? 0 : 1;
}
