#pragma once

#include "ThemeBrush.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

namespace Tarnivex::Themes {

// Fills its bounds with a palette or brand brush, gradients included, with optional rounded corners.
class BrushFill : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tarnivex::Themes::ThemeBrush* brush READ Brush WRITE SetBrush NOTIFY brushChanged FINAL)
    Q_PROPERTY(double radius READ Radius WRITE SetRadius NOTIFY radiusChanged FINAL)

public:
    explicit BrushFill(QQuickItem* parent = nullptr);

    ThemeBrush* Brush() const { return brush_; }
    void SetBrush(ThemeBrush* brush);
    double Radius() const { return radius_; }
    void SetRadius(double radius);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void brushChanged();
    void radiusChanged();

private:
    QPointer<ThemeBrush> brush_;
    double radius_ = 0;
};

} // namespace Tarnivex::Themes
