#include "LoginQrImage.h"

#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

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
    // A whole number of device pixels per image pixel, so that every module comes out equally wide; the
    // picture is centred in the item at the largest such size that fits.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int available = static_cast<int>(std::floor(std::min(width(), height()) * ratio));
    const int side = std::max(image_.width(), image_.height());
    const int factor = available / side;
    if (factor < 1) {
        painter->drawImage(boundingRect(), image_);
        return;
    }
    const QSizeF drawn(image_.width() * factor / ratio, image_.height() * factor / ratio);
    const QPointF origin(std::round((width() - drawn.width()) / 2 * ratio) / ratio,
                         std::round((height() - drawn.height()) / 2 * ratio) / ratio);
    painter->drawImage(QRectF(origin, drawn), image_);
}

} // namespace Tarnivex::SignIn
