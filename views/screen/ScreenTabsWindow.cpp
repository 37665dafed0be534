/*
 * Hosts several screen views in one window and shows the selected one under a QML layout. tabs_
 * holds the order and the selection, headers_ the ScreenTab of each view, and a selection change
 * hides one view and shows the other. Views start with the window's first show, or on Add after
 * it. A view that emits closed is taken out by Remove; a close of the window is refused while tabs
 * remain, so the views are stopped first and the last removal closes the window.
 */
#include "views/screen/ScreenTabsWindow.h"

#include "views/screen/ScreenTab.h"
#include "views/screen/ScreenViewerView.h"
#include "views/screen/WindowPlacement.h"

#include "core/Errors.h"
#include "core/PostToMain.h"
#include "core/UnexpectedErrors.h"
#include "localization/ScreenTexts.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <algorithm>

namespace Tarnivex::Views {

using Localization::ScreenTexts;

ScreenTabsWindow::ScreenTabsWindow(QQmlEngine& engine, QWindow* owner)
{
    // Without an icon of its own a window shows the console's (the application's window icon).
    setTitle(ScreenTexts::TabsTitle());
    resize(1280, 800);
    setMinimumSize(QSize(640, 400));
    setColor(Qt::black);
    // Owned by the main window: it stays above it and never keeps the console running on its own.
    if (owner)
        setTransientParent(owner);
    PlaceOver(*this, owner);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tarnivex/Views/ScreenTabsLayout.qml")));
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("host"), QVariant::fromValue(static_cast<QObject*>(this))}});
    layout_ = qobject_cast<QQuickItem*>(made);
    if (!layout_) {
        delete made;
        throw Core::InvalidOperationError("Onglets d'écran non construits : " +
                                          component.errorString().toStdString());
    }
    QQmlEngine::setObjectOwnership(layout_, QQmlEngine::CppOwnership);
    layout_->setParent(this);
    layout_->setParentItem(contentItem());
    // The size signals report later changes only, so the first size is set by hand.
    layout_->setSize(contentItem()->size());
    connect(contentItem(), &QQuickItem::widthChanged, layout_,
            [this] { layout_->setWidth(contentItem()->width()); });
    connect(contentItem(), &QQuickItem::heightChanged, layout_,
            [this] { layout_->setHeight(contentItem()->height()); });
    views_ = layout_->findChild<QQuickItem*>(QStringLiteral("ScreenViews"));
    if (!views_)
        throw Core::InvalidOperationError("Onglets d'écran sans ScreenViews.");
    selection_ = tabs_.SelectionChanged.Subscribe(
        [this](const ScreenTabSelection<ScreenViewerView>& change) { OnSelectionChanged(change); });
    // A minimised window keeps its tab strip and view as they were; the state it comes back in is
    // applied then.
    connect(this, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        if (state != Qt::WindowMinimized)
            ApplyFullScreen();
    });
}

ScreenTabsWindow::~ScreenTabsWindow()
{
    selection_.Reset();
    // The views and their surfaces go before the window's scene graph, the layout after them.
    for (ScreenViewerView* view : std::vector<ScreenViewerView*>(tabs_.Items())) {
        // A closed signal sent while the view is deleted must not reach Remove in a window being
        // torn down.
        view->disconnect(this);
        delete view;
    }
    delete std::exchange(layout_, nullptr);
}

QVariantList ScreenTabsWindow::Headers() const
{
    QVariantList headers;
    for (ScreenTab* header : headers_)
        headers.append(QVariant::fromValue(header));
    return headers;
}

void ScreenTabsWindow::Add(ScreenViewerView* view)
{
    if (!view)
        throw Core::ArgumentError("view");
    view->SetHost(this, this);
    view->setVisible(false);
    connect(view, &ScreenViewerView::closed, this, [this, view] { Remove(view); });
    view->setParentItem(views_);
    view->setSize(views_->size());
    connect(views_, &QQuickItem::widthChanged, view, [this, view] { view->setWidth(views_->width()); });
    connect(views_, &QQuickItem::heightChanged, view, [this, view] { view->setHeight(views_->height()); });
    // The header has to exist before Open, whose selection change marks the header of the new view
    // as selected.
    headers_.push_back(new ScreenTab(view, this));
    Q_EMIT headersChanged();
    tabs_.Open(view);
    // Before the first show nothing is started here: showEvent starts the views open by then, so
    // none starts twice.
    if (opened_) {
        Core::FireAndForget(view->StartAsync());
        Present(view);
    } else if (!isVisible()) {
        show();
    }
}

void ScreenTabsWindow::Present(ScreenViewerView* view)
{
    if (view)
        tabs_.Select(view);
    if (windowStates().testFlag(Qt::WindowMinimized))
        setWindowStates(windowStates() & ~Qt::WindowMinimized);
    requestActivate();
}

void ScreenTabsWindow::OnSelectionChanged(const ScreenTabSelection<ScreenViewerView>& change)
{
    if (ScreenViewerView* previous = change.Previous) {
        previous->setVisible(false);
        previous->ApplyFullScreen(false);
        previous->SetShown(false);
    }
    if (ScreenViewerView* current = change.Current) {
        current->setVisible(true);
        current->ApplyFullScreen(windowStates().testFlag(Qt::WindowFullScreen));
        current->SetShown(true);
    }
    for (ScreenTab* header : headers_)
        header->SetSelected(header->View() == change.Current);
    setTitle(change.Current ? ScreenTexts::TabsWindowTitle(change.Current->Title())
                            : ScreenTexts::TabsTitle());
}

void ScreenTabsWindow::Remove(ScreenViewerView* view)
{
    // With tabs A, B, C, closing the selected B (index 1) selects C; closing the selected C (index
    // 2) gives min(2, 1) = 1, so B. The view is still alive while OnSelectionChanged hides it.
    tabs_.Close(view);
    const auto at =
        std::find_if(headers_.begin(), headers_.end(), [&](ScreenTab* h) { return h->View() == view; });
    if (at != headers_.end()) {
        (*at)->deleteLater();
        headers_.erase(at);
        Q_EMIT headersChanged();
    }
    view->disconnect(this);
    view->setParentItem(nullptr);
    // This runs inside the view's own closed signal, so the view may only be deleted once control
    // is back in the event loop.
    view->deleteLater();
    if (tabs_.Items().empty())
        // After the current handling: a view added in between keeps the window open.
        Core::PostToMain(this, [this] {
            if (tabs_.Items().empty())
                CloseByProgram();
        });
}

void ScreenTabsWindow::ApplyFullScreen()
{
    const bool full = windowStates().testFlag(Qt::WindowFullScreen);
    // The strip is out of date when its visibility equals full: visible (true) in full screen
    // (true) becomes false.
    if (tabStripVisible_ == full) {
        tabStripVisible_ = !full;
        Q_EMIT tabStripVisibleChanged();
    }
    if (ScreenViewerView* selected = tabs_.Selected())
        selected->ApplyFullScreen(full);
}

void ScreenTabsWindow::SetFullScreen(ScreenViewerView& view, bool on)
{
    if (&view != tabs_.Selected())
        return;
    const bool full = windowStates().testFlag(Qt::WindowFullScreen);
    // No state change will follow, so the view is brought in line directly; otherwise
    // windowStateChanged leads to ApplyFullScreen.
    if (full == on) {
        ApplyFullScreen();
        return;
    }
    if (on) {
        // full is false here, so the saved state, for instance maximised, is never full screen
        // itself.
        restoreState_ = windowStates();
        setWindowStates(Qt::WindowFullScreen);
    } else {
        setWindowStates(restoreState_);
    }
}

void ScreenTabsWindow::CloseAll()
{
    // A copy is walked, since a view that stops at once may reach Remove and change the list.
    for (ScreenViewerView* view : std::vector<ScreenViewerView*>(tabs_.Items()))
        if (!view->IsStopping())
            Core::FireAndForget(view->StopAsync());
}

void ScreenTabsWindow::CloseByProgram()
{
    closingByProgram_ = true;
    close();
    // Cleared again in case close() brought no close event that used it up; otherwise the user's
    // next close would skip the question.
    closingByProgram_ = false;
}

void ScreenTabsWindow::selectTab(int index)
{
    if (index >= 0 && std::size_t(index) < headers_.size())
        tabs_.Select(headers_[std::size_t(index)]->View());
}

void ScreenTabsWindow::closeTab(int index)
{
    if (index >= 0 && std::size_t(index) < headers_.size())
        headers_[std::size_t(index)]->View()->close();
}

void ScreenTabsWindow::cancelCloseAll()
{
    SetConfirming(false);
}

void ScreenTabsWindow::confirmCloseAll()
{
    SetConfirming(false);
    CloseAll();
}

void ScreenTabsWindow::SetConfirming(bool on)
{
    if (on == confirmingClose_)
        return;
    confirmingClose_ = on;
    Q_EMIT confirmingCloseChanged();
}

// With three tabs, a user's close is ignored and a confirmation asked; confirmCloseAll then stops
// the views, and once each has emitted closed, the last Remove posts a close that finds no tabs,
// passes to QQuickWindow and emits windowClosed. A single tab is stopped without the question.
bool ScreenTabsWindow::event(QEvent* event)
{
    if (event->type() != QEvent::Close)
        return QQuickWindow::event(event);
    if (!tabs_.Items().empty()) {
        event->ignore();
        // Only the user's own close of several sessions asks first; the program's stops them all.
        const bool byProgram = std::exchange(closingByProgram_, false);
        if (tabs_.Items().size() >= 2 && !byProgram) {
            if (windowStates().testFlag(Qt::WindowMinimized))
                setWindowStates(windowStates() & ~Qt::WindowMinimized);
            requestActivate();
            SetConfirming(true);
        } else {
            CloseAll();
        }
        return true;
    }
    const bool handled = QQuickWindow::event(event);
    // A QML handler of the closing signal can still refuse, which leaves the event unaccepted.
    if (event->isAccepted())
        Q_EMIT windowClosed();
    return handled;
}

void ScreenTabsWindow::showEvent(QShowEvent* event)
{
    QQuickWindow::showEvent(event);
    if (opened_)
        return;
    // Set before the loop, so a view added while these start is started by Add, and a later show
    // starts nothing again.
    opened_ = true;
    for (ScreenViewerView* view : std::vector<ScreenViewerView*>(tabs_.Items()))
        Core::FireAndForget(view->StartAsync());
}

} // namespace Tarnivex::Views
