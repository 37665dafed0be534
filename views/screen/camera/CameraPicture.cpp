/*
 * Hands camera frames from the pushing threads to the UI thread. Push copies a frame into the
 * shared buffer under the lock and posts Apply, which copies it on into the bitmap and signals the
 * views. The lock covers the buffer, its size and pending_; the bitmap belongs to the UI thread
 * alone and needs none.
 */
#include "CameraPicture.h"

#include "core/Errors.h"
#include "core/PostToMain.h"

#include <cstring>

namespace Tarnivex::Views {

CameraPicture::CameraPicture(QObject* parent) : QObject(parent) {}

void CameraPicture::Push(const Media::DecodedImage& image)
{
    if (!image.Bgra)
        throw Core::ArgumentError("image");
    if (!active_.load())
        return;
    if (image.Width <= 0 || image.Height <= 0 || image.Width > MaxWidth || image.Height > MaxHeight)
        return;
    const std::size_t bytes = std::size_t(image.Width) * std::size_t(image.Height) * 4;
    if (image.Bgra->Size() < bytes)
        return;
    {
        const std::lock_guard guard(lock_);
        // Frames of the same byte count reuse the memory; 640 × 480 and 480 × 640 both take
        // 1228800 bytes, so the shape is kept apart in width_ and height_.
        if (buffer_.size() != bytes)
            buffer_.assign(bytes, 0);
        std::memcpy(buffer_.data(), image.Bgra->Data(), bytes);
        width_ = image.Width;
        height_ = image.Height;
        // An Apply already queued will find this newer frame in the buffer, so a slow UI thread
        // skips frames instead of piling up calls.
        if (pending_)
            return;
        pending_ = true;
    }
    Core::PostToMain(this, [this] { Apply(); });
}

void CameraPicture::Activate()
{
    if (active_.exchange(true))
        return;
    Q_EMIT activeChanged();
}

void CameraPicture::Clear()
{
    const bool wasActive = active_.exchange(false);
    {
        const std::lock_guard guard(lock_);
        buffer_ = {};
        width_ = 0;
        height_ = 0;
    }
    if (!bitmap_.isNull()) {
        // Kept until the views have let go of it.
        const QImage replaced = std::exchange(bitmap_, QImage());
        Q_EMIT changed();
    }
    if (wasActive)
        Q_EMIT activeChanged();
}

void CameraPicture::Apply()
{
    QImage replaced;
    {
        const std::lock_guard guard(lock_);
        pending_ = false;
        // Clear may have run between the post and this call; its empty buffer must not bring a
        // picture back.
        if (buffer_.empty() || !active_.load())
            return;
        if (bitmap_.isNull() || bitmap_.width() != width_ || bitmap_.height() != height_) {
            replaced = std::exchange(bitmap_, QImage(width_, height_, QImage::Format_RGB32));
            bitmap_.setDotsPerMeterX(3780);
            bitmap_.setDotsPerMeterY(3780);
        }
        const std::size_t row = std::size_t(width_) * 4;
        const qsizetype stride = bitmap_.bytesPerLine();
        uchar* target = bitmap_.bits();
        for (int y = 0; y < height_; ++y)
            std::memcpy(target + y * stride, buffer_.data() + std::size_t(y) * row, row);
        ++applied_;
    }
    Q_EMIT changed();
    // `replaced` goes here, after the views switched to the new bitmap.
}

} // namespace Tarnivex::Views
