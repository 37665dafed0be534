#include "media/video/ColorConversion.h"

#include "media/video/Bt601Kernels.h"
#include "media/video/ParallelRows.h"
#include "media/video/VectorCodes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Tarnivex::Media {
namespace {

// blue = (cy·(Y − offset) + bu·d + 128) >> 8, green = (cy·(Y − offset) + gu·d + gv·e + 128) >> 8,
// red = (cy·(Y − offset) + rv·e + 128) >> 8, with d = Cb − 128, e = Cr − 128.
struct Coefficients {
    int offset, cy, bu, gu, gv, rv;
};
// Limited range: the studio-swing coefficients of BT.601 scaled by 256.
constexpr Coefficients kLimited{16, 298, 516, -100, -208, 409};
// Full range (JPEG): luma unscaled, chroma 1.772, 0.344, 0.714, 1.402 scaled by 256.
constexpr Coefficients kFull{0, 256, 454, -88, -183, 359};

inline std::uint8_t Clamp(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

inline void Pixel(const Coefficients& k, int y, int cb, int cr, std::uint8_t* out)
{
    const int c = k.cy * (y - k.offset);
    const int d = cb - 128;
    const int e = cr - 128;
    out[0] = Clamp((c + k.bu * d + 128) >> 8);
    out[1] = Clamp((c + k.gu * d + k.gv * e + 128) >> 8);
    out[2] = Clamp((c + k.rv * e + 128) >> 8);
    out[3] = 255;
}

struct Split {
    short yRest;          // cy − 256
    short bWhole, bFrac;  // on d
    short gdFrac, gWhole; // gWhole on e
    short geFrac;
    short rWhole, rFrac; // on e
};
// Limited: 298 = 256 + 42; 516 = 2·256 + 4; −100; −208 = −256 + 48; 409 = 256 + 153.
constexpr Split kLimitedSplit{42, 2, 4, -100, -1, 48, 1, 153};
// Full: 256; 454 = 2·256 − 58; −88; −183 = −256 + 73; 359 = 256 + 103.
constexpr Split kFullSplit{0, 2, -58, -88, -1, 73, 1, 103};

#if defined(__SSE2__)
// Sixteen pixels of two rows per step, in 16-bit lanes and still bit-exact with Pixel: each coefficient
// k splits into 256·w + f, and since 256·w·x is a multiple of 256,
//   (cy·y' + k·x + 128) >> 8 = y' + w·x + ((cy'·y' + f·x + 128) >> 8)   with cy = 256 + cy'
// where every inner sum stays within 16 bits. The chroma terms of a 2 × 2 block serve both rows; the two
// saturating packs are the clamp.
struct ChromaTerms {
    __m128i bWhole, bInner, gWhole, gInner, rWhole, rInner; // eight pixels each
};

class Kernel {
public:
    Kernel(const Coefficients& k, const Split& split)
        : offset_(_mm_set1_epi16(static_cast<short>(k.offset))), yRest_(_mm_set1_epi16(split.yRest)),
          bFrac_(_mm_set1_epi16(split.bFrac)), gdFrac_(_mm_set1_epi16(split.gdFrac)),
          geFrac_(_mm_set1_epi16(split.geFrac)), rFrac_(_mm_set1_epi16(split.rFrac)),
          round_(_mm_set1_epi16(128)), bias_(_mm_set1_epi16(128)), alpha_(_mm_set1_epi16(255)),
          zero_(_mm_setzero_si128()), bWhole_(split.bWhole), gWhole_(split.gWhole), rWhole_(split.rWhole)
    {
    }

    // Eight chroma samples as 16-bit lanes, bias removed.
    __m128i Samples(const std::uint8_t* p) const
    {
        return _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero_),
                             bias_);
    }
    __m128i Interleaved(__m128i pairs, bool high) const
    {
        return _mm_sub_epi16(high ? _mm_srli_epi16(pairs, 8) : _mm_and_si128(pairs, _mm_set1_epi16(0xFF)),
                             bias_);
    }

    // Terms of eight chroma samples for sixteen pixels: [0] the first eight, [1] the next eight.
    void Terms(__m128i d, __m128i e, ChromaTerms (&terms)[2]) const
    {
        const __m128i bWhole = Times(d, bWhole_);
        const __m128i gWhole = Times(e, gWhole_);
        const __m128i rWhole = Times(e, rWhole_);
        const __m128i bInner = _mm_add_epi16(_mm_mullo_epi16(d, bFrac_), round_);
        const __m128i gInner =
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(d, gdFrac_), _mm_mullo_epi16(e, geFrac_)), round_);
        const __m128i rInner = _mm_add_epi16(_mm_mullo_epi16(e, rFrac_), round_);
        terms[0] = {_mm_unpacklo_epi16(bWhole, bWhole), _mm_unpacklo_epi16(bInner, bInner),
                    _mm_unpacklo_epi16(gWhole, gWhole), _mm_unpacklo_epi16(gInner, gInner),
                    _mm_unpacklo_epi16(rWhole, rWhole), _mm_unpacklo_epi16(rInner, rInner)};
        terms[1] = {_mm_unpackhi_epi16(bWhole, bWhole), _mm_unpackhi_epi16(bInner, bInner),
                    _mm_unpackhi_epi16(gWhole, gWhole), _mm_unpackhi_epi16(gInner, gInner),
                    _mm_unpackhi_epi16(rWhole, rWhole), _mm_unpackhi_epi16(rInner, rInner)};
    }

    void Run(const std::uint8_t* y, const ChromaTerms& t, std::uint8_t* out) const
    {
        const __m128i luma = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), zero_), offset_);
        const __m128i rest = _mm_mullo_epi16(luma, yRest_);
        const __m128i b =
            _mm_add_epi16(_mm_add_epi16(luma, t.bWhole), _mm_srai_epi16(_mm_add_epi16(rest, t.bInner), 8));
        const __m128i g =
            _mm_add_epi16(_mm_add_epi16(luma, t.gWhole), _mm_srai_epi16(_mm_add_epi16(rest, t.gInner), 8));
        const __m128i r =
            _mm_add_epi16(_mm_add_epi16(luma, t.rWhole), _mm_srai_epi16(_mm_add_epi16(rest, t.rInner), 8));
        const __m128i br = _mm_packus_epi16(b, r);
        const __m128i ga = _mm_packus_epi16(g, alpha_);
        const __m128i bg = _mm_unpacklo_epi8(br, ga);
        const __m128i ra = _mm_unpackhi_epi8(br, ga);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(bg, ra));
    }

private:
    static __m128i Times(__m128i x, short whole)
    {
        switch (whole) {
        case 2:
            return _mm_slli_epi16(x, 1);
        case 1:
            return x;
        case -1:
            return _mm_sub_epi16(_mm_setzero_si128(), x);
        default:
            return _mm_mullo_epi16(x, _mm_set1_epi16(whole));
        }
    }
    __m128i offset_, yRest_, bFrac_, gdFrac_, geFrac_, rFrac_, round_, bias_, alpha_, zero_;
    short bWhole_, gWhole_, rWhole_;
};
#endif

#if defined(__x86_64__)
// The same arithmetic on sixteen 16-bit lanes, for processors with AVX2 (chosen at run time).
#define KESTOVA_AVX2 __attribute__((target("avx2")))
struct Avx2Terms {
    __m256i bWhole, bInner, gWhole, gInner, rWhole, rInner; // sixteen pixels each
};

KESTOVA_AVX2 inline __m256i Avx2Whole(__m256i x, short whole)
{
    switch (whole) {
    case 2:
        return _mm256_slli_epi16(x, 1);
    case 1:
        return x;
    case -1:
        return _mm256_sub_epi16(_mm256_setzero_si256(), x);
    default:
        return _mm256_mullo_epi16(x, _mm256_set1_epi16(whole));
    }
}

// d and e: sixteen lanes, each chroma sample already doubled for its two columns.
KESTOVA_AVX2 inline Avx2Terms Avx2TermsOf(const Split& split, __m256i d, __m256i e)
{
    const __m256i round = _mm256_set1_epi16(128);
    return {Avx2Whole(d, split.bWhole),
            _mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_set1_epi16(split.bFrac)), round),
            Avx2Whole(e, split.gWhole),
            _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_set1_epi16(split.gdFrac)),
                                              _mm256_mullo_epi16(e, _mm256_set1_epi16(split.geFrac))),
                             round),
            Avx2Whole(e, split.rWhole),
            _mm256_add_epi16(_mm256_mullo_epi16(e, _mm256_set1_epi16(split.rFrac)), round)};
}

// Eight chroma bytes doubled into sixteen lanes, bias removed.
KESTOVA_AVX2 inline __m256i Avx2Doubled(__m128i eight)
{
    return _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(eight, eight)), _mm256_set1_epi16(128));
}

KESTOVA_AVX2 inline void Avx2Run(const Coefficients& k, const Split& split, const std::uint8_t* y,
                                 const Avx2Terms& t, std::uint8_t* out)
{
    const __m256i luma =
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y))),
                         _mm256_set1_epi16(static_cast<short>(k.offset)));
    const __m256i rest = _mm256_mullo_epi16(luma, _mm256_set1_epi16(split.yRest));
    const __m256i b = _mm256_add_epi16(_mm256_add_epi16(luma, t.bWhole),
                                       _mm256_srai_epi16(_mm256_add_epi16(rest, t.bInner), 8));
    const __m256i g = _mm256_add_epi16(_mm256_add_epi16(luma, t.gWhole),
                                       _mm256_srai_epi16(_mm256_add_epi16(rest, t.gInner), 8));
    const __m256i r = _mm256_add_epi16(_mm256_add_epi16(luma, t.rWhole),
                                       _mm256_srai_epi16(_mm256_add_epi16(rest, t.rInner), 8));
    // Packs and unpacks work within each 128-bit half; the last step puts the halves in pixel order.
    const __m256i br = _mm256_packus_epi16(b, r);
    const __m256i ga = _mm256_packus_epi16(g, _mm256_set1_epi16(255));
    const __m256i bg = _mm256_unpacklo_epi8(br, ga);
    const __m256i ra = _mm256_unpackhi_epi8(br, ga);
    const __m256i low = _mm256_unpacklo_epi16(bg, ra);
    const __m256i high = _mm256_unpackhi_epi16(bg, ra);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(low, high, 0x31));
}

#endif

// One chroma row and the one or two luma rows it serves (y1 and out1 null for a last odd row).
using RowPair = Bt601Kernels::Rows;

RowPair From(const RowPair& rows, int x)
{
    return {rows.y0 + x, rows.y1 != nullptr ? rows.y1 + x : nullptr, rows.out0 + std::ptrdiff_t{x} * 4,
            rows.out1 != nullptr ? rows.out1 + std::ptrdiff_t{x} * 4 : nullptr};
}

#if defined(__x86_64__)
// Sixteen pixels of the row pair from column x, on the chroma terms they share.
KESTOVA_AVX2 inline void Avx2RunRows(const Coefficients& k, const Split& split, const RowPair& rows, int x,
                                     const Avx2Terms& terms)
{
    Avx2Run(k, split, rows.y0 + x, terms, rows.out0 + x * 4);
    if (rows.y1 != nullptr) {
        Avx2Run(k, split, rows.y1 + x, terms, rows.out1 + x * 4);
    }
}
#endif

// The chroma of one row in its two layouts: planar Cb and Cr rows (I420), or interleaved Cb Cr pairs (NV12).
// Each gives the samples of a column to the scalar tail, the terms of sixteen columns to the SSE2 step, and
// runs the AVX2 steps, which return how far they got.
struct PlanarChroma {
    const std::uint8_t* u;
    const std::uint8_t* v;

    int Cb(int x) const { return u[x / 2]; }
    int Cr(int x) const { return v[x / 2]; }
    // The limited-range steps; x is a multiple of 16.
    int Limited(const RowPair& rows, int width) const
    {
        int x = 0;
        if (VectorCodes::Avx512()) {
            x = Bt601Kernels::PlanarAvx512(rows, u, v, width);
        }
        if (VectorCodes::Avx2()) {
            x += Bt601Kernels::PlanarAvx2(From(rows, x), u + x / 2, v + x / 2, width - x);
        }
        if (VectorCodes::Sse2()) {
            x += Bt601Kernels::PlanarSse2(From(rows, x), u + x / 2, v + x / 2, width - x);
        }
        return x;
    }
#if defined(__SSE2__)
    void Terms(const Kernel& kernel, int x, ChromaTerms (&terms)[2]) const
    {
        kernel.Terms(kernel.Samples(u + x / 2), kernel.Samples(v + x / 2), terms);
    }
#endif
#if defined(__x86_64__)
    KESTOVA_AVX2 int Avx2(const Coefficients& k, const Split& split, const RowPair& rows, int width) const
    {
        int x = 0;
        for (; x + 16 <= width; x += 16) {
            const Avx2Terms terms =
                Avx2TermsOf(split, Avx2Doubled(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2))),
                            Avx2Doubled(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2))));
            Avx2RunRows(k, split, rows, x, terms);
        }
        return x;
    }
#endif
};

struct InterleavedChroma {
    const std::uint8_t* uv;

    int Cb(int x) const { return uv[x & ~1]; }
    int Cr(int x) const { return uv[(x & ~1) + 1]; }
    int Limited(const RowPair& rows, int width) const
    {
        int x = 0;
        if (VectorCodes::Avx512()) {
            x = Bt601Kernels::InterleavedAvx512(rows, uv, width);
        }
        if (VectorCodes::Avx2()) {
            x += Bt601Kernels::InterleavedAvx2(From(rows, x), uv + x, width - x);
        }
        if (VectorCodes::Sse2()) {
            x += Bt601Kernels::InterleavedSse2(From(rows, x), uv + x, width - x);
        }
        return x;
    }
#if defined(__SSE2__)
    void Terms(const Kernel& kernel, int x, ChromaTerms (&terms)[2]) const
    {
        const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + x));
        kernel.Terms(kernel.Interleaved(pairs, false), kernel.Interleaved(pairs, true), terms);
    }
#endif
#if defined(__x86_64__)
    KESTOVA_AVX2 int Avx2(const Coefficients& k, const Split& split, const RowPair& rows, int width) const
    {
        int x = 0;
        const __m128i lowBytes = _mm_set1_epi16(0xFF);
        for (; x + 16 <= width; x += 16) {
            const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + x));
            // Cb bytes and Cr bytes gathered into the low eight bytes each.
            const __m128i cb = _mm_packus_epi16(_mm_and_si128(pairs, lowBytes), _mm_setzero_si128());
            const __m128i cr = _mm_packus_epi16(_mm_srli_epi16(pairs, 8), _mm_setzero_si128());
            Avx2RunRows(k, split, rows, x, Avx2TermsOf(split, Avx2Doubled(cb), Avx2Doubled(cr)));
        }
        return x;
    }
#endif
};

// One chroma row and the luma rows it serves: the widest steps the processor has (for limited range the
// 16-bit steps of Bt601Kernels, down to SSE2; for full range AVX2, then the SSE2 kernel above), then pixel
// by pixel up to the width; with VectorCodes narrowed to Scalar all of it pixel by pixel.
template <class Chroma>
void ConvertRows(const Coefficients& k, [[maybe_unused]] const Split& split, const RowPair& rows,
                 const Chroma& chroma, int width)
{
    int x = 0;
#if defined(__x86_64__)
    if (&k == &kLimited) { // the callers pass the constants themselves
        x = chroma.Limited(rows, width);
    } else if (VectorCodes::Avx2()) {
        x = chroma.Avx2(k, split, rows, width);
    }
#endif
#if defined(__SSE2__)
    if (VectorCodes::Sse2()) {
        const Kernel kernel(k, split);
        for (; x + 16 <= width; x += 16) {
            ChromaTerms terms[2];
            chroma.Terms(kernel, x, terms);
            kernel.Run(rows.y0 + x, terms[0], rows.out0 + x * 4);
            kernel.Run(rows.y0 + x + 8, terms[1], rows.out0 + x * 4 + 32);
            if (rows.y1 != nullptr) {
                kernel.Run(rows.y1 + x, terms[0], rows.out1 + x * 4);
                kernel.Run(rows.y1 + x + 8, terms[1], rows.out1 + x * 4 + 32);
            }
        }
    }
#endif
    for (; x < width; ++x) {
        Pixel(k, rows.y0[x], chroma.Cb(x), chroma.Cr(x), rows.out0 + x * 4);
        if (rows.y1 != nullptr) {
            Pixel(k, rows.y1[x], chroma.Cb(x), chroma.Cr(x), rows.out1 + x * 4);
        }
    }
}

void CheckDestination(int width, int height, std::span<std::uint8_t> destination)
{
    if (width < 0 || height < 0 ||
        destination.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        throw std::invalid_argument("destination shorter than width × height × 4");
    }
}

// Calls row(chroma row) for every chroma row, in blocks of ChromaRowsPerBlock.
template <typename Row> void RunBlocks(int height, ParallelRows& workers, const Row& row)
{
    const int chromaRows = (height + 1) / 2;
    const int blocks =
        (chromaRows + ColorConversion::ChromaRowsPerBlock - 1) / ColorConversion::ChromaRowsPerBlock;
    workers.Run(blocks, [&](int block) {
        const int last = std::min(chromaRows, (block + 1) * ColorConversion::ChromaRowsPerBlock);
        for (int c = block * ColorConversion::ChromaRowsPerBlock; c < last; ++c) {
            row(c);
        }
    });
}

RowPair RowsOf(int chromaRow, int height, int width, const std::uint8_t* y, int yStride, std::uint8_t* out)
{
    const int r = chromaRow * 2;
    const bool second = r + 1 < height;
    return RowPair{y + std::ptrdiff_t{r} * yStride, second ? y + std::ptrdiff_t{r + 1} * yStride : nullptr,
                   out + std::ptrdiff_t{r} * width * 4,
                   second ? out + std::ptrdiff_t{r + 1} * width * 4 : nullptr};
}

} // namespace

void ColorConversion::I420ToBgra(const std::uint8_t* y, int yStride, const std::uint8_t* u, int uStride,
                                 const std::uint8_t* v, int vStride, int width, int height,
                                 std::span<std::uint8_t> destination, ColorRange range)
{
    I420ToBgra(y, yStride, u, uStride, v, vStride, width, height, destination, range, ParallelRows::Shared());
}

void ColorConversion::I420ToBgra(const std::uint8_t* y, int yStride, const std::uint8_t* u, int uStride,
                                 const std::uint8_t* v, int vStride, int width, int height,
                                 std::span<std::uint8_t> destination, ColorRange range, ParallelRows& workers)
{
    CheckDestination(width, height, destination);
    const bool full = range == ColorRange::Full;
    std::uint8_t* out = destination.data();
    RunBlocks(height, workers, [&](int c) {
        ConvertRows(full ? kFull : kLimited, full ? kFullSplit : kLimitedSplit,
                    RowsOf(c, height, width, y, yStride, out),
                    PlanarChroma{u + std::ptrdiff_t{c} * uStride, v + std::ptrdiff_t{c} * vStride}, width);
    });
}

void ColorConversion::Nv12ToBgra(const std::uint8_t* y, int yStride, const std::uint8_t* uv, int uvStride,
                                 int width, int height, std::span<std::uint8_t> destination, ColorRange range)
{
    Nv12ToBgra(y, yStride, uv, uvStride, width, height, destination, range, ParallelRows::Shared());
}

void ColorConversion::Nv12ToBgra(const std::uint8_t* y, int yStride, const std::uint8_t* uv, int uvStride,
                                 int width, int height, std::span<std::uint8_t> destination, ColorRange range,
                                 ParallelRows& workers)
{
    CheckDestination(width, height, destination);
    const bool full = range == ColorRange::Full;
    std::uint8_t* out = destination.data();
    RunBlocks(height, workers, [&](int c) {
        ConvertRows(full ? kFull : kLimited, full ? kFullSplit : kLimitedSplit,
                    RowsOf(c, height, width, y, yStride, out),
                    InterleavedChroma{uv + std::ptrdiff_t{c} * uvStride}, width);
    });
}

} // namespace Tarnivex::Media
