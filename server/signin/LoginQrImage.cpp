#include "LoginQrImage.h"

#include <QPainter>

namespace Tarnivex::SignIn {

LoginQrImage::LoginQrImage(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void LoginQrImage::SetImage(const QImage& image)
{
    if (image_.cacheKey() == image.cacheKey())
        return;
    image_ = image;
    Q_EMIT imageChanged();
    update();
}

void LoginQrImage::paint(QPainter* painter)
{
    if (image_.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(boundingRect(), image_);
}

} // namespace Tarnivex::SignIn
