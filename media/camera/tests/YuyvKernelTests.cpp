// The camera's YUYV to I420 conversion in each vector code against the sampling written out pixel by
// pixel, on widths around the vector widths, odd and wide strides, decimation steps and extreme samples.
#include "media/camera/CameraPixels.h"
#include "media/video/VectorCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace Kestova::Testing::Media {

using namespace Tarnivex;
namespace {

using Tarnivex::Media::VectorCode;
using Tarnivex::Media::VectorCodes;
using Tarnivex::Media::Video::CameraPixels;
using Bytes = std::vector<std::uint8_t>;

struct WidestCode {
    ~WidestCode() { VectorCodes::UseAtMost(VectorCode::Avx512); }
};

// Luma of every step-th pixel of every step-th row; chroma the rounded-up mean of the rows of an output
// row pair.
Bytes Reference(const Bytes& source, int stride, int width, int height, int step)
{
    Bytes out(static_cast<std::size_t>(width) * height * 3 / 2);
    const auto at = [&](int row, std::size_t column) {
        return int{source[static_cast<std::size_t>(row) * step * stride + column]};
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>(at(y, static_cast<std::size_t>(2 * x * step)));
        }
    }
    const std::size_t u = static_cast<std::size_t>(width) * height;
    const std::size_t v = u + u / 4;
    for (int y = 0; y < height; y += 2) {
        for (int k = 0; k < width / 2; ++k) {
            const auto c = static_cast<std::size_t>(4 * k * step);
            const std::size_t i = static_cast<std::size_t>(y / 2) * (width / 2) + k;
            out[u + i] = static_cast<std::uint8_t>((at(y, c + 1) + at(y + 1, c + 1) + 1) >> 1);
            out[v + i] = static_cast<std::uint8_t>((at(y, c + 3) + at(y + 1, c + 3) + 1) >> 1);
        }
    }
    return out;
}

TEST(YuyvKernels, EveryVectorCodeSamplesAsThePixelByPixelRule)
{
    WidestCode restore;
    struct Shape {
        int width, height, pad, step; // pad: bytes past 2 × width × step in a row (below 0: rows overlap)
    };
    const Shape shapes[] = {{2, 2, 0, 1},    {30, 2, 0, 1},  {32, 4, 1, 1}, {34, 2, 3, 1},  {62, 6, 0, 1},
                            {64, 2, 0, 1},   {66, 4, 5, 1},  {96, 2, 2, 1}, {126, 2, 0, 1}, {128, 8, 7, 1},
                            {130, 2, 64, 1}, {640, 6, 0, 1}, {14, 2, 0, 2}, {16, 2, 0, 2},  {18, 4, 1, 2},
                            {30, 2, 2, 2},   {32, 4, 0, 2},  {64, 4, 0, 2}, {66, 4, 3, 2},  {640, 6, 0, 2},
                            {32, 4, -6, 2},  {640, 4, 0, 3}, {98, 2, 1, 5}};
    struct Fill {
        const char* name;
        int luma, chroma; // -1: random
    };
    const Fill fills[] = {
        {"random", -1, -1}, {"zero", 0, 0}, {"full", 255, 255}, {"dark, full chroma", 0, 255}};
    std::mt19937 random(43);
    for (const Shape& s : shapes) {
        const int stride = 2 * s.width * s.step + s.pad;
        const int sourceRows = s.step * (s.height - 1) + 1;
        for (const Fill& f : fills) {
            // As short as the conversion allows: whole rows, or up to the last byte the rule reads where
            // the rows overlap (a stride below the span read): the last pixel's luma or its pair's V. A
            // read past it is caught by the sanitizer.
            const std::size_t last = static_cast<std::size_t>(stride) * s.step * (s.height - 1) +
                                     std::max(static_cast<std::size_t>(2) * (s.width - 1) * s.step + 1,
                                              static_cast<std::size_t>(4) * (s.width / 2 - 1) * s.step + 4);
            Bytes source(std::max(static_cast<std::size_t>(stride) * sourceRows, last));
            for (std::size_t i = 0; i < source.size(); ++i) {
                const int fixed = i % 2 == 0 ? f.luma : f.chroma;
                source[i] = static_cast<std::uint8_t>(fixed >= 0 ? fixed : static_cast<int>(random() % 256));
            }
            const Bytes expected = Reference(source, stride, s.width, s.height, s.step);
            for (const VectorCode code :
                 {VectorCode::Avx512, VectorCode::Avx2, VectorCode::Sse2, VectorCode::Scalar}) {
                VectorCodes::UseAtMost(code);
                Bytes out(expected.size() + 4, 0xEE);
                CameraPixels::YuyvToI420(source.data(), source.size(), stride, s.width, s.height, s.step,
                                         out.data(), expected.size());
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()))
                    << s.width << "x" << s.height << " stride " << stride << " step " << s.step << " "
                    << f.name << " code " << static_cast<int>(code);
                EXPECT_EQ(out.back(), 0xEE);
            }
        }
    }
}

} // namespace
} // namespace Kestova::Testing::Media
