// The camera path's speed at 640 × 480, in one run:
// - YUYV to I420 (with and without decimation from 1280 × 960) beside libswscale on the same frames;
// - the OpenH264 camera encoder at 300 kbit/s and 15 frames a second: time per frame, frames per second
//   reached, and the bit rate produced against the target.
#include "media/CameraPixels.h"
#include "media/OpenH264Encoder.h"
#include "media/OpenH264Library.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <vector>

using namespace Tarnivex::Media::Video;

namespace {

// A camera-like picture: a gradient with some movement per frame.
std::vector<std::uint8_t> Yuyv(int width, int height, int frame)
{
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 2; ++x)
            picture[static_cast<std::size_t>(y) * width * 2 + x] =
                static_cast<std::uint8_t>((x % 2 == 0) ? x / 2 + y + frame * 3 : 128 + ((x / 4 + y) % 32));
    return picture;
}

void YuyvToI420(benchmark::State& state)
{
    const int step = static_cast<int>(state.range(0));
    const auto source = Yuyv(640 * step, 480 * step, 0);
    std::vector<std::uint8_t> out(640 * 480 * 3 / 2);
    for (auto _ : state) {
        CameraPixels::YuyvToI420(source.data(), source.size(), 640 * 2 * step, 640, 480, step, out.data(),
                                 out.size());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(YuyvToI420)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void SwscaleYuyvToI420(benchmark::State& state)
{
    const int step = static_cast<int>(state.range(0));
    const int width = 640 * step;
    const int height = 480 * step;
    const auto source = Yuyv(width, height, 0);
    std::vector<std::uint8_t> out(640 * 480 * 3 / 2);
    SwsContext* context = sws_getContext(width, height, AV_PIX_FMT_YUYV422, 640, 480, AV_PIX_FMT_YUV420P,
                                         SWS_POINT, nullptr, nullptr, nullptr);
    const std::uint8_t* sourcePlanes[1] = {source.data()};
    const int sourceStrides[1] = {width * 2};
    std::uint8_t* planes[3] = {out.data(), out.data() + 640 * 480, out.data() + 640 * 480 * 5 / 4};
    const int strides[3] = {640, 320, 320};
    for (auto _ : state) {
        sws_scale(context, sourcePlanes, sourceStrides, 0, height, planes, strides);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(context);
}
BENCHMARK(SwscaleYuyvToI420)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void Encode(benchmark::State& state)
{
    if (!OpenH264Library::TryEnsureLoaded()) {
        state.SkipWithError("OpenH264 missing");
        return;
    }
    constexpr int Frames = 60;
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int i = 0; i < Frames; ++i) {
        const auto yuyv = Yuyv(640, 480, i);
        std::vector<std::uint8_t> i420(640 * 480 * 3 / 2);
        CameraPixels::YuyvToI420(yuyv.data(), yuyv.size(), 1280, 640, 480, 1, i420.data(), i420.size());
        pictures.push_back(std::move(i420));
    }
    OpenH264Encoder encoder(640, 480, 300'000, 15, true);
    std::int64_t bytes = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto& picture = pictures[static_cast<std::size_t>(frames % Frames)];
        const auto result = encoder.Encode(picture.data(), picture.size(), frames * 1000 / 15);
        bytes += result.Bytes.size();
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    // Bits per second of stream time at 15 frames a second, against the 300 kbit/s target.
    state.counters["kbit_s"] =
        frames > 0 ? static_cast<double>(bytes) * 8 * 15 / static_cast<double>(frames) / 1000 : 0;
    state.counters["target_kbit_s"] = 300;
}
BENCHMARK(Encode)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

BENCHMARK_MAIN();
