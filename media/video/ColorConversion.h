#pragma once

#include <cstdint>
#include <span>

namespace Tarnivex::Media {

class ParallelRows;

// How the decoder's samples span their byte: limited (16..235 luma) or full (0..255).
enum class ColorRange { Limited, Full };

// YUV 4:2:0 to BGRA (blue, green, red, alpha 255), ITU-R BT.601, integer arithmetic, rows top first and
// exactly width × 4 bytes each. Blocks of 32 rows run in parallel on `workers` (by default the shared
// pool); a picture of one block runs on the calling thread. The vector code used is the widest that
// VectorCodes allows.
class ColorConversion {
public:
    static void I420ToBgra(const std::uint8_t* y, int yStride, const std::uint8_t* u, int uStride,
                           const std::uint8_t* v, int vStride, int width, int height,
                           std::span<std::uint8_t> destination, ColorRange range = ColorRange::Limited);
    static void I420ToBgra(const std::uint8_t* y, int yStride, const std::uint8_t* u, int uStride,
                           const std::uint8_t* v, int vStride, int width, int height,
                           std::span<std::uint8_t> destination, ColorRange range, ParallelRows& workers);

    // uv: one plane of interleaved Cb, Cr pairs.
    static void Nv12ToBgra(const std::uint8_t* y, int yStride, const std::uint8_t* uv, int uvStride,
                           int width, int height, std::span<std::uint8_t> destination,
                           ColorRange range = ColorRange::Limited);
    static void Nv12ToBgra(const std::uint8_t* y, int yStride, const std::uint8_t* uv, int uvStride,
                           int width, int height, std::span<std::uint8_t> destination, ColorRange range,
                           ParallelRows& workers);

    static constexpr int ChromaRowsPerBlock = 16;
};

} // namespace Tarnivex::Media
