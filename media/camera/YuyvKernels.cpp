#include "media/camera/YuyvKernels.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// YUYV holds per pair of pixels the bytes Y0, U, Y1, V. Luma is every even byte; the unsigned byte
// average (a + b + 1) >> 1 of the two rows is the rounded-up mean of their chroma, taken at the odd bytes.

namespace Tarnivex::Media::Video {

#if defined(__x86_64__)
namespace {

#define KESTOVA_AVX2 __attribute__((target("avx2")))
#define KESTOVA_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))

// AVX-512: luma of 64 pixels from two registers of 128 source bytes; chroma of the same pixels, U in the
// low half and V in the high half.
constexpr std::array<std::uint8_t, 64> Indices(bool chroma)
{
    std::array<std::uint8_t, 64> indices{};
    for (int i = 0; i < 64; ++i) {
        indices[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(chroma ? (i < 32 ? 4 * i + 1 : 4 * (i - 32) + 3) : 2 * i);
    }
    return indices;
}
alignas(64) constexpr auto kLumaBytes = Indices(false);
alignas(64) constexpr auto kChromaBytes = Indices(true);

__m128i Sse2Load(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Luma of 16 pixels (32 source bytes).
__m128i Sse2Luma(const std::uint8_t* p)
{
    const __m128i low = _mm_set1_epi16(0xFF);
    return _mm_packus_epi16(_mm_and_si128(Sse2Load(p), low), _mm_and_si128(Sse2Load(p + 16), low));
}

// The chroma pairs U, V of 16 pixels, averaged over both rows.
__m128i Sse2Pairs(const std::uint8_t* p0, const std::uint8_t* p1)
{
    return _mm_packus_epi16(_mm_srli_epi16(_mm_avg_epu8(Sse2Load(p0), Sse2Load(p1)), 8),
                            _mm_srli_epi16(_mm_avg_epu8(Sse2Load(p0 + 16), Sse2Load(p1 + 16)), 8));
}

KESTOVA_AVX2 inline __m256i Avx2Load(const std::uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// 32 luma bytes (64 source bytes), in pixel order once the pack's lanes are put back.
KESTOVA_AVX2 inline __m256i Avx2Luma(const std::uint8_t* p)
{
    const __m256i low = _mm256_set1_epi16(0xFF);
    return _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_and_si256(Avx2Load(p), low), _mm256_and_si256(Avx2Load(p + 32), low)),
        0xD8);
}

// The averaged chroma pairs of 32 pixels; their order within the register is put right by Avx2Split.
KESTOVA_AVX2 inline __m256i Avx2Pairs(const std::uint8_t* p0, const std::uint8_t* p1)
{
    return _mm256_packus_epi16(_mm256_srli_epi16(_mm256_avg_epu8(Avx2Load(p0), Avx2Load(p1)), 8),
                               _mm256_srli_epi16(_mm256_avg_epu8(Avx2Load(p0 + 32), Avx2Load(p1 + 32)), 8));
}

// 32 U (or V, odd = true) bytes from the pairs of 64 pixels. The two packs leave groups of four samples
// in the order 0, 2, 4, 6 | 1, 3, 5, 7.
KESTOVA_AVX2 inline __m256i Avx2Split(__m256i a, __m256i b, bool odd)
{
    const __m256i low = _mm256_set1_epi16(0xFF);
    const __m256i packed = odd ? _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8))
                               : _mm256_packus_epi16(_mm256_and_si256(a, low), _mm256_and_si256(b, low));
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

} // namespace

int YuyvKernels::PairSse2(const Rows& rows, int width)
{
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const std::uint8_t* p0 = rows.source0 + std::ptrdiff_t{x} * 2;
        const std::uint8_t* p1 = rows.source1 + std::ptrdiff_t{x} * 2;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.y0 + x), Sse2Luma(p0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.y0 + x + 16), Sse2Luma(p0 + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.y1 + x), Sse2Luma(p1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.y1 + x + 16), Sse2Luma(p1 + 32));
        const __m128i a = Sse2Pairs(p0, p1);
        const __m128i b = Sse2Pairs(p0 + 32, p1 + 32);
        const __m128i low = _mm_set1_epi16(0xFF);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.u + x / 2),
                         _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.v + x / 2),
                         _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    }
    return x;
}

// At step 2 each output pixel x is the four source bytes 4x..4x+3 (Y, U, Y', V), of which it takes the
// luma Y; chroma k is the U and V of pixel 2k. The 32-bit lanes keep the samples apart until the packs,
// whose signed saturation cannot bite on values of at most 255.
int YuyvKernels::HalvedSse2(const Rows& rows, int width)
{
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    const __m128i lowWord = _mm_set1_epi32(0xFFFF);
    // The luma of 4 output pixels, one a lane.
    const auto luma = [&](const std::uint8_t* p) { return _mm_and_si128(Sse2Load(p), lowByte); };
    // The averaged U (low word) and V (high word) of the even lanes of 8 output pixels, in 4 lanes.
    const auto chroma = [](const std::uint8_t* p0, const std::uint8_t* p1) {
        const __m128i uv = [](__m128i a, __m128i b) {
            const __m128i evenA = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0));
            const __m128i evenB = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0));
            return _mm_unpacklo_epi64(evenA, evenB);
        }(_mm_avg_epu8(Sse2Load(p0), Sse2Load(p1)), _mm_avg_epu8(Sse2Load(p0 + 16), Sse2Load(p1 + 16)));
        return _mm_and_si128(_mm_srli_epi32(uv, 8), _mm_set1_epi32(0x00FF00FF));
    };
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::uint8_t* p0 = rows.source0 + std::ptrdiff_t{x} * 4;
        const std::uint8_t* p1 = rows.source1 + std::ptrdiff_t{x} * 4;
        for (const auto& [source, out] : {std::pair{p0, rows.y0 + x}, std::pair{p1, rows.y1 + x}}) {
            const __m128i low = _mm_packs_epi32(luma(source), luma(source + 16));
            const __m128i high = _mm_packs_epi32(luma(source + 32), luma(source + 48));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
        }
        const __m128i a = chroma(p0, p1);
        const __m128i b = chroma(p0 + 32, p1 + 32);
        const __m128i u = _mm_packs_epi32(_mm_and_si128(a, lowWord), _mm_and_si128(b, lowWord));
        const __m128i v = _mm_packs_epi32(_mm_srli_epi32(a, 16), _mm_srli_epi32(b, 16));
        const __m128i planes = _mm_packus_epi16(u, v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows.u + x / 2), planes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows.v + x / 2), _mm_unpackhi_epi64(planes, planes));
    }
    return x;
}

KESTOVA_AVX2 int YuyvKernels::PairAvx2(const Rows& rows, int width)
{
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        const std::uint8_t* p0 = rows.source0 + std::ptrdiff_t{x} * 2;
        const std::uint8_t* p1 = rows.source1 + std::ptrdiff_t{x} * 2;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.y0 + x), Avx2Luma(p0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.y0 + x + 32), Avx2Luma(p0 + 64));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.y1 + x), Avx2Luma(p1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.y1 + x + 32), Avx2Luma(p1 + 64));
        const __m256i a = Avx2Pairs(p0, p1);
        const __m256i b = Avx2Pairs(p0 + 64, p1 + 64);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.u + x / 2), Avx2Split(a, b, false));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.v + x / 2), Avx2Split(a, b, true));
    }
    return x;
}

KESTOVA_AVX512 int YuyvKernels::PairAvx512(const Rows& rows, int width)
{
    const __m512i luma = _mm512_load_si512(kLumaBytes.data());
    const __m512i chroma = _mm512_load_si512(kChromaBytes.data());
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        const std::uint8_t* p0 = rows.source0 + std::ptrdiff_t{x} * 2;
        const std::uint8_t* p1 = rows.source1 + std::ptrdiff_t{x} * 2;
        const __m512i a0 = _mm512_loadu_si512(p0);
        const __m512i a1 = _mm512_loadu_si512(p0 + 64);
        const __m512i b0 = _mm512_loadu_si512(p1);
        const __m512i b1 = _mm512_loadu_si512(p1 + 64);
        _mm512_storeu_si512(rows.y0 + x, _mm512_permutex2var_epi8(a0, luma, a1));
        _mm512_storeu_si512(rows.y1 + x, _mm512_permutex2var_epi8(b0, luma, b1));
        const __m512i planes =
            _mm512_permutex2var_epi8(_mm512_avg_epu8(a0, b0), chroma, _mm512_avg_epu8(a1, b1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.u + x / 2), _mm512_castsi512_si256(planes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.v + x / 2), _mm512_extracti64x4_epi64(planes, 1));
    }
    return x;
}

#else

int YuyvKernels::PairSse2(const Rows&, int)
{
    return 0;
}
int YuyvKernels::PairAvx2(const Rows&, int)
{
    return 0;
}
int YuyvKernels::PairAvx512(const Rows&, int)
{
    return 0;
}
int YuyvKernels::HalvedSse2(const Rows&, int)
{
    return 0;
}

#endif

} // namespace Tarnivex::Media::Video
