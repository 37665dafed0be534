#pragma once

#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace Tarnivex::Views {

// The remote pointer's picture over a screen surface: one shape pixel per layout unit, sampled nearest,
// never hit-tested. Its placement is the surface's (ScreenSurface::ShowPointer).
class RemotePointerItem : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit RemotePointerItem(QQuickItem* parent = nullptr);

    // The shape's picture (BGRA, not premultiplied); the same image again changes nothing.
    void SetImage(const QImage& image);
    const QImage& Image() const { return image_; }

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    QImage image_;
    bool dirty_ = false;
};

} // namespace Tarnivex::Views
