#pragma once

#include <QQuickWindow>

namespace Tarnivex::Views {

class ScreenSurface;

// A window of its own around one screen surface of a view (1100 × 680, at least 480 × 320, black): the
// surface fills it and takes the keyboard focus when it opens. Its closing hands it back to the view.
class DetachedScreenWindow : public QQuickWindow {
    Q_OBJECT

public:
    // A missing surface is an argument error. The window owns the surface; it is placed over its owner.
    DetachedScreenWindow(const QString& title, ScreenSurface* surface, QWindow* owner = nullptr);
    ~DetachedScreenWindow() override;

    ScreenSurface& Surface() const { return *surface_; }

Q_SIGNALS:
    void activated();
    void deactivated();
    // The window was closed (by the user, the window manager or the view).
    void windowClosed();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    ScreenSurface* surface_;
    bool wasActive_ = false;
};

} // namespace Tarnivex::Views
