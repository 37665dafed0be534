/*
 * Hosts the surface in a top-level window, keeps the two the same size and turns activation
 * changes and accepted closes into signals. The surface is checked before anything else, so the
 * rest of the class uses it without a null test.
 */
#include "views/screen/DetachedScreenWindow.h"

#include "views/screen/ScreenSurface.h"
#include "views/screen/WindowPlacement.h"

#include "core/Errors.h"

#include <QQuickItem>

namespace Tarnivex::Views {

namespace {

ScreenSurface* Required(ScreenSurface* surface)
{
    if (!surface)
        throw Core::ArgumentError("surface");
    return surface;
}

} // namespace

DetachedScreenWindow::DetachedScreenWindow(const QString& title, ScreenSurface* surface, QWindow* owner)
    : surface_(Required(surface))
{
    // Without an icon of its own a window shows the console's (the application's window icon).
    setTitle(title);
    resize(1100, 680);
    setMinimumSize(QSize(480, 320));
    setColor(Qt::black);
    PlaceOver(*this, owner);
    // This sets only the visual parent, not the QObject owner, so the destructor deletes the
    // surface itself.
    surface_->setParentItem(contentItem());
    surface_->setSize(contentItem()->size());
    // The size set above covers the present; these connections follow later changes and end with
    // the surface, their context object.
    connect(contentItem(), &QQuickItem::widthChanged, surface_,
            [this] { surface_->setWidth(contentItem()->width()); });
    connect(contentItem(), &QQuickItem::heightChanged, surface_,
            [this] { surface_->setHeight(contentItem()->height()); });
    connect(this, &QWindow::activeChanged, this, [this] {
        // A repeated notice of the same state sends no second signal.
        if (isActive() == wasActive_)
            return;
        wasActive_ = isActive();
        if (wasActive_)
            Q_EMIT activated();
        else
            Q_EMIT deactivated();
    });
}

DetachedScreenWindow::~DetachedScreenWindow()
{
    // The surface goes before the window's scene graph.
    delete surface_;
}

bool DetachedScreenWindow::event(QEvent* event)
{
    const bool closing = event->type() == QEvent::Close;
    const bool handled = QQuickWindow::event(event);
    // Tested after the base class has run, since a handler of the closing signal can still refuse
    // the close.
    if (closing && event->isAccepted())
        Q_EMIT windowClosed();
    return handled;
}

void DetachedScreenWindow::showEvent(QShowEvent* event)
{
    QQuickWindow::showEvent(event);
    surface_->forceActiveFocus();
}

} // namespace Tarnivex::Views
