#pragma once

#include "views/screen/IScreenViewerHost.h"

#include <QPointer>
#include <QQuickWindow>

namespace Tarnivex::Views {

class ScreenViewerView;

// The window of one screen view (1280 × 800, at least 640 × 400, black): it starts the view when it opens
// and closes only once the view has stopped. A close asked for before that starts the view's one stop and
// is refused; the view's end closes the window. Full screen is the window's state; maximizing or restoring
// leaves it, minimizing keeps it. UI thread.
class ScreenViewerWindow : public QQuickWindow, public IScreenViewerHost {
    Q_OBJECT

public:
    // A missing view is an argument error ("view"). The window owns the view; it is not shown yet.
    explicit ScreenViewerWindow(ScreenViewerView* view, QWindow* owner = nullptr);
    ~ScreenViewerWindow() override;

    ScreenViewerView& View() const { return *view_; }
    bool ViewClosed() const { return viewClosed_; }
    void SetFullScreen(ScreenViewerView& view, bool on) override;

Q_SIGNALS:
    // The window has closed for good (after its view stopped).
    void windowClosed();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void OnStateChanged(Qt::WindowState state);

    ScreenViewerView* view_;
    bool viewClosed_ = false;
    bool opened_ = false;
    Qt::WindowStates restoreState_ = Qt::WindowNoState;
};

} // namespace Tarnivex::Views
