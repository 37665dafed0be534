/*
 * Converts camera pictures between layouts: packed YUYV or NV12 into planar I420, and I420 or NV12
 * into BGRA for display. The two I420 conversions rearrange samples here, while ToBgra leaves the
 * colour arithmetic to ColorConversion. Each method checks its sizes before writing and throws
 * when they do not fit, so a rejected call leaves the destination untouched. The planes are
 * contiguous, with luma first.
 */
#include "media/CameraPixels.h"

#include "media/AudioErrors.h"
#include "media/ColorConversion.h"

#include <QString>

#include <cstring>
#include <stdexcept>

namespace Tarnivex::Media::Video {

// step thins the picture by keeping one pixel and one row in every step. width and height describe
// the result, so a 1280 × 720 source with step 2 is passed as 640 × 360.
void CameraPixels::YuyvToI420(const std::uint8_t* source, std::size_t sourceLength, int stride, int width,
                              int height, int step, std::uint8_t* destination, std::size_t destinationLength)
{
    // Each chroma sample covers two columns and two rows, so an odd size would leave a half-filled
    // block.
    if (width < 1 || height < 1 || width % 2 != 0 || height % 2 != 0 || step < 1)
        throw ArgumentError(QStringLiteral("Dimensions paires attendues (%1 × %2, pas %3).")
                                .arg(width)
                                .arg(height)
                                .arg(step)
                                .toStdString(),
                            "width");
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The last row read is step · (height − 1), and the source must reach its end. With stride
    // 2560, step 2 and height 360 that is 2560 · 719 = 1,840,640 bytes.
    const std::size_t needed = static_cast<std::size_t>(stride) *
                               (static_cast<std::size_t>(step) * static_cast<std::size_t>(height - 1) + 1);
    if (destinationLength < pixels * 3 / 2 || stride < 0 || sourceLength < needed ||
        // The last sample read must lie inside the source too.
        sourceLength < static_cast<std::size_t>(step) * static_cast<std::size_t>(height - 1) * stride +
                           static_cast<std::size_t>(4) * static_cast<std::size_t>(width / 2 - 1) * step + 4)
        throw ArgumentError("Tampon trop petit pour l'image.", "i420");

    // For 640 × 360 the luma takes 230,400 bytes, U starts there, V starts at 288,000 and the
    // picture ends at 345,600.
    std::uint8_t* yPlane = destination;
    std::uint8_t* uPlane = destination + pixels;
    std::uint8_t* vPlane = uPlane + pixels / 4;
    const std::size_t half = static_cast<std::size_t>(width / 2);
    // YUYV stores a luma sample in every second byte, so step 2 reads bytes 0, 4, 8 and so on.
    const std::size_t sourceStep = 2 * static_cast<std::size_t>(step);
    const std::size_t rowStep = static_cast<std::size_t>(step) * static_cast<std::size_t>(stride);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = source + static_cast<std::size_t>(y) * rowStep;
        std::uint8_t* out = yPlane + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        if (step == 1) {
            for (int x = 0; x < width; ++x)
                out[x] = row[2 * x];
        } else {
            for (int x = 0; x < width; ++x)
                out[x] = row[static_cast<std::size_t>(x) * sourceStep];
        }
    }
    // Four bytes Y U Y V describe two pixels, with U at offset 1 and V at offset 3.
    const std::size_t chromaStep = 4 * static_cast<std::size_t>(step);
    for (int y = 0; y < height; y += 2) {
        const std::uint8_t* r0 = source + static_cast<std::size_t>(y) * rowStep;
        // The next kept row, not the next source row; it exists because height is even.
        const std::uint8_t* r1 = r0 + rowStep;
        std::uint8_t* u = uPlane + static_cast<std::size_t>(y / 2) * half;
        std::uint8_t* v = vPlane + static_cast<std::size_t>(y / 2) * half;
        for (std::size_t k = 0; k < half; ++k) {
            const std::size_t c = k * chromaStep;
            // I420 has half the chroma rows of YUYV, so two rows are averaged, with halves rounded
            // up: 100 and 103 give (100 + 103 + 1) >> 1 = 102.
            u[k] = static_cast<std::uint8_t>((r0[c + 1] + r1[c + 1] + 1) >> 1);
            v[k] = static_cast<std::uint8_t>((r0[c + 3] + r1[c + 3] + 1) >> 1);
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
    // The size tests come first, so a negative width or height is refused before the wrapped pixel
    // count matters.
    if (width < 2 || height < 2 || destinationLength < pixels * 4 || frame.Data == nullptr ||
        frame.Length < pixels * 3 / 2)
        throw ArgumentError("Tampon trop petit pour l'image.", "bgra");
    const std::span<std::uint8_t> out(destination, pixels * 4);
    // Whatever is not I420 is read as NV12, so a new pixel format needs its own branch here.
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
        throw ArgumentError(
            QStringLiteral("Dimensions paires attendues (%1 × %2).").arg(width).arg(height).toStdString(),
            "width");
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (sourceLength < pixels * 3 / 2)
        throw ArgumentError("Tampon trop petit pour l'image.", "nv12");
    if (destinationLength < pixels * 3 / 2)
        throw ArgumentError("Tampon trop petit pour l'image.", "i420");
    // Luma is identical in both layouts and is copied whole; memcpy requires that source and
    // destination do not overlap.
    std::memcpy(destination, source, pixels);
    const std::uint8_t* pairs = source + pixels;
    std::uint8_t* u = destination + pixels;
    std::uint8_t* v = u + pixels / 4;
    // Splits the interleaved chroma. In a 4 × 2 picture, bytes 8 to 11 hold U0 V0 U1 V1; the U
    // values go to bytes 8 and 9, the V values to 10 and 11.
    for (std::size_t i = 0; i < pixels / 4; ++i) {
        u[i] = pairs[2 * i];
        v[i] = pairs[2 * i + 1];
    }
}

} // namespace Tarnivex::Media::Video
