#include "views/signin/LoginQrImage.h"

#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace Tarnivex::SignIn {
namespace {

// A QR code is 17 + 4 × version modules wide, from version 1 to 40.
int NearestCodeWidth(double modules)
{
    const int version = std::clamp(static_cast<int>(std::lround((modules - 17) / 4)), 1, 40);
    return 17 + 4 * version;
}

} // namespace

LoginQrImage::LoginQrImage(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
    setSmooth(false);
}

void LoginQrImage::SetImage(const QImage& image)
{
    if (image_.cacheKey() == image.cacheKey())
        return;
    image_ = image;
    modules_ = image.isNull() ? QImage() : ModuleGrid(image);
    Q_EMIT imageChanged();
    update();
}

QImage LoginQrImage::ModuleGrid(const QImage& picture)
{
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    const int width = gray.width();
    const int height = gray.height();
    const auto dark = [&gray](int x, int y) { return gray.constScanLine(y)[x] < 128; };
    // The first and last rows with a dark pixel: the top edge of the two upper finder patterns, each seven
    // modules wide, and the bottom edge of the lower one.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (dark(x, y)) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
    if (top < 0)
        return picture;
    // Along a row that has a dark pixel: where the first dark run starts, its length and the last dark pixel.
    int left = 0;
    int finder = 0;
    int right = 0;
    const auto measure = [&](int row) {
        left = 0;
        while (!dark(left, row))
            ++left;
        finder = 0;
        while (left + finder < width && dark(left + finder, row))
            ++finder;
        right = width - 1;
        while (!dark(right, row))
            --right;
    };
    // Measured again along the middle of that edge: a smoothed picture's first dark row is only partly dark,
    // and shorter at its ends.
    measure(top);
    const int middle = std::min(bottom, top + finder / 14);
    if (middle != top && dark(left + finder / 2, middle))
        measure(middle);
    const double roughModule = finder / 7.0;
    const int codeWidth = right - left + 1;
    if (roughModule < 1 || codeWidth < finder)
        return picture;
    // A picture enlarged by a whole factor gives the module count exactly; a smoothed one is off by a little
    // at each edge, and the count is then the nearest that a QR code can have.
    const double measured = codeWidth / roughModule;
    const int codeModules = std::abs(measured - std::round(measured)) < 0.01
                                ? static_cast<int>(std::lround(measured))
                                : NearestCodeWidth(measured);
    const double module = static_cast<double>(codeWidth) / codeModules;
    // The quiet zone around the code, in whole modules on each side.
    const int leftMargin = static_cast<int>(std::lround(left / module));
    const int topMargin = static_cast<int>(std::lround(top / module));
    const int rightMargin = static_cast<int>(std::lround((width - 1 - right) / module));
    const int bottomMargin = static_cast<int>(std::lround((height - 1 - bottom) / module));
    const int rows =
        std::max(1, topMargin + static_cast<int>(std::lround((bottom - top + 1) / module)) + bottomMargin);
    const int columns = leftMargin + codeModules + rightMargin;
    QImage grid(columns, rows, QImage::Format_RGB32);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const int x = static_cast<int>(std::floor(left + (column - leftMargin + 0.5) * module));
            const int y = static_cast<int>(std::floor(top + (row - topMargin + 0.5) * module));
            const bool inside = x >= 0 && x < width && y >= 0 && y < height;
            grid.setPixel(column, row, inside && dark(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
    return grid;
}

void LoginQrImage::paint(QPainter* painter)
{
    if (modules_.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->setRenderHint(QPainter::Antialiasing, false);
    // A whole number of device pixels per module, so that every module comes out equally wide; the picture
    // is centred in the item at the largest such size that fits.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int available = static_cast<int>(std::floor(std::min(width(), height()) * ratio));
    const int side = std::max(modules_.width(), modules_.height());
    const int factor = available / side;
    if (factor < 1) {
        painter->drawImage(boundingRect(), modules_);
        return;
    }
    const QSizeF drawn(modules_.width() * factor / ratio, modules_.height() * factor / ratio);
    const QPointF origin(std::round((width() - drawn.width()) / 2 * ratio) / ratio,
                         std::round((height() - drawn.height()) / 2 * ratio) / ratio);
    painter->drawImage(QRectF(origin, drawn), modules_);
}

} // namespace Tarnivex::SignIn
