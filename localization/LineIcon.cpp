/*
 * Draws a named icon as a scalable stroke in a Qt Quick item. The setters store a value and signal
 * only a real change, and paint() hands the stored kind and colour, with the item's current
 * bounds, to the static Draw(). Draw() fetches the shared geometry from LineIconTable and lets one
 * transform do all the scaling, so it also serves painters outside an item.
 */
#include "LineIcon.h"

#include "localization/LineIconTable.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>

namespace Tarnivex::Localization {

LineIcon::LineIcon(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(size_, size_);
}

void LineIcon::SetKind(const QString& kind)
{
    if (kind == kind_) {
        return;
    }
    kind_ = kind;
    update();
    Q_EMIT kindChanged();
}

void LineIcon::SetSize(qreal size)
{
    if (size == size_) {
        return;
    }
    size_ = size;
    // Only the implicit size follows; the drawing uses width() and height(), which layouts or
    // anchors may set otherwise.
    setImplicitSize(size_, size_);
    Q_EMIT sizeChanged();
}

void LineIcon::SetForeground(const QColor& foreground)
{
    if (foreground == foreground_) {
        return;
    }
    foreground_ = foreground;
    update();
    Q_EMIT foregroundChanged();
}

QTransform LineIcon::GridTransform(qreal width, qreal height)
{
    const qreal scale = std::min(width, height) / Grid;
    QTransform transform;
    // The shift is in device units because the scale is added after it. Bounds of 48 × 24 give
    // scale 1 and a shift of (12, 0).
    transform.translate((width - Grid * scale) / 2, (height - Grid * scale) / 2);
    transform.scale(scale, scale);
    return transform;
}

bool LineIcon::Draw(QPainter& painter, const QString& kind, const QColor& foreground, qreal width,
                    qreal height)
{
    if (!foreground.isValid() || kind.isEmpty()) {
        return false;
    }
    const QPainterPath* geometry = LineIconTable::GetGeometry(kind);
    if (geometry == nullptr) {
        return false;
    }
    QPen pen(foreground, StrokeThickness, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    if (foreground.alpha() == 0 || std::min(width, height) <= 0) {
        return false;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Combining keeps the painter's own transform. The pen scales too: at 48 × 48 the stroke is
    // 3.5 units wide.
    painter.setTransform(GridTransform(width, height), true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(*geometry);
    painter.restore();
    return true;
}

// An icon whose foreground was never set draws in the text colour of the application's palette, which the
// theme sets: the colour a text in its place takes when nothing else is said.
void LineIcon::paint(QPainter* painter)
{
    const QColor foreground =
        foreground_.isValid() ? foreground_ : QGuiApplication::palette().color(QPalette::WindowText);
    Draw(*painter, kind_, foreground, width(), height());
}

} // namespace Tarnivex::Localization
