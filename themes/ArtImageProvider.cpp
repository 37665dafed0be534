#include "ArtImageProvider.h"

#include <QMutex>
#include <QPainter>
#include <QQmlEngine>
#include <QSvgRenderer>
#include <cmath>
#include <vector>

namespace Tarnivex::Themes {

namespace {

const QString kWavesFile = QStringLiteral(":/Tarnivex/Themes/art/waves.svg");

// One box pass along rows (horizontal) or columns, radius r, on 32-bit premultiplied pixels.
void BoxPass(QImage& image, int r, bool horizontal)
{
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    std::vector<QRgb> line(length);
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i)
            line[i] = at(i);
        int sum[4] = {0, 0, 0, 0};
        const auto add = [&](int i, int sign) {
            if (i < 0 || i >= length)
                return;
            const QRgb p = line[i];
            sum[0] += sign * qAlpha(p);
            sum[1] += sign * qRed(p);
            sum[2] += sign * qGreen(p);
            sum[3] += sign * qBlue(p);
        };
        for (int i = -r; i <= r; ++i)
            add(i, 1);
        const int n = 2 * r + 1;
        for (int i = 0; i < length; ++i) {
            at(i) = qRgba(sum[1] / n, sum[2] / n, sum[3] / n, sum[0] / n);
            add(i - r, -1);
            add(i + r + 1, 1);
        }
    }
}

void DrawElement(QSvgRenderer& renderer, QPainter& painter, const QString& id, double sx, double sy)
{
    const QRectF b = renderer.boundsOnElement(id);
    renderer.render(&painter, id, QRectF(b.x() * sx, b.y() * sy, b.width() * sx, b.height() * sy));
}

} // namespace

void BlurImage(QImage& image, double sigma)
{
    if (sigma <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of this radius approximate a Gaussian of the given deviation.
    const int r =
        std::max(1, static_cast<int>(std::lround(std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        BoxPass(image, r, true);
        BoxPass(image, r, false);
    }
}

ArtImageProvider::ArtImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

void ArtImageProvider::Install(QQmlEngine& engine)
{
    if (engine.imageProvider(QStringLiteral("kestova-art")) == nullptr)
        engine.addImageProvider(QStringLiteral("kestova-art"), new ArtImageProvider());
}

QImage ArtImageProvider::RenderWaves(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(kWavesFile);
    if (!renderer.isValid())
        return image;
    const double sx = size.width() / 1600.0;
    const double sy = size.height() / 800.0;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The root clip of the drawing: strokes reach from x = -150 to 1750.
    painter.setClipRect(image.rect());
    const auto glow = [&](const QString& id) {
        QImage layer(size, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter p(&layer);
            p.setRenderHint(QPainter::Antialiasing);
            DrawElement(renderer, p, id, sx, sy);
        }
        BlurImage(layer, 9.0 * sx);
        painter.drawImage(0, 0, layer);
    };
    for (const char* id : {"sky-fill", "halo-fill", "upper-band"})
        DrawElement(renderer, painter, QString::fromLatin1(id), sx, sy);
    glow(QStringLiteral("upper-glow"));
    for (const char* id : {"upper-hairlines", "upper-highlight", "lower-band"})
        DrawElement(renderer, painter, QString::fromLatin1(id), sx, sy);
    glow(QStringLiteral("lower-glow"));
    for (const char* id : {"lower-hairlines", "lower-highlight"})
        DrawElement(renderer, painter, QString::fromLatin1(id), sx, sy);
    return image;
}

QImage ArtImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    if (id != QLatin1String("waves"))
        return {};
    QSize target(1600, 800);
    if (requestedSize.width() > 0 && requestedSize.height() > 0)
        target = requestedSize;
    else if (requestedSize.width() > 0)
        target = QSize(requestedSize.width(), requestedSize.width() / 2);
    else if (requestedSize.height() > 0)
        target = QSize(requestedSize.height() * 2, requestedSize.height());
    static QMutex mutex;
    static QHash<quint64, QImage> drawn;
    const quint64 key = (static_cast<quint64>(target.width()) << 32) | static_cast<quint32>(target.height());
    QMutexLocker lock(&mutex);
    auto it = drawn.find(key);
    if (it == drawn.end())
        it = drawn.insert(key, RenderWaves(target));
    if (size != nullptr)
        *size = target;
    return *it;
}

} // namespace Tarnivex::Themes
