#pragma once

#include <cstdint>

namespace Tarnivex::Media::Video {

// The vector steps of the camera's YUYV to I420 conversion at full size (every pixel of every row), exact
// with CameraPixels::YuyvToI420: luma copied, chroma the rounded-up mean of the two rows. Each converts the
// leading columns of one pair of source rows into two luma rows and one row of each chroma plane, in
// steps of 32 (SSE2, AVX2) or 64 (AVX-512) pixels, and returns how many columns it did; the caller does
// the rest. Each runs only where VectorCodes allows it.
class YuyvKernels {
public:
    YuyvKernels() = delete;

    struct Rows {
        const std::uint8_t* source0;
        const std::uint8_t* source1;
        std::uint8_t* y0;
        std::uint8_t* y1;
        std::uint8_t* u;
        std::uint8_t* v;
    };

    static int PairSse2(const Rows& rows, int width);
    static int PairAvx2(const Rows& rows, int width);
    static int PairAvx512(const Rows& rows, int width);

    // Decimation by 2 (every second pixel of every second row: a 1280-pixel camera to 640), `width` the
    // output's; steps of 16 output pixels.
    static int HalvedSse2(const Rows& rows, int width);
};

} // namespace Tarnivex::Media::Video
