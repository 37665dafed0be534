#pragma once

#include "views/screen/IScreenViewerHost.h"
#include "views/screen/ScreenTabs.h"

#include "core/Event.h"

#include <QQuickWindow>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace Tarnivex::Views {

class ScreenTab;
class ScreenViewerView;

// The one window of the screen views as tabs (1280 × 800, at least 640 × 400, black): one view visible at a
// time, the selected one; the views start once the window has opened. Closing it with several views asks
// first when the user closes it; otherwise it stops every view, and it closes after the last one has
// stopped. Its layout is ScreenTabsLayout.qml, bound to this object as `host`. UI thread.
class ScreenTabsWindow : public QQuickWindow, public IScreenViewerHost {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The tabs window is made by the home page.")
    Q_PROPERTY(QVariantList headers READ Headers NOTIFY headersChanged FINAL)
    Q_PROPERTY(bool tabStripVisible READ TabStripVisible NOTIFY tabStripVisibleChanged FINAL)
    Q_PROPERTY(bool confirmingClose READ ConfirmingClose NOTIFY confirmingCloseChanged FINAL)

public:
    explicit ScreenTabsWindow(QQmlEngine& engine, QWindow* owner = nullptr);
    ~ScreenTabsWindow() override;

    // Adds a view as a tab and selects it; the window owns it. A missing view is an argument error.
    void Add(ScreenViewerView* view);
    // Selects the view's tab and brings the window forward.
    void Present(ScreenViewerView* view);
    void SetFullScreen(ScreenViewerView& view, bool on) override;
    // Stops every view (each once).
    void CloseAll();
    // The program's close (the home page's, the application's end): stops every view without asking; any
    // other close (the user's, the window manager's) asks first when several views are open.
    void CloseByProgram();

    const ScreenTabs<ScreenViewerView>& Tabs() const { return tabs_; }
    // The headers in tab order (ScreenTab objects).
    QVariantList Headers() const;
    bool TabStripVisible() const { return tabStripVisible_; }
    bool ConfirmingClose() const { return confirmingClose_; }
    QQuickItem* Layout() const { return layout_; }

    // The tab strip's commands: a header's click selects its view, its close button closes the view.
    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void closeTab(int index);
    Q_INVOKABLE void cancelCloseAll();
    Q_INVOKABLE void confirmCloseAll();

Q_SIGNALS:
    void headersChanged();
    void tabStripVisibleChanged();
    void confirmingCloseChanged();
    // The window has closed.
    void windowClosed();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void OnSelectionChanged(const ScreenTabSelection<ScreenViewerView>& change);
    void Remove(ScreenViewerView* view);
    void ApplyFullScreen();
    void SetConfirming(bool on);

    QQuickItem* layout_ = nullptr;
    QQuickItem* views_ = nullptr;
    ScreenTabs<ScreenViewerView> tabs_;
    std::vector<ScreenTab*> headers_;
    bool opened_ = false;
    bool closingByProgram_ = false;
    bool tabStripVisible_ = true;
    bool confirmingClose_ = false;
    Qt::WindowStates restoreState_ = Qt::WindowNoState;
    Core::Subscription selection_;
};

} // namespace Tarnivex::Views
