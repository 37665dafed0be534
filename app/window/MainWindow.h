#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <functional>

namespace Tarnivex::App {

// The main window as start-up handles it: raising it on activation, and a close handler that may defer
// a close request once.
class MainWindow final : public QObject {
    Q_OBJECT
public:
    // Returns true to let the window close, false to cancel this close request.
    using CloseHandler = std::function<bool()>;

    explicit MainWindow(QQuickWindow* window);

    QQuickWindow* Window() const { return window_; }
    void SetCloseHandler(CloseHandler handler) { closeHandler_ = std::move(handler); }

    // Restores a minimised window, shows and focuses it, and raises it above the others without leaving
    // it on top.
    void BringToFront();
    void Close();
    quintptr NativeHandle() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> window_;
    CloseHandler closeHandler_;
};

} // namespace Tarnivex::App
