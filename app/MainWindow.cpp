/*
 * Brings a window to the front, closes it and lets a handler refuse its closing through an event
 * filter.
 */
#include "MainWindow.h"

#include <QEvent>

namespace Tarnivex::App {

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
    // Setting and clearing the flag lifts the window above the others without keeping it there.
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
    // winId() would create the native window if none existed, hence the handle test first.
    return window_ && window_->handle() ? static_cast<quintptr>(window_->winId()) : 0;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close && closeHandler_ && !closeHandler_()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Tarnivex::App
