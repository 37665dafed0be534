#include "views/screen/ScreenViewerWindow.h"

#include "views/screen/ScreenViewerView.h"
#include "views/screen/WindowPlacement.h"

#include "core/Errors.h"
#include "core/PostToMain.h"
#include "core/UnexpectedErrors.h"

namespace Tarnivex::Views {

namespace {

ScreenViewerView* Required(ScreenViewerView* view)
{
    if (!view)
        throw Core::ArgumentError("view");
    return view;
}

} // namespace

ScreenViewerWindow::ScreenViewerWindow(ScreenViewerView* view, QWindow* owner) : view_(Required(view))
{
    // Without an icon of its own a window shows the console's (the application's window icon).
    setTitle(view_->Title());
    resize(1280, 800);
    setMinimumSize(QSize(640, 400));
    setColor(Qt::black);
    // Owned by the main window: it stays above it and never keeps the console running on its own.
    if (owner)
        setTransientParent(owner);
    PlaceOver(*this, owner);
    view_->setParentItem(contentItem());
    view_->setSize(contentItem()->size());
    connect(contentItem(), &QQuickItem::widthChanged, view_,
            [this] { view_->setWidth(contentItem()->width()); });
    connect(contentItem(), &QQuickItem::heightChanged, view_,
            [this] { view_->setHeight(contentItem()->height()); });
    view_->SetHost(this, this);
    connect(view_, &ScreenViewerView::closed, this, [this] {
        viewClosed_ = true;
        Core::PostToMain(this, [this] { close(); });
    });
    connect(this, &QWindow::windowStateChanged, this, &ScreenViewerWindow::OnStateChanged);
}

ScreenViewerWindow::~ScreenViewerWindow()
{
    // The view and its surfaces go before the window's scene graph.
    delete view_;
}

void ScreenViewerWindow::SetFullScreen(ScreenViewerView& view, bool on)
{
    if (&view != view_)
        return;
    const bool full = windowStates().testFlag(Qt::WindowFullScreen);
    if (full == on) {
        view_->ApplyFullScreen(full);
        return;
    }
    if (on) {
        restoreState_ = windowStates();
        setWindowStates(Qt::WindowFullScreen);
    } else {
        setWindowStates(restoreState_);
    }
}

void ScreenViewerWindow::OnStateChanged(Qt::WindowState state)
{
    if (state == Qt::WindowMinimized)
        return;
    view_->ApplyFullScreen(state == Qt::WindowFullScreen);
}

bool ScreenViewerWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Close) {
        if (!viewClosed_) {
            event->ignore();
            Core::FireAndForget(view_->StopAsync());
            return true;
        }
        const bool handled = QQuickWindow::event(event);
        if (event->isAccepted()) {
            // Returns the same stop, which has ended.
            Core::FireAndForget(view_->StopAsync());
            Q_EMIT windowClosed();
        }
        return handled;
    }
    return QQuickWindow::event(event);
}

void ScreenViewerWindow::showEvent(QShowEvent* event)
{
    QQuickWindow::showEvent(event);
    if (opened_)
        return;
    opened_ = true;
    view_->SetShown(true);
    Core::FireAndForget(view_->StartAsync());
}

} // namespace Tarnivex::Views
