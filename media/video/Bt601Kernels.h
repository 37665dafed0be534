#pragma once

#include <cstdint>

namespace Tarnivex::Media {

// The wide vector steps of the limited-range BT.601 conversion to BGRA, bit-exact with the integer formula
// of ColorConversion. Each converts the leading columns of one chroma row and the one or two luma rows it
// serves, in steps of 16 (SSE2), 32 (AVX2) or 64 (AVX-512) pixels, and returns how many columns it did; the
// caller converts the rest. Call one only where VectorCodes allows its instructions.
class Bt601Kernels {
public:
    Bt601Kernels() = delete;

    // y1 and out1 null for a last odd row.
    struct Rows {
        const std::uint8_t* y0;
        const std::uint8_t* y1;
        std::uint8_t* out0;
        std::uint8_t* out1;
    };

    // Planar Cb and Cr rows (I420).
    static int PlanarSse2(const Rows& rows, const std::uint8_t* u, const std::uint8_t* v, int width);
    static int PlanarAvx2(const Rows& rows, const std::uint8_t* u, const std::uint8_t* v, int width);
    static int PlanarAvx512(const Rows& rows, const std::uint8_t* u, const std::uint8_t* v, int width);
    // One row of interleaved Cb, Cr pairs (NV12).
    static int InterleavedSse2(const Rows& rows, const std::uint8_t* uv, int width);
    static int InterleavedAvx2(const Rows& rows, const std::uint8_t* uv, int width);
    static int InterleavedAvx512(const Rows& rows, const std::uint8_t* uv, int width);
};

} // namespace Tarnivex::Media
