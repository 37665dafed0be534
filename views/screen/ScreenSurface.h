#pragma once

#include "media/video/DecodedImage.h"
#include "protocols/PointerProtocol.h"
#include "protocols/ScreenLayoutProtocol.h"
#include "session/ScreenCapture.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Tarnivex::Views {

class RemotePointerItem;

// Where the buffers of shown pictures go back once nothing draws from them any more: the session's pool
// while that session is the view's, afterwards nowhere (the buffer is freed). A picture's last copy may go
// on a render thread (with its texture), so the session is reached only under the lock, and Close, which
// the view calls before it lets the session go, waits for a return under way. Any thread.
class LentBuffers {
public:
    using GiveBack = std::function<void(Media::PixelBufferPtr)>;

    explicit LentBuffers(GiveBack giveBack) : giveBack_(std::move(giveBack)) {}
    void Return(Media::PixelBufferPtr buffer) noexcept;
    void Close();

private:
    std::mutex mutex_;
    GiveBack giveBack_;
};

// The surface of one remote screen (0 to 3): a black item that draws the newest picture uniformly stretched
// and centred, and the remote pointer over it. The picture is a bitmap over the decoder's own buffer (no
// copy), given up when the next picture comes or the surface leaves its window; each window makes a texture
// of it in its own scene graph, at most once per frame (the software renderer's shares the bitmap's pixels).
// The annotation layer goes between the picture and the pointer (InsertLayer). UI thread.
class ScreenSurface : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int screen READ Screen CONSTANT FINAL)
    Q_PROPERTY(bool hasImage READ HasImage NOTIFY imageSizeChanged FINAL)
    Q_PROPERTY(bool pointerOver READ PointerOver NOTIFY pointerOverChanged FINAL)

public:
    explicit ScreenSurface(std::int32_t screen = 0, QQuickItem* parent = nullptr);
    ~ScreenSurface() override;

    std::int32_t Screen() const { return screen_; }
    bool HasImage() const { return !bitmap_.isNull(); }
    // The bitmap drawn now (null without a picture): which picture a frame showed, for tests and
    // benchmarks; never written through.
    const QImage& ShownPicture() const { return bitmap_; }
    std::optional<QSize> ImageSize() const;
    // Where the picture is drawn, in the surface's coordinates; none without a picture.
    std::optional<QRectF> DisplayRect() const;
    // A point of the surface as fractions 0..1 of the picture: with clamp the nearest edge outside it,
    // without clamp none outside it; none without a picture.
    std::optional<QPointF> Normalize(QPointF position, bool clamp) const;

    // A frame (BGRA rows of Width × 4 bytes) as a bitmap over its own buffer, without a copy: the buffer is
    // held until the bitmap's last copy (the surfaces', their textures') goes, then given to `home` (freed
    // without one), on the thread where that happens. Nobody may write into the buffer meanwhile. An image
    // without pixels is an argument error.
    static QImage Picture(const Media::DecodedImage& image, std::shared_ptr<LentBuffers> home = {});
    // Shows a bitmap made by Picture; the same one may go to several surfaces. A null one is an argument
    // error.
    void Present(const QImage& picture);
    // Shows a frame whose buffer is the surface's alone from now on.
    void Present(const Media::DecodedImage& image) { Present(Picture(image)); }
    // The current picture at the screen's position in the remote desktop (0, 0 without a layout entry).
    std::optional<Session::CapturedScreen>
    Capture(const std::optional<Contracts::Screen::ScreenInfo>& info) const;

    // Places the remote pointer's picture (shape pixels, hot spot at the position) or hides it.
    void ShowPointer(const std::optional<Contracts::Screen::PointerPosition>& position,
                     const Contracts::Screen::PointerShape* shape, const QImage* bitmap, bool hide);
    // The pointer element (for the view's tests and the pointer's own placement).
    const RemotePointerItem& Pointer() const { return *pointer_; }

    // The local pointer is over the surface.
    bool PointerOver() const { return pointerOver_; }
    // Puts an item between the picture and the pointer, filling the surface.
    void InsertLayer(QQuickItem* layer);

Q_SIGNALS:
    void imageSizeChanged();
    void pointerOverChanged();
    // The technician moved the local pointer over the surface.
    void localPointerMoved();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    void SetPointerOver(bool over);
    void FitChildren();

    const std::int32_t screen_;
    QImage bitmap_;
    bool bitmapDirty_ = false;
    bool pointerOver_ = false;
    QPointF lastHover_;
    QQuickItem* overlay_;
    RemotePointerItem* pointer_;
    QList<QPointer<QQuickItem>> layers_;
};

} // namespace Tarnivex::Views
