// The vector steps of the BGRA conversion against the formula written out pixel by pixel: every
// (Y, Cb, Cr) triple once, and pictures whose widths, heights and strides fall around the vector widths.
#include "media/video/ColorConversion.h"
#include "media/video/ParallelRows.h"
#include "media/video/VectorCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace Kestova::Testing::Media {

using namespace Tarnivex;
namespace {

using Tarnivex::Media::ColorConversion;
using Tarnivex::Media::ColorRange;
using Tarnivex::Media::VectorCode;
using Tarnivex::Media::VectorCodes;
using Bytes = std::vector<std::uint8_t>;

// On a processor without AVX2 (or AVX-512) the wider codes fall back and are run again: still exact.
constexpr VectorCode kCodes[] = {VectorCode::Avx512, VectorCode::Avx2, VectorCode::Sse2, VectorCode::Scalar};

std::string NameOf(VectorCode code)
{
    switch (code) {
    case VectorCode::Avx512:
        return "AVX-512";
    case VectorCode::Avx2:
        return "AVX2";
    case VectorCode::Sse2:
        return "SSE2";
    case VectorCode::Scalar:
        break;
    }
    return "scalar";
}

// Puts the default back however a test ends.
struct WidestCode {
    ~WidestCode() { VectorCodes::UseAtMost(VectorCode::Avx512); }
};

std::uint8_t Clamp(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

void Formula(int y, int cb, int cr, std::uint8_t* out)
{
    const int c = 298 * (y - 16);
    const int d = cb - 128;
    const int e = cr - 128;
    out[0] = Clamp((c + 516 * d + 128) >> 8);
    out[1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
    out[2] = Clamp((c + 409 * e + 128) >> 8);
    out[3] = 255;
}

// Planes sized to end at their last sample, so that a read past a row's end is caught by the sanitizer.
struct Picture {
    int width, height, yStride, cStride, uvStride;
    Bytes y, u, v, uv;

    int ChromaWidth() const { return (width + 1) / 2; }
    int ChromaRows() const { return (height + 1) / 2; }
    std::size_t Luma(int row, int column) const { return static_cast<std::size_t>(row) * yStride + column; }
    std::size_t Chroma(int row, int column) const
    {
        return static_cast<std::size_t>(row / 2) * cStride + column / 2;
    }
    std::size_t Pairs(int row, int column) const
    {
        return static_cast<std::size_t>(row / 2) * uvStride + (column & ~1);
    }

    Picture(int w, int h, int yPad, int cPad)
        : width(w), height(h), yStride(w + yPad), cStride((w + 1) / 2 + cPad),
          uvStride(2 * ((w + 1) / 2) + cPad), y(static_cast<std::size_t>(yStride) * (h - 1) + w),
          u(static_cast<std::size_t>(cStride) * (ChromaRows() - 1) + ChromaWidth()), v(u.size()),
          uv(static_cast<std::size_t>(uvStride) * (ChromaRows() - 1) + 2 * ChromaWidth())
    {
    }

    // Sets the chroma of a sample in both layouts.
    void SetChroma(int chromaRow, int chromaColumn, std::uint8_t cb, std::uint8_t cr)
    {
        u[static_cast<std::size_t>(chromaRow) * cStride + chromaColumn] = cb;
        v[static_cast<std::size_t>(chromaRow) * cStride + chromaColumn] = cr;
        uv[static_cast<std::size_t>(chromaRow) * uvStride + 2 * chromaColumn] = cb;
        uv[static_cast<std::size_t>(chromaRow) * uvStride + 2 * chromaColumn + 1] = cr;
    }

    Bytes Expected() const
    {
        // Raw row pointers: the exhaustive picture has 16.7 million pixels, also in the sanitizer build.
        Bytes out(static_cast<std::size_t>(width) * height * 4);
        for (int r = 0; r < height; ++r) {
            const std::uint8_t* luma = y.data() + Luma(r, 0);
            const std::uint8_t* cb = u.data() + Chroma(r, 0);
            const std::uint8_t* cr = v.data() + Chroma(r, 0);
            std::uint8_t* row = out.data() + static_cast<std::size_t>(r) * width * 4;
            for (int c = 0; c < width; ++c) {
                Formula(luma[c], cb[c / 2], cr[c / 2], row + static_cast<std::ptrdiff_t>(c) * 4);
            }
        }
        return out;
    }
};

// I420 (and NV12 unless told otherwise) through one vector code; the destination is 8 bytes longer and its
// tail must stay.
void ExpectFormula(const Picture& p, const Bytes& expected, VectorCode code,
                   Tarnivex::Media::ParallelRows& workers, const std::string& what, bool nv12Too = true)
{
    VectorCodes::UseAtMost(code);
    Bytes i420(expected.size() + 8, 0xEE);
    Bytes nv12(expected.size() + 8, 0xEE);
    ColorConversion::I420ToBgra(p.y.data(), p.yStride, p.u.data(), p.cStride, p.v.data(), p.cStride, p.width,
                                p.height, i420, ColorRange::Limited, workers);
    if (nv12Too) {
        ColorConversion::Nv12ToBgra(p.y.data(), p.yStride, p.uv.data(), p.uvStride, p.width, p.height, nv12,
                                    ColorRange::Limited, workers);
    }
    for (const auto& [layout, out] : {std::pair{"I420", &i420}, std::pair{"NV12", &nv12}}) {
        if (out == &nv12 && !nv12Too) {
            continue;
        }
        if (std::memcmp(expected.data(), out->data(), expected.size()) != 0) {
            const auto differ = std::mismatch(expected.begin(), expected.end(), out->begin());
            const auto at = static_cast<std::size_t>(differ.first - expected.begin()) / 4;
            const int row = static_cast<int>(at / static_cast<std::size_t>(p.width));
            const int column = static_cast<int>(at % static_cast<std::size_t>(p.width));
            ADD_FAILURE() << layout << " " << NameOf(code) << " " << what << ": pixel (" << column << ", "
                          << row << ") Y " << int{p.y[p.Luma(row, column)]} << " Cb "
                          << int{p.u[p.Chroma(row, column)]} << " Cr " << int{p.v[p.Chroma(row, column)]};
        }
        EXPECT_TRUE(std::all_of(out->end() - 8, out->end(), [](std::uint8_t b) { return b == 0xEE; }))
            << layout << " " << NameOf(code) << " " << what << ": wrote past the picture";
    }
}

TEST(ColorKernels, EveryLumaAndChromaTripleGivesTheFormulasColour)
{
    // 128 columns: each 2 × 2 block holds four luma values 4k..4k+3 (k = block column), and chroma row r
    // has Cb = r mod 256 and Cr = (r / 256 + k) mod 256, so the 65,536 chroma rows hold every triple. The
    // arithmetic of each code is the same for both layouts (the table below runs both): I420 suffices here.
    WidestCode restore;
    Picture p(128, 2 * 65536, 0, 0);
    std::uint8_t rows[2][128];
    for (int c = 0; c < p.width; ++c) {
        rows[0][c] = static_cast<std::uint8_t>(4 * (c / 2) + c % 2);
        rows[1][c] = static_cast<std::uint8_t>(4 * (c / 2) + 2 + c % 2);
    }
    for (int r = 0; r < p.height; ++r) {
        std::memcpy(p.y.data() + p.Luma(r, 0), rows[r % 2], sizeof rows[0]);
    }
    for (int r = 0; r < p.ChromaRows(); ++r) {
        std::uint8_t* cb = p.u.data() + static_cast<std::size_t>(r) * p.cStride;
        std::uint8_t* cr = p.v.data() + static_cast<std::size_t>(r) * p.cStride;
        for (int k = 0; k < p.ChromaWidth(); ++k) {
            cb[k] = static_cast<std::uint8_t>(r % 256);
            cr[k] = static_cast<std::uint8_t>(r / 256 + k);
        }
    }
    const Bytes expected = p.Expected();
    Tarnivex::Media::ParallelRows workers(3);
    for (const VectorCode code : kCodes) {
        ExpectFormula(p, expected, code, workers, "every triple", false);
    }
}

TEST(ColorKernels, SizesAndStridesAroundTheVectorWidthsKeepTheFormula)
{
    WidestCode restore;
    struct Shape {
        int width, height, yPad, cPad;
    };
    // Widths one below, at and one above 16, 32, 64 and their sums; odd heights and a last row alone;
    // heights across the 32-row blocks; odd and wide row paddings.
    const Shape shapes[] = {{1, 1, 0, 0},    {2, 2, 1, 1},    {15, 3, 3, 1},  {16, 2, 0, 0},  {17, 5, 1, 3},
                            {31, 2, 1, 0},   {32, 1, 0, 0},   {33, 7, 5, 3},  {63, 4, 1, 1},  {64, 2, 0, 0},
                            {65, 3, 7, 5},   {95, 33, 1, 1},  {96, 2, 0, 0},  {127, 9, 3, 3}, {128, 65, 0, 0},
                            {129, 66, 1, 7}, {191, 3, 61, 1}, {250, 35, 6, 9}};
    // Random samples, and the extremes where the clamps and the saturating sums bite.
    struct Fill {
        const char* name;
        int y, cb, cr; // -1: random
    };
    const Fill fills[] = {{"random", -1, -1, -1},
                          {"black", 0, 0, 0},
                          {"white", 255, 255, 255},
                          {"bright, low chroma", 255, 0, 0},
                          {"dark, high chroma", 0, 255, 255},
                          {"bright blue", 255, 255, 0},
                          {"bright red", 255, 0, 255},
                          {"random luma, extreme chroma", -1, 0, 255}};
    std::mt19937 random(31);
    Tarnivex::Media::ParallelRows workers(2);
    for (const Shape& s : shapes) {
        for (const Fill& f : fills) {
            Picture p(s.width, s.height, s.yPad, s.cPad);
            const auto pick = [&](int fixed) {
                return static_cast<std::uint8_t>(fixed >= 0 ? fixed : static_cast<int>(random() % 256));
            };
            for (auto& b : p.y) {
                b = pick(f.y);
            }
            for (int r = 0; r < p.ChromaRows(); ++r) {
                for (int k = 0; k < p.ChromaWidth(); ++k) {
                    p.SetChroma(r, k, pick(f.cb), pick(f.cr));
                }
            }
            const Bytes expected = p.Expected();
            for (const VectorCode code : kCodes) {
                ExpectFormula(p, expected, code, workers,
                              std::to_string(s.width) + "x" + std::to_string(s.height) + " strides " +
                                  std::to_string(p.yStride) + "/" + std::to_string(p.cStride) + " " + f.name);
            }
        }
    }
}

} // namespace
} // namespace Kestova::Testing::Media
