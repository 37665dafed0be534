#pragma once

#include <QColor>
#include <QGradientStops>
#include <QObject>
#include <QPointF>
#include <QVariantList>
#include <QtQml/qqml.h>

namespace Tarnivex::Themes {

// A brush of the palette or of the brand resources: one solid colour, or a linear gradient whose start
// and end are relative to the bounds of what it fills. Built on first lookup, then shared read-only.
class ThemeBrush : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("brushes come from the palettes")
    Q_PROPERTY(QColor color READ Color CONSTANT FINAL)
    Q_PROPERTY(bool isGradient READ IsGradient CONSTANT FINAL)
    Q_PROPERTY(QPointF start READ Start CONSTANT FINAL)
    Q_PROPERTY(QPointF end READ End CONSTANT FINAL)
    Q_PROPERTY(QVariantList stops READ StopList CONSTANT FINAL)

public:
    explicit ThemeBrush(QColor color, QObject* parent = nullptr);
    ThemeBrush(QPointF start, QPointF end, QGradientStops stops, QObject* parent = nullptr);

    // Parses "#AARRGGBB" or "gradient:x,y;x,y;offset=#AARRGGBB;..."; null for anything else.
    static ThemeBrush* Parse(const QString& text, QObject* parent = nullptr);

    // A gradient's colour is its first stop, for users that can only paint one colour.
    QColor Color() const { return color_; }
    bool IsGradient() const { return gradient_; }
    QPointF Start() const { return start_; }
    QPointF End() const { return end_; }
    const QGradientStops& Stops() const { return stops_; }
    // [{offset, color}, ...] in offset order.
    QVariantList StopList() const;

private:
    QColor color_;
    bool gradient_ = false;
    QPointF start_;
    QPointF end_;
    QGradientStops stops_;
};

// "#AARRGGBB" as a colour; invalid for anything else.
QColor ParseArgb(QStringView text);

} // namespace Tarnivex::Themes
