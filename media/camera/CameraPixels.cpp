#include "media/camera/CameraPixels.h"
#include "core/Errors.h"

#include "media/camera/YuyvKernels.h"
#include "media/video/ColorConversion.h"
#include "media/video/VectorCodes.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Tarnivex::Media::Video {
namespace {

// The leading columns of a row pair with the widest vector steps allowed; returns how many. `width` is
// where the vector steps stop (short of the output's width where the source ends before its rows do).
int VectorSteps(const YuyvKernels::Rows& rows, int width, int step)
{
    if (!VectorCodes::Sse2()) {
        return 0;
    }
    if (step == 2) {
        return YuyvKernels::HalvedSse2(rows, width);
    }
    if (step != 1) {
        return 0;
    }
    const auto from = [&](int x) {
        const auto at = static_cast<std::size_t>(x);
        return YuyvKernels::Rows{rows.source0 + 2 * at, rows.source1 + 2 * at, rows.y0 + at,
                                 rows.y1 + at,          rows.u + at / 2,       rows.v + at / 2};
    };
    int x = 0;
    if (VectorCodes::Avx512()) {
        x = YuyvKernels::PairAvx512(rows, width);
    }
    if (VectorCodes::Avx2()) {
        x += YuyvKernels::PairAvx2(from(x), width - x);
    }
    return x + YuyvKernels::PairSse2(from(x), width - x);
}

} // namespace

void CameraPixels::YuyvToI420(const std::uint8_t* source, std::size_t sourceLength, int stride, int width,
                              int height, int step, std::uint8_t* destination, std::size_t destinationLength)
{
    if (width < 1 || height < 1 || width % 2 != 0 || height % 2 != 0 || step < 1)
        throw Core::ArgumentError(QStringLiteral("Dimensions paires attendues (%1 × %2, pas %3).")
                                      .arg(width)
                                      .arg(height)
                                      .arg(step)
                                      .toStdString(),
                                  "width");
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t needed = static_cast<std::size_t>(stride) *
                               (static_cast<std::size_t>(step) * static_cast<std::size_t>(height - 1) + 1);
    // The last sample read must lie inside the source too (where the rows overlap, a stride below the span
    // read): the last pixel's luma, or beyond it at step 1 the V of the last pair.
    const std::size_t span =
        std::max(static_cast<std::size_t>(2) * static_cast<std::size_t>(width - 1) * step + 1,
                 static_cast<std::size_t>(4) * static_cast<std::size_t>(width / 2 - 1) * step + 4);
    if (destinationLength < pixels * 3 / 2 || stride < 0 || sourceLength < needed ||
        sourceLength < static_cast<std::size_t>(step) * static_cast<std::size_t>(height - 1) * stride + span)
        throw Core::ArgumentError("Tampon trop petit pour l'image.", "i420");

    std::uint8_t* yPlane = destination;
    std::uint8_t* uPlane = destination + pixels;
    std::uint8_t* vPlane = uPlane + pixels / 4;
    const std::size_t half = static_cast<std::size_t>(width / 2);
    const std::size_t rowStep = static_cast<std::size_t>(step) * static_cast<std::size_t>(stride);
    const std::size_t pixelStep = 2 * static_cast<std::size_t>(step);
    // Output rows y and y + 1 come from source rows y × step and (y + 1) × step, whose chroma is averaged.
    for (int y = 0; y < height; y += 2) {
        const YuyvKernels::Rows rows{source + static_cast<std::size_t>(y) * rowStep,
                                     source + static_cast<std::size_t>(y + 1) * rowStep,
                                     yPlane + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                                     yPlane +
                                         static_cast<std::size_t>(y + 1) * static_cast<std::size_t>(width),
                                     uPlane + static_cast<std::size_t>(y / 2) * half,
                                     vPlane + static_cast<std::size_t>(y / 2) * half};
        // The vector steps read whole groups of source bytes: on the last rows only as far as the source.
        const std::size_t left = sourceLength - static_cast<std::size_t>(y + 1) * rowStep;
        const int done = VectorSteps(
            rows, static_cast<int>(std::min(static_cast<std::size_t>(width), left / pixelStep)), step);
        // The rest a pixel pair at a time: its two luma samples in each row and the chroma they share.
        const std::uint8_t* s0 = rows.source0 + static_cast<std::size_t>(done) * pixelStep;
        const std::uint8_t* s1 = rows.source1 + static_cast<std::size_t>(done) * pixelStep;
        for (std::size_t k = static_cast<std::size_t>(done / 2); k < half; ++k) {
            rows.y0[2 * k] = s0[0];
            rows.y0[2 * k + 1] = s0[pixelStep];
            rows.y1[2 * k] = s1[0];
            rows.y1[2 * k + 1] = s1[pixelStep];
            rows.u[k] = static_cast<std::uint8_t>((s0[1] + s1[1] + 1) >> 1);
            rows.v[k] = static_cast<std::uint8_t>((s0[3] + s1[3] + 1) >> 1);
            s0 += 2 * pixelStep;
            s1 += 2 * pixelStep;
        }
    }
}

void CameraPixels::ToBgra(const CameraFrame& frame, std::uint8_t* destination, std::size_t destinationLength)
{
    if (destination == nullptr)
        throw std::invalid_argument("bgra");
    const int width = frame.Width;
    const int height = frame.Height;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (width < 2 || height < 2 || destinationLength < pixels * 4 || frame.Data == nullptr ||
        frame.Length < pixels * 3 / 2)
        throw Core::ArgumentError("Tampon trop petit pour l'image.", "bgra");
    const std::span<std::uint8_t> out(destination, pixels * 4);
    if (frame.Format == CameraPixelFormat::I420)
        ColorConversion::I420ToBgra(frame.Data, width, frame.Data + pixels, width / 2,
                                    frame.Data + pixels + pixels / 4, width / 2, width, height, out);
    else
        ColorConversion::Nv12ToBgra(frame.Data, width, frame.Data + pixels, width, width, height, out);
}

void CameraPixels::Nv12ToI420(const std::uint8_t* source, std::size_t sourceLength, int width, int height,
                              std::uint8_t* destination, std::size_t destinationLength)
{
    if (width < 1 || height < 1 || width % 2 != 0 || height % 2 != 0)
        throw Core::ArgumentError(
            QStringLiteral("Dimensions paires attendues (%1 × %2).").arg(width).arg(height).toStdString(),
            "width");
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (sourceLength < pixels * 3 / 2)
        throw Core::ArgumentError("Tampon trop petit pour l'image.", "nv12");
    if (destinationLength < pixels * 3 / 2)
        throw Core::ArgumentError("Tampon trop petit pour l'image.", "i420");
    std::memcpy(destination, source, pixels);
    const std::uint8_t* pairs = source + pixels;
    std::uint8_t* u = destination + pixels;
    std::uint8_t* v = u + pixels / 4;
    for (std::size_t i = 0; i < pixels / 4; ++i) {
        u[i] = pairs[2 * i];
        v[i] = pairs[2 * i + 1];
    }
}

} // namespace Tarnivex::Media::Video
