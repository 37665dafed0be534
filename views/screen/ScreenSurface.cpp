#include "views/screen/ScreenSurface.h"

#include "views/screen/RemotePointerItem.h"
#include "views/screen/ScreenLayoutMath.h"

#include "core/Errors.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSGTransformNode>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tarnivex::Views {

namespace {

// 96 dots per inch, in dots per metre.
constexpr int DotsPerMetre = 3780;

// A bitmap's hold on its lent buffer, let go by Qt with the bitmap's last copy.
struct Lent {
    Media::PixelBufferPtr buffer;
    std::shared_ptr<LentBuffers> home;
};

void Release(void* info)
{
    const std::unique_ptr<Lent> lent(static_cast<Lent*>(info));
    if (lent->home)
        lent->home->Return(std::move(lent->buffer));
}

// The surface's node: the black background, then the picture. A transform node (left at identity), so that
// the software renderer keeps its place in the tree and places the picture added under it later.
struct SurfaceNode : QSGTransformNode {
    QSGRectangleNode* background = nullptr;
    QSGImageNode* picture = nullptr;
};

} // namespace

ScreenSurface::ScreenSurface(std::int32_t screen, QQuickItem* parent)
    : QQuickItem(parent), screen_(screen), overlay_(new QQuickItem(this)),
      pointer_(new RemotePointerItem(overlay_))
{
    if (screen < 0 || screen > 3)
        throw Core::ArgumentOutOfRangeError("screen");
    setFlag(ItemHasContents);
    setFlag(ItemIsFocusScope);
    setActiveFocusOnTab(true);
    setAcceptHoverEvents(true);
    overlay_->setClip(true);
    overlay_->setAcceptedMouseButtons(Qt::NoButton);
    overlay_->setZ(1);
}

ScreenSurface::~ScreenSurface() = default;

std::optional<QSize> ScreenSurface::ImageSize() const
{
    if (bitmap_.isNull())
        return std::nullopt;
    return bitmap_.size();
}

std::optional<QRectF> ScreenSurface::DisplayRect() const
{
    if (bitmap_.isNull())
        return std::nullopt;
    return ScreenLayoutMath::Uniform(bitmap_.size(), size());
}

std::optional<QPointF> ScreenSurface::Normalize(QPointF position, bool clamp) const
{
    const auto rect = DisplayRect();
    if (!rect || rect->width() <= 0 || rect->height() <= 0)
        return std::nullopt;
    double x = (position.x() - rect->x()) / rect->width();
    double y = (position.y() - rect->y()) / rect->height();
    if (clamp)
        return QPointF(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
    if (x < 0 || x > 1 || y < 0 || y > 1)
        return std::nullopt;
    return QPointF(x, y);
}

void LentBuffers::Return(Media::PixelBufferPtr buffer) noexcept
{
    try {
        const std::lock_guard lock(mutex_);
        if (giveBack_)
            giveBack_(std::move(buffer));
    } catch (...) {
        // Kept by nobody: the buffer is freed.
    }
}

void LentBuffers::Close()
{
    const std::lock_guard lock(mutex_);
    giveBack_ = nullptr;
}

QImage ScreenSurface::Picture(const Media::DecodedImage& image, std::shared_ptr<LentBuffers> home)
{
    const auto rowBytes = std::size_t(image.Width) * 4;
    if (!image.Bgra || image.Width <= 0 || image.Height <= 0 ||
        image.Bgra->Size() / std::size_t(image.Height) < rowBytes)
        throw Core::ArgumentError("image");
    auto lent = std::make_unique<Lent>(Lent{image.Bgra, std::move(home)});
    // BGRA bytes in memory, alpha taken as opaque; writable pixels, so that Qt never copies them to set
    // the bitmap's metadata.
    QImage picture(image.Bgra->Data(), image.Width, image.Height, qsizetype(rowBytes), QImage::Format_RGB32,
                   Release, lent.get());
    if (picture.isNull())
        throw Core::ArgumentError("image");
    lent.release();
    picture.setDotsPerMeterX(DotsPerMetre);
    picture.setDotsPerMeterY(DotsPerMetre);
    return picture;
}

void ScreenSurface::Present(const QImage& picture)
{
    if (picture.isNull() || picture.format() != QImage::Format_RGB32)
        throw Core::ArgumentError("picture");
    const bool resized = picture.size() != bitmap_.size();
    bitmap_ = picture;
    if (resized) {
        Q_EMIT imageSizeChanged();
        if (parentItem())
            parentItem()->polish();
    }
    bitmapDirty_ = true;
    update();
}

std::optional<Session::CapturedScreen>
ScreenSurface::Capture(const std::optional<Contracts::Screen::ScreenInfo>& info) const
{
    if (bitmap_.isNull())
        return std::nullopt;
    Session::CapturedScreen capture;
    capture.X = info ? info->X : 0;
    capture.Y = info ? info->Y : 0;
    capture.Width = bitmap_.width();
    capture.Height = bitmap_.height();
    const auto rowBytes = qsizetype(bitmap_.width()) * 4;
    capture.Bgra.resize(rowBytes * bitmap_.height());
    for (int i = 0; i < bitmap_.height(); ++i) {
        char* row = capture.Bgra.data() + i * rowBytes;
        std::memcpy(row, bitmap_.constScanLine(i), std::size_t(rowBytes));
        for (qsizetype p = 3; p < rowBytes; p += 4)
            row[p] = char(0xff);
    }
    return capture;
}

void ScreenSurface::ShowPointer(const std::optional<Contracts::Screen::PointerPosition>& position,
                                const Contracts::Screen::PointerShape* shape, const QImage* bitmap, bool hide)
{
    const QImage image = bitmap ? *bitmap : QImage();
    if (image.cacheKey() != pointer_->Image().cacheKey()) {
        pointer_->SetImage(image);
        if (shape) {
            pointer_->setWidth(shape->Width);
            pointer_->setHeight(shape->Height);
        }
    }
    const auto rect = DisplayRect();
    if (hide || !position || !position->Visible || !shape || !bitmap || !rect || position->ScreenWidth <= 0 ||
        position->ScreenHeight <= 0) {
        pointer_->setVisible(false);
        return;
    }
    const double left =
        std::rint(rect->x() + rect->width() * position->X / double(position->ScreenWidth) - shape->HotX);
    const double top =
        std::rint(rect->y() + position->Y / double(position->ScreenHeight) * rect->height() - shape->HotY);
    pointer_->setPosition(QPointF(left, top));
    pointer_->setVisible(true);
}

void ScreenSurface::InsertLayer(QQuickItem* layer)
{
    if (!layer)
        throw Core::ArgumentError("layer");
    layer->setParentItem(this);
    layer->stackBefore(overlay_);
    layers_.append(layer);
    FitChildren();
}

QSGNode* ScreenSurface::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<SurfaceNode*>(old);
    if (!window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new SurfaceNode;
        node->background = window()->createRectangleNode();
        node->background->setColor(Qt::black);
        node->appendChildNode(node->background);
    }
    node->background->setRect(boundingRect());
    if (bitmap_.isNull()) {
        if (node->picture) {
            node->removeChildNode(node->picture);
            delete node->picture;
            node->picture = nullptr;
        }
        return node;
    }
    const bool made = !node->picture;
    if (made) {
        node->picture = window()->createImageNode();
        node->picture->setOwnsTexture(true);
        node->picture->setFiltering(QSGTexture::Linear);
        bitmapDirty_ = true;
    }
    if (bitmapDirty_) {
        // The window's own texture of the bitmap: one upload per frame drawn.
        node->picture->setTexture(window()->createTextureFromImage(bitmap_));
        bitmapDirty_ = false;
    }
    node->picture->setRect(DisplayRect().value_or(QRectF()));
    // Into the tree only with its texture: a renderer may look at a node as soon as it is added.
    if (made)
        node->appendChildNode(node->picture);
    return node;
}

void ScreenSurface::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    FitChildren();
    update();
}

void ScreenSurface::itemChange(ItemChange change, const ItemChangeData& value)
{
    // Out of its window (its screen removed, its view or window closed): the bitmap goes; the next frame
    // makes a new one in the new window.
    if (change == ItemSceneChange && !value.window && !bitmap_.isNull()) {
        bitmap_ = QImage();
        Q_EMIT imageSizeChanged();
    }
    if (change == ItemSceneChange)
        bitmapDirty_ = true;
    QQuickItem::itemChange(change, value);
}

void ScreenSurface::hoverEnterEvent(QHoverEvent* event)
{
    SetPointerOver(true);
    lastHover_ = event->scenePosition();
    Q_EMIT localPointerMoved();
    event->ignore();
}

void ScreenSurface::hoverMoveEvent(QHoverEvent* event)
{
    SetPointerOver(true);
    // Qt Quick repeats the hover after frames that change the scene under a still mouse: only a real move
    // counts as the technician's.
    if (event->scenePosition() != lastHover_) {
        lastHover_ = event->scenePosition();
        Q_EMIT localPointerMoved();
    }
    event->ignore();
}

void ScreenSurface::hoverLeaveEvent(QHoverEvent* event)
{
    SetPointerOver(false);
    event->ignore();
}

void ScreenSurface::SetPointerOver(bool over)
{
    if (over == pointerOver_)
        return;
    pointerOver_ = over;
    Q_EMIT pointerOverChanged();
}

void ScreenSurface::FitChildren()
{
    overlay_->setSize(size());
    for (const auto& layer : layers_)
        if (layer)
            layer->setSize(size());
}

} // namespace Tarnivex::Views
