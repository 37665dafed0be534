/*
 * Turns I420 and NV12 pictures into BGRA with integer arithmetic. The public methods check the
 * destination, choose the coefficients for the range and split the rows into blocks that
 * ParallelRows runs. Each row goes through an SSE2 kernel eight pixels at a time where available,
 * and through Pixel for what is left. Both routes must give identical bytes, so a change to the
 * formula has to be made in both.
 */
#include "media/ColorConversion.h"

#include "media/ParallelRows.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tarnivex::Media {
namespace {

// blue = (cy·(Y − offset) + bu·d + 128) >> 8, green = (cy·(Y − offset) + gu·d + gv·e + 128) >> 8,
// red = (cy·(Y − offset) + rv·e + 128) >> 8, with d = Cb − 128, e = Cr − 128.
struct Coefficients {
    // The offset applies to luma before scaling; the other values are factors multiplied by 256,
    // which the shift by 8 removes.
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

// Writes blue, green, red and an opaque alpha. With the limited range, Y 81, Cb 90, Cr 240 gives c
// = 298 · 65 = 19370, d = −38 and e = 112. Red is (19370 + 45808 + 128) >> 8 = 255, green is 2 >>
// 8 = 0, and blue is −110 >> 8 = −1, clamped to 0.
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

#if defined(__SSE2__)
// Eight pixels of one row from eight luma samples and their chroma samples, each already duplicated for
// its two columns (eight 16-bit lanes). madd keeps every product and sum in 32 bits, so the result is
// bit-exact with Pixel; the two saturating packs are the clamp.
struct Kernel {
    // Constants prepared once per row; round is the 128 that Pixel adds before shifting.
    __m128i offset, zero, alpha, round;
    __m128i bCoeff, gCoeffD, gCoeffE, rCoeff;

    // Green needs three products, so it takes two madds. The second pairs e with gv and a constant
    // 1 with 128, which brings in the rounding term without a separate addition.
    explicit Kernel(const Coefficients& k)
        : offset(_mm_set1_epi16(static_cast<short>(k.offset))), zero(_mm_setzero_si128()),
          alpha(_mm_set1_epi8(static_cast<char>(0xFF))), round(_mm_set1_epi32(128)), bCoeff(Pair(k.cy, k.bu)),
          gCoeffD(Pair(k.cy, k.gu)), gCoeffE(Pair(k.gv, 128)), rCoeff(Pair(k.cy, k.rv))
    {
    }
    // Fills each 32-bit lane with two 16-bit factors. The mask stops a negative low value from
    // spilling into the upper half: −208 and 128 become 0x0080FF30.
    static __m128i Pair(int low, int high)
    {
        return _mm_set1_epi32(
            static_cast<int>((static_cast<unsigned>(high) << 16) | (static_cast<unsigned>(low) & 0xFFFF)));
    }

    // Reads 8 luma bytes and writes 32 bytes of BGRA, so the caller must have eight whole pixels
    // left. d and e arrive with 128 already subtracted.
    void Run(const std::uint8_t* y, __m128i d, __m128i e, std::uint8_t* out) const
    {
        const __m128i luma = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), zero), offset);
        const __m128i one = _mm_set1_epi16(1);
        // Interleaving luma with chroma puts each pair side by side, so one madd yields cy · luma
        // + factor · chroma for a pixel.
        const __m128i yd0 = _mm_unpacklo_epi16(luma, d), yd1 = _mm_unpackhi_epi16(luma, d);
        const __m128i ye0 = _mm_unpacklo_epi16(luma, e), ye1 = _mm_unpackhi_epi16(luma, e);
        const __m128i e10 = _mm_unpacklo_epi16(e, one), e11 = _mm_unpackhi_epi16(e, one);
        const __m128i b0 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yd0, bCoeff), round), 8);
        const __m128i b1 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yd1, bCoeff), round), 8);
        const __m128i g0 =
            _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yd0, gCoeffD), _mm_madd_epi16(e10, gCoeffE)), 8);
        const __m128i g1 =
            _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yd1, gCoeffD), _mm_madd_epi16(e11, gCoeffE)), 8);
        const __m128i r0 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ye0, rCoeff), round), 8);
        const __m128i r1 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ye1, rCoeff), round), 8);
        const __m128i b = _mm_packs_epi32(b0, b1);
        const __m128i g = _mm_packs_epi32(g0, g1);
        const __m128i r = _mm_packs_epi32(r0, r1);
        // Bytes are paired as B G and R A, then the pairs are interleaved to give B G R A; the low
        // half holds pixels 0 to 3 and the high half 4 to 7.
        const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
        const __m128i ra = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(bg, ra));
    }
};

// Widens four chroma samples to eight lanes, a b c d becoming a a b b c c d d, because each covers
// two columns. Exactly four bytes are read, so the end of a chroma row is not overrun, and memcpy
// allows any alignment.
inline __m128i LoadFourDoubled(const std::uint8_t* p, __m128i zero, __m128i bias)
{
    int four;
    std::memcpy(&four, p, 4);
    const __m128i bytes = _mm_cvtsi32_si128(four);
    return _mm_sub_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(bytes, bytes), zero), bias);
}
#endif

void I420Row(const Coefficients& k, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
             int width, std::uint8_t* out)
{
    int x = 0;
#if defined(__SSE2__)
    const Kernel kernel(k);
    const __m128i bias = _mm_set1_epi16(128);
    // x advances by 8, so x / 2 is exact and each pass uses four samples from each chroma plane.
    for (; x + 8 <= width; x += 8) {
        const __m128i d = LoadFourDoubled(u + x / 2, kernel.zero, bias);
        const __m128i e = LoadFourDoubled(v + x / 2, kernel.zero, bias);
        kernel.Run(y + x, d, e, out + x * 4);
    }
#endif
    // Finishes the columns that do not fill a group of eight: width 20 leaves 4 after two passes.
    // Without SSE2 it does the whole row. An odd width reads (width + 1) / 2 samples of each
    // plane.
    for (; x < width; ++x) {
        Pixel(k, y[x], u[x / 2], v[x / 2], out + x * 4);
    }
}

void Nv12Row(const Coefficients& k, const std::uint8_t* y, const std::uint8_t* uv, int width,
             std::uint8_t* out)
{
    int x = 0;
#if defined(__SSE2__)
    const Kernel kernel(k);
    const __m128i bias = _mm_set1_epi16(128);
    // One pair of chroma bytes serves two columns, so the chroma offset in bytes equals x.
    for (; x + 8 <= width; x += 8) {
        const __m128i pairs = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv + x)), kernel.zero), bias);
        // Copies the even lanes over the odd ones, U0 V0 U1 V1 becoming U0 U0 U1 U1 in each half;
        // the next shuffle does the same with the V lanes.
        const __m128i d =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
        const __m128i e =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
        kernel.Run(y + x, d, e, out + x * 4);
    }
#endif
    for (; x < width; ++x) {
        // Clearing the lowest bit finds the start of the pair: columns 4 and 5 both read uv[4] and
        // uv[5].
        const int c = x & ~1;
        Pixel(k, y[x], uv[c], uv[c + 1], out + x * 4);
    }
}

// Only the destination has a known length; the source planes are bare pointers, and the caller
// must ensure that they cover the picture. A zero width or height is accepted.
void CheckDestination(int width, int height, std::span<std::uint8_t> destination)
{
    if (width < 0 || height < 0 ||
        destination.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        throw std::invalid_argument("destination shorter than width × height × 4");
    }
}

// Blocks are cut at even luma rows, so the two rows that share a chroma row stay together. If a
// block held 16 chroma rows, height 1080 would give 540 chroma rows and 34 blocks, the last
// covering rows 1056 to 1079. Height 0 gives no blocks.
template <typename Row> void RunBlocks(int height, ParallelRows& workers, const Row& row)
{
    const int chromaRows = (height + 1) / 2;
    const int blocks =
        (chromaRows + ColorConversion::ChromaRowsPerBlock - 1) / ColorConversion::ChromaRowsPerBlock;
    constexpr int lumaRows = ColorConversion::ChromaRowsPerBlock * 2;
    // The lambda refers to locals of this call, so it depends on Run returning only once the
    // blocks are finished.
    workers.Run(blocks, [&](int block) {
        const int last = std::min(height, (block + 1) * lumaRows);
        for (int r = block * lumaRows; r < last; ++r) {
            row(r);
        }
    });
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
    const Coefficients& k = range == ColorRange::Full ? kFull : kLimited;
    std::uint8_t* out = destination.data();
    RunBlocks(height, workers, [&](int r) {
        // Luma rows 6 and 7 both take chroma row 3. Offsets are widened to ptrdiff_t before
        // multiplying so that large pictures do not overflow an int.
        const std::ptrdiff_t c = r / 2;
        I420Row(k, y + std::ptrdiff_t{r} * yStride, u + c * uStride, v + c * vStride, width,
                out + std::ptrdiff_t{r} * width * 4);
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
    const Coefficients& k = range == ColorRange::Full ? kFull : kLimited;
    std::uint8_t* out = destination.data();
    // Each row writes only its own width · 4 bytes of the destination, which has no padding
    // between rows, so blocks can run at the same time without locking.
    RunBlocks(height, workers, [&](int r) {
        Nv12Row(k, y + std::ptrdiff_t{r} * yStride, uv + std::ptrdiff_t{r / 2} * uvStride, width,
                out + std::ptrdiff_t{r} * width * 4);
    });
}

} // namespace Tarnivex::Media
