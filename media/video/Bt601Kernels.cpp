#include "media/video/Bt601Kernels.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The formula, per pixel with luma Y and the Cb, Cr of its 2 × 2 block (d = Cb − 128, e = Cr − 128):
//   blue = clamp((298·(Y − 16) + 516·d + 128) >> 8), green = clamp((298·(Y − 16) − 100·d − 208·e + 128) >>
//   8), red = clamp((298·(Y − 16) + 409·e + 128) >> 8).
// The sums need 18 bits; these steps stay in 16-bit lanes and still give every pixel's exact value:
// - floor(s / 256) = floor(floor(s / 4) / 64). For blue and green the chroma part and 128 are multiples of
//   4, so floor(s / 4) = floor(149·Y / 2) + kb, with kb = 129·Cb − 17672 (blue) and
//   kg = 8696 − 25·Cb − 52·Cr (green), all within 16 bits.
// - For red, 409 is odd: floor(s / 256) = floor(floor(s / 2) / 128) with floor(s / 2) = 149·Y + kr,
//   kr = floor(409·Cr / 2) − 28496. 149·Y reaches 37995, so red is taken 16384 lower: the sum's
//   arithmetic shift by 7 is then the result − 128, which the signed pack clamps and a flip of the top bit
//   puts back.
// - The products come from high halves of unsigned multiplies of the samples shifted up by 8 (the
//   shuffles that widen the bytes put each sample in the high byte of its lane): mulhi(Y·256, 149·256) =
//   149·Y, mulhi(Y·256, 149·128) = floor(149·Y / 2), mulhi(Cr·256, 409·128) = floor(409·Cr / 2).
// - Saturating adds then clamp: a saturated sum is beyond 255 (or below 0) after its shift, where the
//   packs clamp it.
// The chroma terms of 16 or 32 pixels are worked out once for both rows they serve. Pixels sit in the lanes
// in the order that the in-lane packs and unpacks of the interleave put back into pixel order.

namespace Tarnivex::Media {

#if defined(__x86_64__)
namespace {

#define KESTOVA_AVX2 __attribute__((target("avx2")))
#define KESTOVA_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))

constexpr short kLuma = static_cast<short>(149 * 256);
constexpr short kLumaHalf = static_cast<short>(149 * 128);
constexpr short kBlueCb = static_cast<short>(129 * 256);
constexpr short kBlueBias = -17672;
constexpr short kGreenCb = 25 * 256;
constexpr short kGreenCr = 52 * 256;
constexpr short kGreenBias = 8696;
constexpr short kRedCr = static_cast<short>(409 * 128);
constexpr short kRedBias = -28496;
constexpr short kRedLow = 16384;

// The pixel (of a group of 4 × lanes × 2) that a 16-bit lane holds: lane k has pixels 4k..4k+3 and, 4 ×
// lanes further on, the next four.
constexpr int PixelOfWord(int word, int lanes)
{
    const int lane = word / 8;
    const int at = word % 8;
    return at < 4 ? 4 * lane + at : 4 * lanes + 4 * lane + at - 4;
}

// Byte indices that widen samples into the high byte of 16-bit lanes, the low byte zero (0x80 for the
// in-lane shuffle). source(pixel) gives the byte that the pixel takes.
template <int Bytes, typename Source> constexpr std::array<std::uint8_t, Bytes> Widening(Source source)
{
    std::array<std::uint8_t, Bytes> indices{};
    for (int b = 0; b < Bytes; ++b) {
        indices[static_cast<std::size_t>(b)] =
            b % 2 == 0 ? 0x80 : static_cast<std::uint8_t>(source(PixelOfWord(b / 2, Bytes / 16)));
    }
    return indices;
}

// AVX2: 16 pixels a vector, from a 16-byte window repeated in both lanes.
alignas(32) constexpr auto kAvx2Luma = Widening<32>([](int pixel) { return pixel; });
alignas(32) constexpr auto kAvx2PlanarLow = Widening<32>([](int pixel) { return pixel / 2; });
alignas(32) constexpr auto kAvx2PlanarHigh = Widening<32>([](int pixel) { return 8 + pixel / 2; });
alignas(32) constexpr auto kAvx2Cb = Widening<32>([](int pixel) { return pixel / 2 * 2; });
alignas(32) constexpr auto kAvx2Cr = Widening<32>([](int pixel) { return pixel / 2 * 2 + 1; });

// AVX-512: 32 pixels a vector, picked across the lanes.
alignas(64) constexpr auto kAvx512Luma = Widening<64>([](int pixel) { return pixel; });
alignas(64) constexpr auto kAvx512PlanarLow = Widening<64>([](int pixel) { return pixel / 2; });
alignas(64) constexpr auto kAvx512PlanarHigh = Widening<64>([](int pixel) { return 16 + pixel / 2; });
alignas(64) constexpr auto kAvx512CbLow = Widening<64>([](int pixel) { return pixel / 2 * 2; });
alignas(64) constexpr auto kAvx512CbHigh = Widening<64>([](int pixel) { return 32 + pixel / 2 * 2; });
alignas(64) constexpr auto kAvx512CrLow = Widening<64>([](int pixel) { return pixel / 2 * 2 + 1; });
alignas(64) constexpr auto kAvx512CrHigh = Widening<64>([](int pixel) { return 33 + pixel / 2 * 2; });
constexpr __mmask64 kHighBytes = 0xAAAAAAAAAAAAAAAAULL;

// ---- SSE2 ----
// 16 pixels a step in two vectors of 8, in pixel order: an unpack with zero below widens each byte into the
// high byte of its lane.

struct Sse2Terms {
    __m128i blue, green, red;
};

inline Sse2Terms Sse2TermsOf(__m128i cb, __m128i cr)
{
    return {_mm_add_epi16(_mm_mulhi_epu16(cb, _mm_set1_epi16(kBlueCb)), _mm_set1_epi16(kBlueBias)),
            _mm_sub_epi16(
                _mm_sub_epi16(_mm_set1_epi16(kGreenBias), _mm_mulhi_epu16(cb, _mm_set1_epi16(kGreenCb))),
                _mm_mulhi_epu16(cr, _mm_set1_epi16(kGreenCr))),
            _mm_add_epi16(_mm_mulhi_epu16(cr, _mm_set1_epi16(kRedCr)), _mm_set1_epi16(kRedBias))};
}

struct Sse2Channels {
    __m128i blue, green, red;
};

inline Sse2Channels Sse2ChannelsOf(__m128i y, const Sse2Terms& t)
{
    const __m128i luma = _mm_mulhi_epu16(y, _mm_set1_epi16(kLuma));
    const __m128i half = _mm_mulhi_epu16(y, _mm_set1_epi16(kLumaHalf));
    const __m128i red = _mm_sub_epi16(luma, _mm_set1_epi16(kRedLow));
    return {_mm_srai_epi16(_mm_adds_epi16(half, t.blue), 6), _mm_srai_epi16(_mm_adds_epi16(half, t.green), 6),
            _mm_srai_epi16(_mm_adds_epi16(red, t.red), 7)};
}

// 16 pixels of one row from their 16 luma bytes and the terms of their two halves.
inline void Sse2Row(const std::uint8_t* y, const Sse2Terms (&terms)[2], std::uint8_t* out)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m128i zero = _mm_setzero_si128();
    const Sse2Channels low = Sse2ChannelsOf(_mm_unpacklo_epi8(zero, bytes), terms[0]);
    const Sse2Channels high = Sse2ChannelsOf(_mm_unpackhi_epi8(zero, bytes), terms[1]);
    const __m128i blue = _mm_packus_epi16(low.blue, high.blue);
    const __m128i green = _mm_packus_epi16(low.green, high.green);
    const __m128i red =
        _mm_xor_si128(_mm_packs_epi16(low.red, high.red), _mm_set1_epi8(static_cast<char>(0x80)));
    const __m128i alpha = _mm_set1_epi8(-1);
    const __m128i bg0 = _mm_unpacklo_epi8(blue, green);
    const __m128i bg1 = _mm_unpackhi_epi8(blue, green);
    const __m128i ra0 = _mm_unpacklo_epi8(red, alpha);
    const __m128i ra1 = _mm_unpackhi_epi8(red, alpha);
    auto* at = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(at, _mm_unpacklo_epi16(bg0, ra0));
    _mm_storeu_si128(at + 1, _mm_unpackhi_epi16(bg0, ra0));
    _mm_storeu_si128(at + 2, _mm_unpacklo_epi16(bg1, ra1));
    _mm_storeu_si128(at + 3, _mm_unpackhi_epi16(bg1, ra1));
}

inline void Sse2Rows(const Bt601Kernels::Rows& rows, int x, const Sse2Terms (&terms)[2])
{
    Sse2Row(rows.y0 + x, terms, rows.out0 + std::ptrdiff_t{x} * 4);
    if (rows.y1 != nullptr) {
        Sse2Row(rows.y1 + x, terms, rows.out1 + std::ptrdiff_t{x} * 4);
    }
}

// ---- AVX2 ----

struct Avx2Terms {
    __m256i blue, green, red;
};

KESTOVA_AVX2 inline __m256i Avx2Load(const std::uint8_t* p)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

KESTOVA_AVX2 inline __m256i Avx2Window(const std::uint8_t* p)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// cb, cr: the samples of 16 pixels, each in the high byte of its lane.
KESTOVA_AVX2 inline Avx2Terms Avx2TermsOf(__m256i cb, __m256i cr)
{
    return {
        _mm256_add_epi16(_mm256_mulhi_epu16(cb, _mm256_set1_epi16(kBlueCb)), _mm256_set1_epi16(kBlueBias)),
        _mm256_sub_epi16(_mm256_sub_epi16(_mm256_set1_epi16(kGreenBias),
                                          _mm256_mulhi_epu16(cb, _mm256_set1_epi16(kGreenCb))),
                         _mm256_mulhi_epu16(cr, _mm256_set1_epi16(kGreenCr))),
        _mm256_add_epi16(_mm256_mulhi_epu16(cr, _mm256_set1_epi16(kRedCr)), _mm256_set1_epi16(kRedBias))};
}

struct Avx2Channels {
    __m256i blue, green, red;
};

KESTOVA_AVX2 inline Avx2Channels Avx2ChannelsOf(__m256i y, const Avx2Terms& t)
{
    const __m256i luma = _mm256_mulhi_epu16(y, _mm256_set1_epi16(kLuma));
    const __m256i half = _mm256_mulhi_epu16(y, _mm256_set1_epi16(kLumaHalf));
    const __m256i red = _mm256_sub_epi16(luma, _mm256_set1_epi16(kRedLow));
    return {_mm256_srai_epi16(_mm256_adds_epi16(half, t.blue), 6),
            _mm256_srai_epi16(_mm256_adds_epi16(half, t.green), 6),
            _mm256_srai_epi16(_mm256_adds_epi16(red, t.red), 7)};
}

// 32 pixels from the channels of their two halves.
KESTOVA_AVX2 inline void Avx2Store(const Avx2Channels& low, const Avx2Channels& high, std::uint8_t* out)
{
    const __m256i blue = _mm256_packus_epi16(low.blue, high.blue);
    const __m256i green = _mm256_packus_epi16(low.green, high.green);
    const __m256i red =
        _mm256_xor_si256(_mm256_packs_epi16(low.red, high.red), _mm256_set1_epi8(static_cast<char>(0x80)));
    const __m256i alpha = _mm256_set1_epi8(-1);
    const __m256i bg0 = _mm256_unpacklo_epi8(blue, green);
    const __m256i bg1 = _mm256_unpackhi_epi8(blue, green);
    const __m256i ra0 = _mm256_unpacklo_epi8(red, alpha);
    const __m256i ra1 = _mm256_unpackhi_epi8(red, alpha);
    auto* at = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(at, _mm256_unpacklo_epi16(bg0, ra0));
    _mm256_storeu_si256(at + 1, _mm256_unpackhi_epi16(bg0, ra0));
    _mm256_storeu_si256(at + 2, _mm256_unpacklo_epi16(bg1, ra1));
    _mm256_storeu_si256(at + 3, _mm256_unpackhi_epi16(bg1, ra1));
}

KESTOVA_AVX2 inline void Avx2Row(const std::uint8_t* y, const Avx2Terms (&terms)[2], __m256i lumaIndices,
                                 std::uint8_t* out)
{
    Avx2Store(Avx2ChannelsOf(_mm256_shuffle_epi8(Avx2Window(y), lumaIndices), terms[0]),
              Avx2ChannelsOf(_mm256_shuffle_epi8(Avx2Window(y + 16), lumaIndices), terms[1]), out);
}

// ---- AVX-512 ----

struct Avx512Terms {
    __m512i blue, green, red;
};

KESTOVA_AVX512 inline __m512i Avx512Load(const std::uint8_t* p)
{
    return _mm512_load_si512(p);
}

KESTOVA_AVX512 inline __m512i Avx512Widen(const __m512i& indices, __m512i bytes)
{
    return _mm512_maskz_permutexvar_epi8(kHighBytes, indices, bytes);
}

KESTOVA_AVX512 inline __m512i Avx512Half(const std::uint8_t* p)
{
    return _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

KESTOVA_AVX512 inline Avx512Terms Avx512TermsOf(__m512i cb, __m512i cr)
{
    return {
        _mm512_add_epi16(_mm512_mulhi_epu16(cb, _mm512_set1_epi16(kBlueCb)), _mm512_set1_epi16(kBlueBias)),
        _mm512_sub_epi16(_mm512_sub_epi16(_mm512_set1_epi16(kGreenBias),
                                          _mm512_mulhi_epu16(cb, _mm512_set1_epi16(kGreenCb))),
                         _mm512_mulhi_epu16(cr, _mm512_set1_epi16(kGreenCr))),
        _mm512_add_epi16(_mm512_mulhi_epu16(cr, _mm512_set1_epi16(kRedCr)), _mm512_set1_epi16(kRedBias))};
}

struct Avx512Channels {
    __m512i blue, green, red;
};

KESTOVA_AVX512 inline Avx512Channels Avx512ChannelsOf(__m512i y, const Avx512Terms& t)
{
    const __m512i luma = _mm512_mulhi_epu16(y, _mm512_set1_epi16(kLuma));
    const __m512i half = _mm512_mulhi_epu16(y, _mm512_set1_epi16(kLumaHalf));
    const __m512i red = _mm512_sub_epi16(luma, _mm512_set1_epi16(kRedLow));
    return {_mm512_srai_epi16(_mm512_adds_epi16(half, t.blue), 6),
            _mm512_srai_epi16(_mm512_adds_epi16(half, t.green), 6),
            _mm512_srai_epi16(_mm512_adds_epi16(red, t.red), 7)};
}

KESTOVA_AVX512 inline void Avx512Store(const Avx512Channels& low, const Avx512Channels& high,
                                       std::uint8_t* out)
{
    const __m512i blue = _mm512_packus_epi16(low.blue, high.blue);
    const __m512i green = _mm512_packus_epi16(low.green, high.green);
    const __m512i red =
        _mm512_xor_si512(_mm512_packs_epi16(low.red, high.red), _mm512_set1_epi8(static_cast<char>(0x80)));
    const __m512i alpha = _mm512_set1_epi8(-1);
    const __m512i bg0 = _mm512_unpacklo_epi8(blue, green);
    const __m512i bg1 = _mm512_unpackhi_epi8(blue, green);
    const __m512i ra0 = _mm512_unpacklo_epi8(red, alpha);
    const __m512i ra1 = _mm512_unpackhi_epi8(red, alpha);
    _mm512_storeu_si512(out, _mm512_unpacklo_epi16(bg0, ra0));
    _mm512_storeu_si512(out + 64, _mm512_unpackhi_epi16(bg0, ra0));
    _mm512_storeu_si512(out + 128, _mm512_unpacklo_epi16(bg1, ra1));
    _mm512_storeu_si512(out + 192, _mm512_unpackhi_epi16(bg1, ra1));
}

KESTOVA_AVX512 inline void Avx512Row(const std::uint8_t* y, const Avx512Terms (&terms)[2],
                                     const __m512i& lumaIndices, std::uint8_t* out)
{
    Avx512Store(Avx512ChannelsOf(Avx512Widen(lumaIndices, Avx512Half(y)), terms[0]),
                Avx512ChannelsOf(Avx512Widen(lumaIndices, Avx512Half(y + 32)), terms[1]), out);
}

} // namespace

int Bt601Kernels::PlanarSse2(const Rows& rows, const std::uint8_t* u, const std::uint8_t* v, int width)
{
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // Each of 8 chroma samples twice, for the two columns of its block.
        const __m128i cb8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
        const __m128i cr8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
        const __m128i cb = _mm_unpacklo_epi8(cb8, cb8);
        const __m128i cr = _mm_unpacklo_epi8(cr8, cr8);
        const Sse2Terms terms[2] = {Sse2TermsOf(_mm_unpacklo_epi8(zero, cb), _mm_unpacklo_epi8(zero, cr)),
                                    Sse2TermsOf(_mm_unpackhi_epi8(zero, cb), _mm_unpackhi_epi8(zero, cr))};
        Sse2Rows(rows, x, terms);
    }
    return x;
}

int Bt601Kernels::InterleavedSse2(const Rows& rows, const std::uint8_t* uv, int width)
{
    const __m128i crBytes = _mm_set1_epi16(static_cast<short>(0xFF00));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // 8 Cb, Cr pairs: Cb shifted into the high byte, Cr kept there; each word then twice.
        const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + x));
        const __m128i cb = _mm_slli_epi16(pairs, 8);
        const __m128i cr = _mm_and_si128(pairs, crBytes);
        const Sse2Terms terms[2] = {Sse2TermsOf(_mm_unpacklo_epi16(cb, cb), _mm_unpacklo_epi16(cr, cr)),
                                    Sse2TermsOf(_mm_unpackhi_epi16(cb, cb), _mm_unpackhi_epi16(cr, cr))};
        Sse2Rows(rows, x, terms);
    }
    return x;
}

KESTOVA_AVX2 int Bt601Kernels::PlanarAvx2(const Rows& rows, const std::uint8_t* u, const std::uint8_t* v,
                                          int width)
{
    const __m256i luma = Avx2Load(kAvx2Luma.data());
    const __m256i low = Avx2Load(kAvx2PlanarLow.data());
    const __m256i high = Avx2Load(kAvx2PlanarHigh.data());
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i cb = Avx2Window(u + x / 2);
        const __m256i cr = Avx2Window(v + x / 2);
        const Avx2Terms terms[2] = {
            Avx2TermsOf(_mm256_shuffle_epi8(cb, low), _mm256_shuffle_epi8(cr, low)),
            Avx2TermsOf(_mm256_shuffle_epi8(cb, high), _mm256_shuffle_epi8(cr, high))};
        Avx2Row(rows.y0 + x, terms, luma, rows.out0 + std::ptrdiff_t{x} * 4);
        if (rows.y1 != nullptr) {
            Avx2Row(rows.y1 + x, terms, luma, rows.out1 + std::ptrdiff_t{x} * 4);
        }
    }
    return x;
}

KESTOVA_AVX2 int Bt601Kernels::InterleavedAvx2(const Rows& rows, const std::uint8_t* uv, int width)
{
    const __m256i luma = Avx2Load(kAvx2Luma.data());
    const __m256i cbIndices = Avx2Load(kAvx2Cb.data());
    const __m256i crIndices = Avx2Load(kAvx2Cr.data());
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i pairs0 = Avx2Window(uv + x);
        const __m256i pairs1 = Avx2Window(uv + x + 16);
        const Avx2Terms terms[2] = {
            Avx2TermsOf(_mm256_shuffle_epi8(pairs0, cbIndices), _mm256_shuffle_epi8(pairs0, crIndices)),
            Avx2TermsOf(_mm256_shuffle_epi8(pairs1, cbIndices), _mm256_shuffle_epi8(pairs1, crIndices))};
        Avx2Row(rows.y0 + x, terms, luma, rows.out0 + std::ptrdiff_t{x} * 4);
        if (rows.y1 != nullptr) {
            Avx2Row(rows.y1 + x, terms, luma, rows.out1 + std::ptrdiff_t{x} * 4);
        }
    }
    return x;
}

KESTOVA_AVX512 int Bt601Kernels::PlanarAvx512(const Rows& rows, const std::uint8_t* u, const std::uint8_t* v,
                                              int width)
{
    const __m512i luma = Avx512Load(kAvx512Luma.data());
    const __m512i low = Avx512Load(kAvx512PlanarLow.data());
    const __m512i high = Avx512Load(kAvx512PlanarHigh.data());
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        const __m512i cb = Avx512Half(u + x / 2);
        const __m512i cr = Avx512Half(v + x / 2);
        const Avx512Terms terms[2] = {Avx512TermsOf(Avx512Widen(low, cb), Avx512Widen(low, cr)),
                                      Avx512TermsOf(Avx512Widen(high, cb), Avx512Widen(high, cr))};
        Avx512Row(rows.y0 + x, terms, luma, rows.out0 + std::ptrdiff_t{x} * 4);
        if (rows.y1 != nullptr) {
            Avx512Row(rows.y1 + x, terms, luma, rows.out1 + std::ptrdiff_t{x} * 4);
        }
    }
    return x;
}

KESTOVA_AVX512 int Bt601Kernels::InterleavedAvx512(const Rows& rows, const std::uint8_t* uv, int width)
{
    const __m512i luma = Avx512Load(kAvx512Luma.data());
    const __m512i cbLow = Avx512Load(kAvx512CbLow.data());
    const __m512i cbHigh = Avx512Load(kAvx512CbHigh.data());
    const __m512i crLow = Avx512Load(kAvx512CrLow.data());
    const __m512i crHigh = Avx512Load(kAvx512CrHigh.data());
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        const __m512i pairs = _mm512_loadu_si512(uv + x);
        const Avx512Terms terms[2] = {Avx512TermsOf(Avx512Widen(cbLow, pairs), Avx512Widen(crLow, pairs)),
                                      Avx512TermsOf(Avx512Widen(cbHigh, pairs), Avx512Widen(crHigh, pairs))};
        Avx512Row(rows.y0 + x, terms, luma, rows.out0 + std::ptrdiff_t{x} * 4);
        if (rows.y1 != nullptr) {
            Avx512Row(rows.y1 + x, terms, luma, rows.out1 + std::ptrdiff_t{x} * 4);
        }
    }
    return x;
}

#else

int Bt601Kernels::PlanarSse2(const Rows&, const std::uint8_t*, const std::uint8_t*, int)
{
    return 0;
}
int Bt601Kernels::InterleavedSse2(const Rows&, const std::uint8_t*, int)
{
    return 0;
}
int Bt601Kernels::PlanarAvx2(const Rows&, const std::uint8_t*, const std::uint8_t*, int)
{
    return 0;
}
int Bt601Kernels::PlanarAvx512(const Rows&, const std::uint8_t*, const std::uint8_t*, int)
{
    return 0;
}
int Bt601Kernels::InterleavedAvx2(const Rows&, const std::uint8_t*, int)
{
    return 0;
}
int Bt601Kernels::InterleavedAvx512(const Rows&, const std::uint8_t*, int)
{
    return 0;
}

#endif

} // namespace Tarnivex::Media
