/*
 * Paints a rounded box in a theme brush. The setters only store a value, schedule a repaint and
 * signal the change; paint reads the values later.
 */
#include "BrushFill.h"

#include <QLinearGradient>
#include <QPainter>

namespace Tarnivex::Themes {

BrushFill::BrushFill(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void BrushFill::SetBrush(ThemeBrush* brush)
{
    if (brush_ == brush)
        return;
    brush_ = brush;
    update();
    Q_EMIT brushChanged();
}

void BrushFill::SetRadius(double radius)
{
    // The comparison is relative, so against a radius of 0 only an exact 0 counts as equal.
    if (qFuzzyCompare(radius_, radius))
        return;
    radius_ = radius;
    update();
    Q_EMIT radiusChanged();
}

void BrushFill::paint(QPainter* painter)
{
    // The QPointer also turns null when the brush is destroyed, and then nothing is drawn.
    if (brush_ == nullptr)
        return;
    const QRectF box(0, 0, width(), height());
    QBrush fill(brush_->Color());
    if (brush_->IsGradient()) {
        // Start and end are relative to the filled bounds.
        QLinearGradient gradient(brush_->Start().x() * box.width(), brush_->Start().y() * box.height(),
                                 brush_->End().x() * box.width(), brush_->End().y() * box.height());
        gradient.setStops(brush_->Stops());
        fill = QBrush(gradient);
    }
    // Without this the painter's current pen would outline the box.
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(box, radius_, radius_);
}

} // namespace Tarnivex::Themes
