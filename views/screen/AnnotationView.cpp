/*
 * Turns left-button drags over a screen into strokes on the owner's board, and paints those
 * strokes that belong to that screen. A press asks the owner to begin a stroke, moves extend the
 * board's current one, and a release, a lost mouse grab or SetActive(false) ends it; capturing_
 * ties these handlers together. Points are kept relative to the picture: paint() multiplies them
 * by the remote size, then the painter's transform fits the result into the surface's display
 * rectangle.
 */
#include "views/screen/AnnotationView.h"

#include "views/screen/ScreenAnnotations.h"
#include "views/screen/ScreenSurface.h"

#include "protocols/AnnotationProtocol.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

namespace Tarnivex::Views {

using Contracts::Screen::AnnotationGeometry;
using Contracts::Screen::AnnotationTool;

namespace {

QColor ColourOf(Contracts::Screen::AnnotationColor color)
{
    const auto rgb = AnnotationGeometry::Rgb(color);
    return QColor(rgb[0], rgb[1], rgb[2]);
}

} // namespace

// The surface becomes the parent item, so this layer is destroyed along with it. Input starts
// switched off to match active_ being false; SetActive() changes both together.
AnnotationView::AnnotationView(ScreenAnnotations& owner, ScreenSurface& surface)
    : QQuickPaintedItem(&surface), owner_(owner), surface_(&surface)
{
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    // The image size and the item's own size affect where strokes land, so a change in them needs
    // a repaint even when no stroke has changed.
    connect(&surface, &ScreenSurface::imageSizeChanged, this, [this] { update(); });
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

AnnotationView::~AnnotationView() = default;

void AnnotationView::SetActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    // Hit-testable only while annotating; otherwise the pointer goes through to the surface.
    setAcceptedMouseButtons(active ? Qt::AllButtons : Qt::NoButton);
    setAcceptHoverEvents(active);
    if (active)
        setCursor(Qt::CrossCursor);
    else
        unsetCursor();
    // Switching off in the middle of a drag ends the stroke here. capturing_ is cleared before
    // ungrabMouse() because that call leads to mouseUngrabEvent(), which would otherwise handle
    // the same stroke again.
    if (!active && capturing_) {
        capturing_ = false;
        owner_.EndStroke();
        ungrabMouse();
    }
}

void AnnotationView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (!active_ || !surface_)
        return;
    // Comes before the button test, so a right or middle press also focuses the surface, though
    // only the left one draws.
    surface_->forceActiveFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    const auto point = surface_->Normalize(mapToItem(surface_, event->position()), false);
    if (!point)
        return;
    // When this yields false, the moves and the release that follow are accepted but do nothing.
    capturing_ = owner_.BeginStroke(*surface_, point->x(), point->y());
}

void AnnotationView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // Extend() is reached only while the board has a current stroke, even if capturing_ is still
    // set.
    if (!capturing_ || !surface_ || !owner_.Board().Current())
        return;
    const auto point = surface_->Normalize(mapToItem(surface_, event->position()), true);
    if (point)
        owner_.Board().Extend(point->x(), point->y());
}

void AnnotationView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!capturing_)
        return;
    capturing_ = false;
    owner_.EndStroke();
}

void AnnotationView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Comes after the second press of a double click, which has already started its stroke.
    event->setAccepted(active_);
}

// After a normal release capturing_ is already false and nothing is left to do. If the grab is
// taken away during a drag, no release follows, so the stroke ends here, provided the board still
// has one.
void AnnotationView::mouseUngrabEvent()
{
    if (!capturing_)
        return;
    capturing_ = false;
    if (owner_.Board().Current())
        owner_.EndStroke();
}

void AnnotationView::hoverMoveEvent(QHoverEvent* event)
{
    // Taken while annotating, so that no guide position leaves.
    event->setAccepted(active_);
}

void AnnotationView::wheelEvent(QWheelEvent* event)
{
    // The accepted mouse buttons do not govern wheel events, so while inactive they must be
    // ignored here to reach the items below.
    event->setAccepted(active_);
}

void AnnotationView::paint(QPainter* painter)
{
    const auto rect = surface_ ? surface_->DisplayRect() : std::nullopt;
    const auto size = surface_ ? owner_.SizeOf(*surface_) : std::nullopt;
    // The remote size is a divisor in the scale below, so zero must not get past this point.
    if (!rect || !size || size->width() <= 0 || size->height() <= 0) {
        cache_.clear();
        return;
    }
    const double w = size->width();
    const double h = size->height();
    // Widths are in remote pixels and go through the same scale as the points, so lines keep their
    // proportion to the picture when the view is resized.
    const double strokeWidth = AnnotationGeometry::StrokeWidth(size->height());
    const double extra = owner_.InCapture() ? 2 : 0;

    painter->setRenderHint(QPainter::Antialiasing);
    // Set before the transform, because the rectangle is in this item's coordinates; after it, the
    // same numbers would be read as remote pixels.
    painter->setClipRect(*rect);
    painter->translate(rect->x(), rect->y());
    // A 1920 x 1080 screen shown in a 960 x 540 rectangle gives a scale of 0.5: a point with X =
    // 0.25 becomes 480 remote pixels, drawn 240 from the rectangle's left edge.
    painter->scale(rect->width() / w, rect->height() / h);

    // Filled with the paths drawn in this pass and swapped in at the end, so paths of strokes no
    // longer on the board drop out without a separate clean-up.
    std::map<std::int32_t, CachedPath> cache;
    for (const auto& stroke : owner_.Board().Strokes()) {
        if (stroke->Screen() != surface_->Screen())
            continue;
        const QColor colour = ColourOf(stroke->Color());
        QPen pen(colour, strokeWidth + extra, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        const auto& points = stroke->Points();
        const auto at = [&](std::size_t i) { return QPointF(points[i].X * w, points[i].Y * h); };
        switch (stroke->Tool()) {
        case AnnotationTool::Pen: {
            // A path holding only a starting point draws nothing, so a click without a drag is
            // drawn as a dot as wide as the pen.
            if (points.size() == 1) {
                const double d = pen.widthF();
                painter->setPen(Qt::NoPen);
                painter->setBrush(colour);
                painter->drawEllipse(at(0), d / 2, d / 2);
                break;
            }
            CachedPath path;
            const auto old = cache_.find(stroke->Id());
            if (old != cache_.end() && old->second.Version == stroke->Version()) {
                path = old->second;
            } else {
                path.Version = stroke->Version();
                path.Path.moveTo(at(0));
                for (std::size_t i = 1; i < points.size(); ++i)
                    path.Path.lineTo(at(i));
            }
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(path.Path);
            cache.emplace(stroke->Id(), std::move(path));
            break;
        }
        case AnnotationTool::Arrow: {
            if (points.size() < 2)
                break;
            const QPointF start = at(0);
            const QPointF end = at(points.size() - 1);
            // The head is computed from the width without extra, so its shape stays the same
            // during a capture and only its outline grows.
            const auto head = AnnotationGeometry::Arrow(start.x(), start.y(), end.x(), end.y(), strokeWidth);
            if (!head.HasHead)
                break;
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawLine(start, QPointF(head.ShaftEnd.X, head.ShaftEnd.Y));
            QPainterPath triangle;
            triangle.moveTo(head.Tip.X, head.Tip.Y);
            triangle.lineTo(head.LeftCorner.X, head.LeftCorner.Y);
            triangle.lineTo(head.RightCorner.X, head.RightCorner.Y);
            triangle.closeSubpath();
            // The outline is centred on the triangle's edge, so a width of 2 adds one remote pixel
            // outwards, as much as the shaft gains on each side.
            if (extra > 0) {
                QPen outline(colour, extra, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
                outline.setMiterLimit(10);
                painter->setPen(outline);
            } else {
                painter->setPen(Qt::NoPen);
            }
            painter->setBrush(colour);
            painter->drawPath(triangle);
            break;
        }
        case AnnotationTool::Rect: {
            if (points.size() < 2)
                break;
            const QPointF a = at(0);
            const QPointF b = at(points.size() - 1);
            if (a == b)
                break;
            // Built from opposite corners, so the drag may go in any direction; a flat drag still
            // draws a line.
            QPainterPath outline;
            outline.moveTo(a);
            outline.lineTo(b.x(), a.y());
            outline.lineTo(b);
            outline.lineTo(a.x(), b.y());
            outline.closeSubpath();
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(outline);
            break;
        }
        }
    }
    cache_ = std::move(cache);
}

} // namespace Tarnivex::Views
