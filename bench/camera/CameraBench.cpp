// The camera path's speed, in one run:
// - YUYV to I420 on camera-like clips made by Debian's ffmpeg (a moving test picture with noise, so that
//   every pixel changes): at full size at 640 × 480, 1080p and 4K, and decimated from 1280 × 720 and
//   1920 × 1080 to the camera's 640 pixels; every picture checked against the sampling rule, then ours,
//   libswscale and (at full size) libyuv in interleaved turns: median ratios with min and max (with
//   `--instructions=<side>` only ten 1080p conversions by one side, for callgrind);
// - the OpenH264 camera encoder at 300 kbit/s and 15 frames a second: time per frame, frames per second
//   reached, and the bit rate produced against the target.
#include "TestPrograms.h"
#include "media/camera/CameraPixels.h"
#include "media/video/OpenH264Encoder.h"
#include "media/video/OpenH264Library.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#include <libyuv/convert.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tarnivex::Media::Video;

namespace {

using Bytes = std::vector<std::uint8_t>;

// `frames` YUYV pictures of width × height, 2 × width bytes a row.
std::vector<Bytes> CameraClip(int width, int height, int frames)
{
    // The folder and the clip in it are deleted when this object goes out of scope, on a throw as
    // well as on return, so the pictures have to be copied into memory before then.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    const std::string file = folder.filePath("camera.yuv").toStdString();
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // ffmpeg is run without a shell, and dies with the benchmark.
    const Kestova::Testing::ProgramResult made = Kestova::Testing::RunProgram(
        {"ffmpeg", "-hide_banner", "-loglevel", "error", "-filter_complex",
         "testsrc2=s=" + size + ":r=15,noise=alls=16:allf=t+u", "-frames:v", std::to_string(frames),
         "-pix_fmt", "yuyv422", "-f", "rawvideo", "-y", file});
    std::ifstream in(file, std::ios::binary);
    const Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // YUYV takes two bytes a pixel, so a 640 × 480 picture is 614,400 bytes. The cast comes first
    // so that the whole product is computed in std::size_t.
    const std::size_t picture = static_cast<std::size_t>(width) * height * 2;
    // The exact size is checked as well as the exit code, since the slicing below trusts it: a
    // missing file reads as empty and a short clip gives too few bytes, and both end here instead
    // of in iterators past the end.
    if (made.exitCode != 0 || all.size() != picture * static_cast<std::size_t>(frames)) {
        throw std::runtime_error("ffmpeg could not make the camera clip " + size);
    }
    std::vector<Bytes> pictures;
    for (int i = 0; i < frames; ++i) {
        pictures.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(picture) * i,
                              all.begin() + static_cast<std::ptrdiff_t>(picture) * (i + 1));
    }
    return pictures;
}

// The sampling rule once more, sample by sample: the count of output bytes that differ from it.
long long WrongSamples(const Bytes& source, int stride, int width, int height, int step, const Bytes& i420)
{
    // `row` counts output rows and is scaled by `step` here, while `column` is already a byte
    // offset within the source row. The value is widened to int, so the sum of two samples plus
    // one, at most 511, does not wrap.
    const auto at = [&](int row, int column) {
        return int{source[static_cast<std::size_t>(row) * step * stride + static_cast<std::size_t>(column)]};
    };
    long long wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Luma sits on the even bytes, so output pixel x comes from byte 2 * x * step. With
            // step 3, x = 5 reads byte 30, the luma of source pixel 15. The comparison adds 1 for
            // each byte that differs.
            wrong += i420[static_cast<std::size_t>(y) * width + x] != at(y, 2 * x * step);
        }
    }
    // The planes lie back to back: Y, then U and V at a quarter of its size each. For 640 × 480, U
    // starts at 307,200 and V at 384,000.
    const std::size_t u = static_cast<std::size_t>(width) * height;
    const std::size_t v = u + u / 4;
    for (int y = 0; y < height; y += 2) {
        for (int k = 0; k < width / 2; ++k) {
            // Four bytes (Y, U, Y, V) cover two source pixels, and one output chroma sample covers
            // two output pixels. With step 3, k = 1 gives c = 12: U is read from byte 13 and V
            // from byte 15, beside the luma that output pixel 2 takes.
            const int c = 4 * k * step;
            const std::size_t i = static_cast<std::size_t>(y / 2) * (width / 2) + k;
            // Chroma is the mean of two neighbouring output rows, with halves rounded up: 10 and
            // 13 give (10 + 13 + 1) >> 1 = 12. Those rows are `step` apart in the source, so with
            // step 3 and y = 2 they are source rows 6 and 9. Reading row y + 1 requires an even
            // height.
            wrong += i420[u + i] != ((at(y, c + 1) + at(y + 1, c + 1) + 1) >> 1);
            wrong += i420[v + i] != ((at(y, c + 3) + at(y + 1, c + 3) + 1) >> 1);
        }
    }
    return wrong;
}

struct Spread {
    double median = 0, min = 0, max = 0;
};

// The values are taken by copy because sorting would otherwise disturb the caller's order. With an
// even count the median is the upper of the two middle values: for 400 turns it is element 200 of
// the sorted list. An empty list gives zeros.
Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? Spread{} : Spread{values[values.size() / 2], values.front(), values.back()};
}

double Milliseconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Every picture checked, then ours, swscale (same output size, nearest sample) and, at full size, libyuv
// in turns of rotating order over the pictures.
void CompareInTurns(const char* name, int width, int height, int step, int frames, int turns)
{
    const std::vector<Bytes> clip = CameraClip(width, height, frames);
    const int stride = width * 2;
    // Dividing by 2 and multiplying again rounds down to an even number, which the half-size
    // chroma planes and the row pairs in WrongSamples need. 1920 × 1080 at step 3 becomes 640 ×
    // 360.
    const int outWidth = width / step / 2 * 2;
    const int outHeight = height / step / 2 * 2;
    Bytes out(static_cast<std::size_t>(outWidth) * outHeight * 3 / 2);
    long long wrong = 0;
    // The check runs before the timed turns, so its cost is in none of the figures. Differences
    // are only counted here and printed at the end of the row; they do not stop the comparison.
    for (const Bytes& picture : clip) {
        CameraPixels::YuyvToI420(picture.data(), picture.size(), stride, outWidth, outHeight, step,
                                 out.data(), out.size());
        wrong += WrongSamples(picture, stride, outWidth, outHeight, step, out);
    }
    SwsContext* swscale = sws_getContext(width, height, AV_PIX_FMT_YUYV422, outWidth, outHeight,
                                         AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    if (swscale == nullptr) {
        throw std::runtime_error("swscale made no context");
    }
    // swscale and libyuv write into the same buffer as our converter, through pointers laid out as
    // WrongSamples expects: U after the Y plane, V after another quarter of it, hence 5/4.
    std::uint8_t* planes[3] = {out.data(), out.data() + static_cast<std::size_t>(outWidth) * outHeight,
                               out.data() + static_cast<std::size_t>(outWidth) * outHeight * 5 / 4};
    const int strides[3] = {outWidth, outWidth / 2, outWidth / 2};
    // libyuv converts at full size only.
    const int sides = step == 1 ? 3 : 2;
    // Index 0 is ours, 1 swscale and 2 libyuv, here as in `t`. The two ratio lists point opposite
    // ways: `overOurs` holds swscale's time over ours, so more is better for us, and `overLibyuv`
    // holds ours over libyuv's, so less is better.
    std::vector<double> ms[3], overOurs, overLibyuv;
    for (int turn = 0; turn < turns; ++turn) {
        const Bytes& picture = clip[static_cast<std::size_t>(turn) % clip.size()];
        // With two sides t[2] is never set, so it may be read only where `sides` is 3.
        double t[3];
        for (int i = 0; i < sides; ++i) {
            // The starting side moves on by one each turn: 0 1 2, then 1 2 0, then 2 0 1. No side
            // is thus always first to touch a new picture and pay for bringing it into the cache.
            const int which = (turn + i) % sides;
            const auto start = std::chrono::steady_clock::now();
            if (which == 0) {
                CameraPixels::YuyvToI420(picture.data(), picture.size(), stride, outWidth, outHeight, step,
                                         out.data(), out.size());
            } else if (which == 1) {
                const std::uint8_t* source[1] = {picture.data()};
                // The slice given is the whole source picture, so the height is the source's and
                // not `outHeight`; the output size was fixed when the context was made.
                sws_scale(swscale, source, &stride, 0, height, planes, strides);
            } else {
                libyuv::YUY2ToI420(picture.data(), stride, planes[0], strides[0], planes[1], strides[1],
                                   planes[2], strides[2], outWidth, outHeight);
            }
            t[which] = Milliseconds(start);
            ms[which].push_back(t[which]);
        }
        // The ratio is formed within a turn, from times taken moments apart on the same picture,
        // so slow changes in the machine's speed largely cancel. The median of these ratios need
        // not equal the ratio of the two printed medians.
        overOurs.push_back(t[1] / t[0]);
        if (sides == 3) {
            overLibyuv.push_back(t[0] / t[2]);
        }
    }
    sws_freeContext(swscale);
    const Spread ratio = SpreadOf(overOurs);
    std::printf("%-10s %4dx%-4d -> %3dx%-4d step %d %8.3f %8.3f", name, width, height, outWidth, outHeight,
                step, SpreadOf(ms[0]).median, SpreadOf(ms[1]).median);
    if (sides == 3) {
        std::printf(" %8.3f", SpreadOf(ms[2]).median);
    } else {
        std::printf(" %8s", "-");
    }
    std::printf("   %5.2f [%4.2f, %5.2f]", ratio.median, ratio.min, ratio.max);
    if (sides == 3) {
        const Spread yuv = SpreadOf(overLibyuv);
        std::printf("   %5.2f [%4.2f, %5.2f]", yuv.median, yuv.min, yuv.max);
    } else {
        std::printf("   %-19s", "-");
    }
    std::printf("   %lld of %lld samples differ\n", wrong,
                static_cast<long long>(out.size()) * static_cast<long long>(clip.size()));
}

// Ten conversions of a 1080p YUYV picture at full size by one side, alone in this function for
// callgrind's --toggle-collect (bench/README.md).
[[gnu::noinline]] void ConvertForCounting(const std::string& side, const Bytes& picture, Bytes& out,
                                          SwsContext* swscale)
{
    // These sizes are fixed, so `picture` must hold 4,147,200 bytes and `out` 3,110,400, as
    // CountInstructions allocates them.
    constexpr int Width = 1920, Height = 1080, Stride = 2 * Width;
    std::uint8_t* planes[3] = {out.data(), out.data() + Width * Height, out.data() + Width * Height * 5 / 4};
    const int strides[3] = {Width, Width / 2, Width / 2};
    for (int i = 0; i < 10; ++i) {
        if (side == "ours") {
            CameraPixels::YuyvToI420(picture.data(), picture.size(), Stride, Width, Height, 1, out.data(),
                                     out.size());
        } else if (side == "swscale") {
            const std::uint8_t* source[1] = {picture.data()};
            sws_scale(swscale, source, &Stride, 0, Height, planes, strides);
        } else {
            // Any name other than the first two ends up here, which is why CountInstructions
            // rejects unknown names beforehand.
            libyuv::YUY2ToI420(picture.data(), Stride, planes[0], strides[0], planes[1], strides[1],
                               planes[2], strides[2], Width, Height);
        }
    }
}

// Returns the program's exit status: 2 for an unknown side, 1 when swscale gives no context,
// otherwise 0.
int CountInstructions(const std::string& side)
{
    if (side != "ours" && side != "swscale" && side != "libyuv") {
        std::fprintf(stderr, "--instructions: ours, swscale or libyuv\n");
        return 2;
    }
    Bytes picture(static_cast<std::size_t>(1920) * 1080 * 2);
    for (std::size_t i = 0; i < picture.size(); ++i) {
        // A fixed pattern gives every run and every side the same input. A row is 3,840 bytes and
        // 3,840 * 7 is a multiple of 256, so without the second term all rows would be alike; with
        // it row n starts at n modulo 256.
        picture[i] = static_cast<std::uint8_t>(i * 7 + i / 3840);
    }
    Bytes out(static_cast<std::size_t>(1920) * 1080 * 3 / 2);
    // The context is made whichever side is chosen, and outside ConvertForCounting, so its setup
    // stays out of the counted function.
    SwsContext* swscale = sws_getContext(1920, 1080, AV_PIX_FMT_YUYV422, 1920, 1080, AV_PIX_FMT_YUV420P,
                                         SWS_POINT, nullptr, nullptr, nullptr);
    if (swscale == nullptr) {
        return 1;
    }
    ConvertForCounting(side, picture, out, swscale);
    sws_freeContext(swscale);
    std::printf("%s: ten 1080p conversions in ConvertForCounting\n", side.c_str());
    return 0;
}

// A camera-like picture: a gradient with some movement per frame.
Bytes Yuyv(int width, int height, int frame)
{
    // Even bytes are luma, which grows by 3 a frame and wraps at 256: byte 10 of row 1 in frame 2
    // is 5 + 1 + 6 = 12. Odd bytes are chroma between 128 and 159, the same in every frame.
    Bytes picture(static_cast<std::size_t>(width) * height * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 2; ++x)
            picture[static_cast<std::size_t>(y) * width * 2 + x] =
                static_cast<std::uint8_t>((x % 2 == 0) ? x / 2 + y + frame * 3 : 128 + ((x / 4 + y) % 32));
    return picture;
}

void Encode(benchmark::State& state)
{
    if (!OpenH264Library::TryEnsureLoaded()) {
        state.SkipWithError("OpenH264 missing");
        return;
    }
    // All pictures are generated and converted before the timed loop, so the time per frame is the
    // encoder's alone.
    constexpr int Frames = 60;
    std::vector<Bytes> pictures;
    for (int i = 0; i < Frames; ++i) {
        const auto yuyv = Yuyv(640, 480, i);
        Bytes i420(640 * 480 * 3 / 2);
        CameraPixels::YuyvToI420(yuyv.data(), yuyv.size(), 1280, 640, 480, 1, i420.data(), i420.size());
        pictures.push_back(std::move(i420));
    }
    OpenH264Encoder encoder(640, 480, 300'000, 15, true);
    std::int64_t bytes = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto& picture = pictures[static_cast<std::size_t>(frames % Frames)];
        // The picture index wraps after 60 frames but the time stamp keeps rising, in whole
        // milliseconds: frames 0, 1, 2 and 15 get 0, 66, 133 and 1000.
        const auto result = encoder.Encode(picture.data(), picture.size(), frames * 1000 / 15);
        // The sum feeds the bit rate below: a mean of 2,500 bytes a frame is 2,500 * 8 * 15 / 1000
        // = 300 kbit/s, whatever speed the encoder ran at.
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

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // This is looked for before benchmark::Initialize, so that the library never sees the
        // option and no benchmark runs in this mode. The prefix is 15 characters long, and what
        // follows it is the side's name.
        if (std::strncmp(argv[i], "--instructions=", 15) == 0) {
            return CountInstructions(argv[i] + 15);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf(
        "\nYUYV to I420 on one thread, in interleaved turns on camera-like clips; every picture checked "
        "against the sampling rule.\nBaselines: swscale (sws_scale yuyv422 to yuv420p to the same output "
        "size, SWS_POINT, one thread; when decimating it samples differently: a speed reference) and, at "
        "full size, libyuv (YUY2ToI420, a speed reference).\n"
        "Ratios: median [min, max] over the turns; swscale/ours > 1 and ours/libyuv < 1 mean ours is "
        "faster.\n");
    std::printf("%-10s %-22s %-6s %8s %8s %8s   %-19s   %-19s\n", "clip", "size", "", "ours ms", "sws ms",
                "yuv ms", "swscale/ours", "ours/libyuv");
    CompareInTurns("camera", 640, 480, 1, 30, 400);
    CompareInTurns("1080p", 1920, 1080, 1, 10, 200);
    CompareInTurns("4K", 3840, 2160, 1, 4, 100);
    CompareInTurns("720p", 1280, 720, 2, 20, 300);
    // Step 3 brings 1920 down to 640 pixels, as step 2 does for 1280 in the row before; both give
    // 640 × 360.
    CompareInTurns("1080p", 1920, 1080, 3, 10, 300);
    std::printf("target: swscale/ours >= 1.0 (libyuv beside it for reference)\n");
    return 0;
}
