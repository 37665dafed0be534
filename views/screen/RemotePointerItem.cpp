/*
 * Shows one QImage as a scene graph texture stretched over the item. SetImage keeps the picture,
 * marks it dirty and asks for a repaint; updatePaintNode then uploads a texture only when it is
 * dirty.
 */
#include "views/screen/RemotePointerItem.h"

#include <QQuickWindow>
#include <QSGImageNode>

#include <memory>

namespace Tarnivex::Views {

RemotePointerItem::RemotePointerItem(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::NoButton);
    setVisible(false);
}

void RemotePointerItem::SetImage(const QImage& image)
{
    // Copies of one QImage share their cache key, so no pixels are compared.
    if (image.cacheKey() == image_.cacheKey())
        return;
    image_ = image;
    dirty_ = true;
    update();
}

QSGNode* RemotePointerItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    if (image_.isNull() || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // The node deletes its texture, also when a newer one replaces it.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Nearest);
        dirty_ = true;
    }
    // The node is returned to the scene graph with its texture set.
    if (dirty_) {
        node->setTexture(window()->createTextureFromImage(image_));
        dirty_ = false;
    }
    node->setRect(boundingRect());
    return node;
}

} // namespace Tarnivex::Views
