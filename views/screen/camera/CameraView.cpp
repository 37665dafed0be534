/*
 * Draws a CameraPicture in the scene graph over a black ground. The picture's changed signal marks
 * the texture stale and asks for a redraw; updatePaintNode then uploads the bitmap and places it
 * by the stretch and mirror settings. The signal is followed only while the item is in a window,
 * so an item outside one does no work for incoming frames.
 */
#include "CameraView.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSGTexture>
#include <QSGTransformNode>

namespace Tarnivex::Views {

namespace {

// The black ground and, above it, the picture, flipped by its transform when mirrored (a transform node,
// which every renderer draws, the software one included).
class CameraNode final : public QSGNode {
public:
    QSGRectangleNode* Ground = nullptr;
    QSGTransformNode* Flip = nullptr;
    QSGImageNode* Image = nullptr;
    QSize TextureSize;
};

} // namespace

CameraView::CameraView(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    setClip(true);
}

CameraView::~CameraView() = default;

void CameraView::SetPicture(CameraPicture* picture)
{
    if (picture_ == picture)
        return;
    picture_ = picture;
    // Outside a window the picture is only remembered; itemChange follows it once the item enters
    // one.
    if (window())
        Follow(picture);
    Q_EMIT pictureChanged();
}

void CameraView::SetMirror(bool mirror)
{
    if (mirror_ == mirror)
        return;
    mirror_ = mirror;
    update();
    Q_EMIT mirrorChanged();
}

void CameraView::SetStretch(Stretch stretch)
{
    if (stretch_ == stretch)
        return;
    stretch_ = stretch;
    update();
    Q_EMIT stretchChanged();
}

void CameraView::itemChange(ItemChange change, const ItemChangeData& value)
{
    // On leaving a window value.window is null, which ends the following.
    if (change == ItemSceneChange)
        Follow(value.window ? picture_.data() : nullptr);
    QQuickItem::itemChange(change, value);
}

void CameraView::Follow(CameraPicture* picture)
{
    QObject::disconnect(changedConnection_);
    followed_ = picture;
    if (picture)
        changedConnection_ = connect(picture, &CameraPicture::changed, this, &CameraView::OnChanged);
    OnChanged();
}

void CameraView::OnChanged()
{
    // The bitmap's pixels change in place: its texture is made again at the next drawing.
    textureDirty_ = true;
    update();
}

void CameraView::releaseResources()
{
    // The texture belongs to the scene graph being released, so the next drawing has to upload the
    // bitmap again.
    textureDirty_ = true;
}

// Returns where to draw, in item coordinates, and which part of the picture to draw there, in its
// pixels.
std::pair<QRectF, QRectF> CameraView::Place(QSizeF bounds, QSizeF picture, Stretch stretch)
{
    const QRectF whole(QPointF(0, 0), picture);
    if (picture.isEmpty() || bounds.isEmpty())
        return {QRectF(), whole};
    switch (stretch) {
    case Stretch::Fill:
        return {QRectF(QPointF(0, 0), bounds), whole};
    case Stretch::None:
        // A picture larger than the bounds gets a negative offset: 640 wide in 400 starts at -120,
        // and the item's clip cuts both sides evenly.
        return {
            QRectF(QPointF((bounds.width() - picture.width()) / 2, (bounds.height() - picture.height()) / 2),
                   picture),
            whole};
    case Stretch::UniformToFill: {
        // Fills the bounds and shows the middle part of the picture that fits them.
        const double scale = std::max(bounds.width() / picture.width(), bounds.height() / picture.height());
        // A 400 × 300 picture in 200 × 200 is scaled by 2/3, the larger ratio, so 300 × 300 of its
        // pixels are shown, starting at x = 50.
        const QSizeF shown(bounds.width() / scale, bounds.height() / scale);
        return {QRectF(QPointF(0, 0), bounds), QRectF(QPointF((picture.width() - shown.width()) / 2,
                                                              (picture.height() - shown.height()) / 2),
                                                      shown)};
    }
    case Stretch::Uniform:
    default: {
        // The same 400 × 300 picture in 200 × 200 becomes 200 × 150, with 25 of black ground above
        // and below.
        const QSizeF size = picture.scaled(bounds, Qt::KeepAspectRatio);
        return {
            QRectF(QPointF((bounds.width() - size.width()) / 2, (bounds.height() - size.height()) / 2), size),
            whole};
    }
    }
}

// Qt Quick calls this while the UI thread is blocked, which is why the bitmap and the settings can
// be read here without a lock.
QSGNode* CameraView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<CameraNode*>(old);
    if (!node) {
        node = new CameraNode();
        node->Ground = window()->createRectangleNode();
        node->Ground->setColor(Qt::black);
        node->appendChildNode(node->Ground);
        node->Flip = new QSGTransformNode();
        node->appendChildNode(node->Flip);
    }
    node->Ground->setRect(boundingRect());

    const QImage bitmap = followed_ ? followed_->Bitmap() : QImage();
    if (bitmap.isNull()) {
        // With no picture, only the ground stays. The image node takes its texture with it, and
        // the null pointer makes the next picture build a new one.
        if (node->Image) {
            node->Flip->removeChildNode(node->Image);
            delete node->Image;
            node->Image = nullptr;
        }
        return node;
    }
    if (!node->Image) {
        node->Image = window()->createImageNode();
        node->Image->setOwnsTexture(true);
        node->Image->setFiltering(QSGTexture::Linear);
        node->Flip->appendChildNode(node->Image);
        // A new image node has no texture yet, even if the bitmap has not changed since the last
        // upload.
        textureDirty_ = true;
    }
    // A redraw for a new size, stretch or mirror skips the upload and only places the existing
    // texture again.
    if (textureDirty_) {
        // The node owns its texture and frees the one it replaces.
        node->Image->setTexture(window()->createTextureFromImage(bitmap));
        node->TextureSize = bitmap.size();
        textureDirty_ = false;
        ++drawn_;
    }
    const auto [target, source] = Place(size(), QSizeF(node->TextureSize), stretch_);
    node->Image->setRect(target);
    node->Image->setSourceRect(source);
    QMatrix4x4 flip;
    if (mirror_) {
        // The scale applies to a point first, then the shift, so x becomes width - x: in an item
        // 200 wide, 50 goes to 150. Without the shift the picture would land left of the item.
        flip.translate(float(width()), 0);
        flip.scale(-1, 1);
    }
    node->Flip->setMatrix(flip);
    return node;
}

} // namespace Tarnivex::Views
