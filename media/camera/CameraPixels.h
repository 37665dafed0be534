#pragma once

#include <cstddef>
#include <cstdint>

#include "media/camera/CameraTypes.h"

namespace Tarnivex::Media::Video {

// Camera picture conversions into I420 (Y plane, then U, then V, no padding). Nothing is allocated.
class CameraPixels {
public:
    CameraPixels() = delete;

    // A width × height I420 picture from every step-th pixel of every step-th row of a YUYV source of
    // `stride` bytes a row; chroma is the rounded-up mean of the two source rows. Throws
    // std::invalid_argument for odd or empty sizes, a step below 1, or buffers too small.
    static void YuyvToI420(const std::uint8_t* source, std::size_t sourceLength, int stride, int width,
                           int height, int step, std::uint8_t* destination, std::size_t destinationLength);

    // A camera frame as BGRA, width × 4 bytes a row, for the preview. Throws std::invalid_argument ("bgra").
    static void ToBgra(const CameraFrame& frame, std::uint8_t* destination, std::size_t destinationLength);

    // NV12 (Y, then interleaved U,V) into I420 of the same size.
    static void Nv12ToI420(const std::uint8_t* source, std::size_t sourceLength, int width, int height,
                           std::uint8_t* destination, std::size_t destinationLength);
};

} // namespace Tarnivex::Media::Video
