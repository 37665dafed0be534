#include "ArtImageProvider.h"

#include <QFuture>
#include <QMutex>
#include <QPainter>
#include <QQmlEngine>
#include <QSvgRenderer>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <vector>

namespace Tarnivex::Themes {

namespace {

const QString kWavesFile = QStringLiteral(":/Tarnivex/Themes/art/waves.svg");

// A box of radius r over 32-bit premultiplied pixels: each output pixel is the mean of the 2r + 1
// pixels around it on its row (horizontal) or its column, the pixels beyond the edge counting as
// transparent. Both directions keep one running sum per channel and walk the rows in memory order.
void BoxPass(QImage& image, int r, bool horizontal)
{
    const int w = image.width();
    const int h = image.height();
    const int n = 2 * r + 1;
    // A sum of n channel values is at most 255 n: its mean is read from a table rather than divided.
    std::vector<uchar> quotient(std::size_t(255 * n + 1));
    for (std::size_t s = 0; s < quotient.size(); ++s)
        quotient[s] = uchar(s / std::size_t(n));
    const auto mean = [&quotient](const int* sum) {
        return qRgba(quotient[sum[1]], quotient[sum[2]], quotient[sum[3]], quotient[sum[0]]);
    };
    const auto add = [](int* sum, QRgb p, int sign) {
        sum[0] += sign * qAlpha(p);
        sum[1] += sign * qRed(p);
        sum[2] += sign * qGreen(p);
        sum[3] += sign * qBlue(p);
    };
    if (horizontal) {
        std::vector<QRgb> line(w);
        for (int y = 0; y < h; ++y) {
            QRgb* const row = reinterpret_cast<QRgb*>(image.scanLine(y));
            std::copy(row, row + w, line.begin());
            int sum[4] = {0, 0, 0, 0};
            for (int i = 0; i <= r && i < w; ++i)
                add(sum, line[i], 1);
            for (int x = 0; x < w; ++x) {
                row[x] = mean(sum);
                if (x - r >= 0)
                    add(sum, line[x - r], -1);
                if (x + r + 1 < w)
                    add(sum, line[x + r + 1], 1);
            }
        }
        return;
    }
    // Columns: one running sum per column. A row leaves the sums r rows after it was overwritten, so the
    // last r + 1 rows are kept as they were before.
    const int kept = r + 1;
    std::vector<QRgb> before(std::size_t(kept) * std::size_t(w));
    const auto keptRow = [&](int y) { return before.data() + std::size_t(y % kept) * std::size_t(w); };
    std::vector<int> sums(std::size_t(w) * 4, 0);
    const auto row = [&image](int y) { return reinterpret_cast<QRgb*>(image.scanLine(y)); };
    for (int y = 0; y <= r && y < h; ++y) {
        const QRgb* const pixels = row(y);
        for (int x = 0; x < w; ++x)
            add(&sums[std::size_t(x) * 4], pixels[x], 1);
    }
    for (int y = 0; y < h; ++y) {
        QRgb* const out = row(y);
        std::copy(out, out + w, keptRow(y));
        const QRgb* const leaving = y - r >= 0 ? keptRow(y - r) : nullptr;
        const QRgb* const entering = y + r + 1 < h ? row(y + r + 1) : nullptr;
        for (int x = 0; x < w; ++x) {
            int* const sum = &sums[std::size_t(x) * 4];
            out[x] = mean(sum);
            if (leaving)
                add(sum, leaving[x], -1);
            if (entering)
                add(sum, entering[x], 1);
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

// Drawn where the page asks for it. Not forced onto the image loader's thread: Qt 6.4 leaks a response
// still in flight when its window goes, and a drawing takes a few tens of milliseconds.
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
    // A glow is drawn and blurred at half the size, then laid at full size: a blur this wide leaves no detail
    // that the full size would add, and a quarter of the pixels takes a quarter of the time.
    const QSize half((size.width() + 1) / 2, (size.height() + 1) / 2);
    const auto glow = [&](const QString& id) {
        QImage layer(half, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter p(&layer);
            p.setRenderHint(QPainter::Antialiasing);
            DrawElement(renderer, p, id, half.width() / 1600.0, half.height() / 800.0);
        }
        BlurImage(layer, 9.0 * half.width() / 1600.0);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), layer);
        painter.restore();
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

QSize ArtImageProvider::DefaultWavesSize()
{
    return {1600, 800};
}

namespace {

QMutex drawingMutex;
// Every size asked for or prepared, drawn once and then shared; a drawing in progress is waited for.
QHash<quint64, QFuture<QImage>> drawings;

quint64 KeyOf(QSize size)
{
    return (static_cast<quint64>(size.width()) << 32) | static_cast<quint32>(size.height());
}

} // namespace

void ArtImageProvider::PrepareWaves(QSize size)
{
    if (size.isEmpty())
        return;
    const QMutexLocker lock(&drawingMutex);
    const quint64 key = KeyOf(size);
    if (!drawings.contains(key))
        drawings.insert(key, QtConcurrent::run(&ArtImageProvider::RenderWaves, size));
}

void ArtImageProvider::ForgetWaves()
{
    const QMutexLocker lock(&drawingMutex);
    drawings.clear();
}

QImage ArtImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    if (id != QLatin1String("waves"))
        return {};
    QSize target = DefaultWavesSize();
    if (requestedSize.width() > 0 && requestedSize.height() > 0)
        target = requestedSize;
    else if (requestedSize.width() > 0)
        target = QSize(requestedSize.width(), requestedSize.width() / 2);
    else if (requestedSize.height() > 0)
        target = QSize(requestedSize.height() * 2, requestedSize.height());
    if (size != nullptr)
        *size = target;
    QFuture<QImage> drawing;
    {
        const QMutexLocker lock(&drawingMutex);
        const quint64 key = KeyOf(target);
        auto it = drawings.find(key);
        if (it == drawings.end())
            it = drawings.insert(key, QtFuture::makeReadyFuture(RenderWaves(target)));
        drawing = *it;
    }
    // A prepared drawing not begun yet is drawn here; one under way is waited for.
    return drawing.result();
}

} // namespace Tarnivex::Themes
