#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QQuickPaintedItem>

#include <cstdint>
#include <map>

namespace Tarnivex::Views {

class ScreenAnnotations;
class ScreenSurface;

// The transparent layer over one screen surface that draws the strokes of its screen and, while annotating,
// catches the pointer to draw (every press, move and release is then taken, so nothing reaches the remote
// input). Strokes are drawn in remote pixels scaled onto the surface's picture; pen strokes keep their path
// until they change.
class AnnotationView : public QQuickPaintedItem {
    Q_OBJECT

public:
    AnnotationView(ScreenAnnotations& owner, ScreenSurface& surface);
    ~AnnotationView() override;

    void SetActive(bool active);
    bool IsActive() const { return active_; }
    // The pointer is held by a stroke being drawn here.
    bool Capturing() const { return capturing_; }
    void paint(QPainter* painter) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct CachedPath {
        std::int32_t Version = -1;
        QPainterPath Path;
    };

    ScreenAnnotations& owner_;
    QPointer<ScreenSurface> surface_;
    bool active_ = false;
    bool capturing_ = false;
    std::map<std::int32_t, CachedPath> cache_;
};

} // namespace Tarnivex::Views
