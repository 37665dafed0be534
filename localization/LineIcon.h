#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QTransform>
#include <QtQml/qqml.h>

namespace Tarnivex::Localization {

// A line icon of the table, drawn at any size: the 24-unit grid scaled uniformly to the smaller side and
// centred, stroked 1.75 grid units wide with round ends and joins. An unknown kind or no colour draws
// nothing; the item still takes its size.
class LineIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ Kind WRITE SetKind NOTIFY kindChanged FINAL)
    Q_PROPERTY(qreal size READ Size WRITE SetSize NOTIFY sizeChanged FINAL)
    Q_PROPERTY(QColor foreground READ Foreground WRITE SetForeground NOTIFY foregroundChanged FINAL)

public:
    static constexpr double Grid = 24.0;
    static constexpr double StrokeThickness = 1.75;

    explicit LineIcon(QQuickItem* parent = nullptr);

    QString Kind() const { return kind_; }
    void SetKind(const QString& kind);
    qreal Size() const { return size_; }
    void SetSize(qreal size);
    QColor Foreground() const { return foreground_; }
    void SetForeground(const QColor& foreground);

    // Grid units to device units for bounds of width × height.
    static QTransform GridTransform(qreal width, qreal height);

    // Draws an icon into a painter over the given bounds; false when nothing was drawn.
    static bool Draw(QPainter& painter, const QString& kind, const QColor& foreground, qreal width,
                     qreal height);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void kindChanged();
    void sizeChanged();
    void foregroundChanged();

private:
    QString kind_;
    qreal size_ = 18;
    QColor foreground_;
};

} // namespace Tarnivex::Localization
