#pragma once

#include "media/video/DecodedImage.h"

#include <QImage>
#include <QObject>
#include <QtQml/qqml.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace Tarnivex::Views {

// The newest picture of one camera (the technician's preview or the customer's camera). Capture and
// decode threads Push frames into one reused buffer; at most one Apply is queued on the UI thread, which
// copies the newest frame into the bitmap the views draw and then raises `changed`. While inactive every
// frame is dropped.
class CameraPicture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the chat")
    Q_PROPERTY(bool active READ IsActive NOTIFY activeChanged FINAL)
public:
    // The largest frame taken: anything larger is dropped (the remote camera is decoded at 1280 × 960 at
    // most).
    static constexpr int MaxWidth = 4096;
    static constexpr int MaxHeight = 4096;

    explicit CameraPicture(QObject* parent = nullptr);

    // Any thread. An image without pixels is an argument error; a frame whose buffer is shorter than its
    // size says, or whose size is out of range, is dropped.
    void Push(const Media::DecodedImage& image);
    // UI thread: frames are taken from now on.
    void Activate();
    // UI thread: frames are dropped, the pixels forgotten and the views shown nothing.
    void Clear();

    bool IsActive() const { return active_.load(); }
    // UI thread: what the views draw (BGRA, opaque); null before the first frame and after Clear.
    const QImage& Bitmap() const { return bitmap_; }
    // UI thread: the frames applied so far.
    int AppliedFrames() const { return applied_; }

Q_SIGNALS:
    // UI thread: the bitmap's pixels, or the bitmap itself, changed.
    void changed();
    void activeChanged();

private:
    void Apply();

    std::atomic<bool> active_{false};
    std::mutex lock_;
    // Guarded by lock_.
    std::vector<std::uint8_t> buffer_;
    int width_ = 0;
    int height_ = 0;
    bool pending_ = false;
    // UI thread.
    QImage bitmap_;
    int applied_ = 0;
};

} // namespace Tarnivex::Views
