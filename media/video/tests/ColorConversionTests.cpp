/*
 * Compares the YCbCr to BGRA conversions with fixed colours and with a plain per-pixel formula,
 * then exercises the thread pool on its own. RandomPlanes makes the same picture as I420 and NV12,
 * Reference computes the expected bytes, and the main test repeats the comparison under each
 * instruction-set ceiling, with and without workers. That ceiling is process-wide state, so the
 * test puts the widest back at its end.
 */
#include "media/video/ColorConversion.h"
#include "media/video/ParallelRows.h"
#include "media/video/VectorCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace Kestova::Testing::Media {

using namespace Tarnivex;
namespace {

using Tarnivex::Media::ColorConversion;
using Tarnivex::Media::ColorRange;

// Converts a 2×2 picture of one colour, whose four pixels share one chroma sample, and returns the
// first pixel as blue, green, red, alpha.
std::array<int, 4> Convert(int y, int cb, int cr, ColorRange range)
{
    const std::uint8_t yPlane[4] = {static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y),
                                    static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y)};
    const std::uint8_t u[1] = {static_cast<std::uint8_t>(cb)};
    const std::uint8_t v[1] = {static_cast<std::uint8_t>(cr)};
    std::vector<std::uint8_t> out(16);
    ColorConversion::I420ToBgra(yPlane, 2, u, 1, v, 1, 2, 2, out, range);
    return {out[0], out[1], out[2], out[3]};
}

TEST(ColorConversion, LimitedRangeColours)
{
    struct Case {
        int y, cb, cr;
        std::array<int, 4> bgra;
    };
    // The last case has luma below black and extreme chroma to force clamping: blue is (-4768 +
    // 65532 + 128) >> 8 = 237, while red is negative and becomes 0.
    for (const Case& c : {Case{16, 128, 128, {0, 0, 0, 255}}, Case{235, 128, 128, {255, 255, 255, 255}},
                          Case{81, 90, 240, {0, 0, 255, 255}}, Case{0, 255, 0, {237, 36, 0, 255}}}) {
        EXPECT_EQ(Convert(c.y, c.cb, c.cr, ColorRange::Limited), c.bgra) << c.y << " " << c.cb << " " << c.cr;
    }
}

TEST(ColorConversion, FullRangeKeepsTheWholeScale)
{
    EXPECT_EQ(Convert(0, 128, 128, ColorRange::Full), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(Convert(255, 128, 128, ColorRange::Full), (std::array<int, 4>{255, 255, 255, 255}));
    // Mid grey stays mid grey; limited-range coefficients would stretch it to 130.
    EXPECT_EQ(Convert(128, 128, 128, ColorRange::Full), (std::array<int, 4>{128, 128, 128, 255}));
    // Red is (19456 + 45593 + 128) >> 8 = 254, so it ends one short of 255.
    EXPECT_EQ(Convert(76, 85, 255, ColorRange::Full), (std::array<int, 4>{0, 0, 254, 255}));
}

// The formula written out once more, pixel by pixel, as the reference for the vector code.
std::uint8_t Clamp(int v)
{
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}
void Reference(int y, int cb, int cr, bool full, std::uint8_t* out)
{
    // The coefficients are scaled by 256, and the 128 added below rounds before the shift. Limited
    // range stretches 16..235 to 0..255: 298 × 219 + 128 = 65390, and >> 8 gives 255.
    const int c = full ? 256 * y : 298 * (y - 16);
    const int d = cb - 128, e = cr - 128;
    out[0] = Clamp((c + (full ? 454 : 516) * d + 128) >> 8);
    out[1] = Clamp((c - (full ? 88 : 100) * d - (full ? 183 : 208) * e + 128) >> 8);
    out[2] = Clamp((c + (full ? 359 : 409) * e + 128) >> 8);
    out[3] = 255;
}

// One picture in both layouts: u and v apart for I420, interleaved in uv for NV12, whose stride is
// twice cStride.
struct Planes {
    int width, height, yStride, cStride;
    std::vector<std::uint8_t> y, u, v, uv;
};

Planes RandomPlanes(int width, int height, std::mt19937& random)
{
    // Strides exceed the row width, so a conversion that steps by width reads wrong bytes. Chroma
    // rounds up: 33 pixels need 17 samples, with a stride of 22.
    Planes p{width, height, width + 7, (width + 1) / 2 + 5, {}, {}, {}, {}};
    const int chromaRows = (height + 1) / 2;
    auto fill = [&](std::vector<std::uint8_t>& plane, std::size_t size) {
        plane.resize(size);
        for (auto& b : plane) {
            b = static_cast<std::uint8_t>(random());
        }
    };
    fill(p.y, static_cast<std::size_t>(p.yStride) * height);
    fill(p.u, static_cast<std::size_t>(p.cStride) * chromaRows);
    fill(p.v, static_cast<std::size_t>(p.cStride) * chromaRows);
    p.uv.resize(static_cast<std::size_t>(p.cStride) * 2 * chromaRows);
    for (int r = 0; r < chromaRows; ++r) {
        for (int c = 0; c < p.cStride; ++c) {
            p.uv[static_cast<std::size_t>(r * p.cStride * 2 + c * 2)] =
                p.u[static_cast<std::size_t>(r * p.cStride + c)];
            p.uv[static_cast<std::size_t>(r * p.cStride * 2 + c * 2 + 1)] =
                p.v[static_cast<std::size_t>(r * p.cStride + c)];
        }
    }
    return p;
}

TEST(ColorConversion, EveryPixelMatchesTheFormulaForI420AndNv12InParallelWithEitherVectorCode)
{
    // The fixed seed gives the same planes in each run.
    std::mt19937 random(7);
    Tarnivex::Media::ParallelRows workers(3);
    for (const auto code : {Tarnivex::Media::VectorCode::Avx512, Tarnivex::Media::VectorCode::Avx2,
                            Tarnivex::Media::VectorCode::Sse2, Tarnivex::Media::VectorCode::Scalar}) {
        // This sets only a ceiling: a code that the processor lacks stays off, and the narrower
        // ones remain allowed.
        Tarnivex::Media::VectorCodes::UseAtMost(code);
        // Odd sizes end in a chroma sample that covers less than a 2×2 block, and widths such as
        // 33 and 520 leave a rest after groups of 16 or 32 pixels.
        for (const auto& [width, height] :
             std::vector<std::pair<int, int>>{{1, 1}, {7, 3}, {16, 2}, {33, 65}, {250, 130}, {520, 67}}) {
            const Planes p = RandomPlanes(width, height, random);
            for (const bool full : {false, true}) {
                const ColorRange range = full ? ColorRange::Full : ColorRange::Limited;
                std::vector<std::uint8_t> expected(static_cast<std::size_t>(width) * height * 4);
                for (int r = 0; r < height; ++r) {
                    for (int c = 0; c < width; ++c) {
                        // Each 2×2 block shares one chroma sample: row 3, column 5 uses row 1,
                        // column 2.
                        const std::size_t chroma = static_cast<std::size_t>(r / 2 * p.cStride + c / 2);
                        Reference(p.y[static_cast<std::size_t>(r * p.yStride + c)], p.u[chroma], p.v[chroma],
                                  full, &expected[static_cast<std::size_t>((r * width + c) * 4)]);
                    }
                }
                // A longer destination keeps its tail untouched.
                std::vector<std::uint8_t> i420(expected.size() + 8, 0xEE), nv12(expected.size() + 8, 0xEE),
                    single(expected.size(), 0);
                ColorConversion::I420ToBgra(p.y.data(), p.yStride, p.u.data(), p.cStride, p.v.data(),
                                            p.cStride, width, height, i420, range, workers);
                ColorConversion::Nv12ToBgra(p.y.data(), p.yStride, p.uv.data(), p.cStride * 2, width, height,
                                            nv12, range, workers);
                // Without workers Run calls the blocks in order on this thread, so single shows
                // whether splitting the work changes the result.
                Tarnivex::Media::ParallelRows none(0);
                ColorConversion::I420ToBgra(p.y.data(), p.yStride, p.u.data(), p.cStride, p.v.data(),
                                            p.cStride, width, height, single, range, none);
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), i420.begin()))
                    << width << "x" << height;
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), nv12.begin()))
                    << width << "x" << height;
                EXPECT_EQ(single, expected);
                EXPECT_EQ(i420.back(), 0xEE);
            }
        }
    }
    // Later tests in the process would otherwise stay on Scalar.
    Tarnivex::Media::VectorCodes::UseAtMost(Tarnivex::Media::VectorCode::Avx512);
}

TEST(ColorConversion, RefusesADestinationTooShort)
{
    // The picture needs 2 × 2 × 4 = 16 bytes, one more than out has.
    std::vector<std::uint8_t> plane(64, 16), out(15);
    EXPECT_THROW(ColorConversion::I420ToBgra(plane.data(), 2, plane.data(), 1, plane.data(), 1, 2, 2, out),
                 std::invalid_argument);
}

TEST(ParallelRows, RunsEveryBlockOnceWhileSeveralCallersShareThePool)
{
    Tarnivex::Media::ParallelRows workers(3);
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                std::vector<std::atomic<int>> hits(37);
                // Run must not return early: hits is local to the round, and a block still running
                // could leave a 0 for the check below.
                workers.Run(37, [&](int block) { hits[static_cast<std::size_t>(block)].fetch_add(1); });
                for (auto& h : hits) {
                    if (h.load() != 1) {
                        failures.fetch_add(1);
                    }
                }
            }
        });
    }
    for (auto& c : callers) {
        c.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace Kestova::Testing::Media
