#include "app/window/MainWindow.h"

#include <QEvent>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstring>

namespace Tarnivex::App {
namespace {

// Window managers hold back an application's own request for focus when another window got the user's
// attention later; a request that says it comes from a pager is carried out. Asked only for the one
// window of this console, after another start of it asked for exactly that.
void ActivateAsPager(QWindow& window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    static const char name[] = "_NET_ACTIVE_WINDOW";
    const auto cookie = xcb_intern_atom(connection, 0, sizeof(name) - 1, name);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!atom)
        return;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof(message));
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.winId());
    message.type = atom->atom;
    message.data.data32[0] = 2; // source: a pager
    message.data.data32[1] = XCB_CURRENT_TIME;
    std::free(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

} // namespace

MainWindow::MainWindow(QQuickWindow* window) : QObject(window), window_(window)
{
    window_->installEventFilter(this);
}

void MainWindow::BringToFront()
{
    if (!window_)
        return;
    if (window_->windowStates() & Qt::WindowMinimized)
        window_->showNormal();
    window_->show();
    window_->raise();
    window_->requestActivate();
    ActivateAsPager(*window_);
    window_->setFlag(Qt::WindowStaysOnTopHint, true);
    window_->setFlag(Qt::WindowStaysOnTopHint, false);
}

void MainWindow::Close()
{
    if (window_)
        window_->close();
}

quintptr MainWindow::NativeHandle() const
{
    return window_ && window_->handle() ? static_cast<quintptr>(window_->winId()) : 0;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The event's type first: the filter also sees the window's last events while it is being destroyed,
    // when reading `window_` (a cast to the window's own type) is no longer allowed.
    if (event->type() == QEvent::Close && watched == window_ && closeHandler_ && !closeHandler_()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Tarnivex::App
