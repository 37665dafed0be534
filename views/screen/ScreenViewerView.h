#pragma once

#include "views/screen/ScreenFrameSlots.h"
#include "views/screen/ScreenViewRequestMembers.h"

#include "core/AsyncLatch.h"
#include "core/Event.h"
#include "session/ScreenRefresh.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QTimer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <vector>

class QKeyEvent;
class QQmlEngine;

namespace Tarnivex::Views {

class DetachedScreenWindow;
class ICaptureSaveDialog;
class IScreenViewerHost;
class RemoteInput;
class RemoteInputLink;
class ScreenAnnotations;
class ScreenSurface;
class ScreensPanel;

// The remote screen view of one support session: its layout (ScreenViewerLayout.qml, which binds to this
// object as `view` and calls its commands), its screen surfaces, the hand-off of decoded frames from the
// session's decode threads, the remote pointer, the screen choice and the detached screens. Built on the
// UI thread; the session's image-ready event is handled on the decode thread and everything else on the UI
// thread (the other events are posted, frames and pointer positions before the rest).
class ScreenViewerView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A screen view is built by its opener.")
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    Q_PROPERTY(QObject* chat READ Chat CONSTANT FINAL)
    Q_PROPERTY(QString statusText READ StatusText NOTIFY statusTextChanged FINAL)
    Q_PROPERTY(QString overlayText READ OverlayText NOTIFY overlayChanged FINAL)
    Q_PROPERTY(bool overlayVisible READ OverlayVisible NOTIFY overlayChanged FINAL)
    Q_PROPERTY(QString link READ Link NOTIFY linkStateChanged FINAL)
    Q_PROPERTY(bool fullScreen READ FullScreen NOTIFY fullScreenChanged FINAL)
    Q_PROPERTY(bool actualSize READ ActualSize NOTIFY actualSizeChanged FINAL)
    Q_PROPERTY(bool inputOn READ InputOn WRITE SetInputOn NOTIFY inputOnChanged FINAL)
    Q_PROPERTY(QStringList pickerItems READ PickerItems NOTIFY screensChanged FINAL)
    Q_PROPERTY(int pickerIndex READ PickerIndex NOTIFY screensChanged FINAL)
    Q_PROPERTY(bool pickerVisible READ PickerVisible NOTIFY screensChanged FINAL)
    Q_PROPERTY(bool detachVisible READ DetachVisible NOTIFY screensChanged FINAL)
    Q_PROPERTY(QStringList screensMenuItems READ ScreensMenuItems NOTIFY screensChanged FINAL)
    // Input, annotations and capture.
    Q_PROPERTY(QString inputIcon READ InputIcon NOTIFY inputModeChanged FINAL)
    Q_PROPERTY(QString inputTip READ InputTip NOTIFY inputModeChanged FINAL)
    Q_PROPERTY(QString inputMenuTip READ InputMenuTip NOTIFY inputModeChanged FINAL)
    Q_PROPERTY(bool annotationsAvailable READ AnnotationsAvailable NOTIFY annotationModeChanged FINAL)
    Q_PROPERTY(bool annotating READ Annotating NOTIFY annotationModeChanged FINAL)
    Q_PROPERTY(Tarnivex::Views::ScreenAnnotations* annotations READ Annotations CONSTANT FINAL)
    Q_PROPERTY(bool captureAvailable READ CaptureAvailable NOTIFY captureAvailableChanged FINAL)

public:
    static constexpr std::chrono::milliseconds PointerHoldTime{1500};
    static constexpr std::chrono::milliseconds PointerTick{250};
    static constexpr std::chrono::milliseconds NoticeTime{6000};

    // Builds the layout; the view starts nothing until it is started. A missing viewer factory is an
    // argument error.
    ScreenViewerView(QQmlEngine& engine, ScreenViewRequestMembers members, QQuickItem* parent = nullptr);
    ~ScreenViewerView() override;

    const QString& Title() const { return members_.Title; }
    // The computer's name, handed by the opener before the view is hosted (captures, the tab's label).
    const QString& MachineName() const { return machineName_; }
    void SetMachineName(const QString& name) { machineName_ = name; }
    QObject* Chat() const { return members_.Chat.data(); }
    // The root of the layout; its named controls are found by their objectName.
    QQuickItem* Layout() const { return layout_; }

    // Hosting.
    IScreenViewerHost* Host() const { return host_; }
    QWindow* HostWindow() const { return hostWindow_.data(); }
    void SetHost(IScreenViewerHost* host, QWindow* window);
    bool IsShown() const { return shown_; }
    void SetShown(bool shown);
    bool FullScreen() const { return fullScreen_; }
    void ApplyFullScreen(bool on);
    Q_INVOKABLE void requestFullScreen(bool on);

    // Lifecycle: a session from the factory, started once the view starts; the one stop ends it.
    QCoro::Task<void> StartAsync();
    QCoro::Task<void> StopAsync();
    bool IsStopping() const { return stopping_; }
    bool IsClosed() const { return closed_; }
    // A view hosted by its own window closes the window (whose closing stops the view); else it stops.
    Q_INVOKABLE void close();
    const std::shared_ptr<Session::ScreenViewer>& Viewer() const { return viewer_; }

    // Status line and overlay.
    const QString& StatusText() const { return status_; }
    const QString& OverlayText() const { return overlayText_; }
    bool OverlayVisible() const { return overlayVisible_; }
    void ShowMessage(const QString& text);
    void ShowNotice(const QString& text);
    const QString& Link() const { return link_; }
    void SetLink(const QString& state);

    // Frames (Part of the decode path): decode thread, then the UI thread's render of one screen.
    void OnImageReady(Session::ScreenViewer& sender, const Session::ScreenImage& image);
    void Render(std::int32_t screen);
    std::int64_t FramesShown() const { return framesShown_.load(std::memory_order_relaxed); }
    std::int64_t LastImageTime() const { return lastImageTime_; }

    // Pointer.
    void ApplyShape(const Contracts::Screen::PointerShape& shape);
    void StorePointer(const Contracts::Screen::PointerPosition& position);
    void UpdatePointer();
    const std::optional<Contracts::Screen::PointerShape>& Shape() const { return shape_; }
    const std::optional<Contracts::Screen::PointerPosition>& PointerOf(std::int32_t screen) const
    {
        return pointers_.at(std::size_t(screen));
    }
    bool InputOn() const { return inputOn_; }
    void SetInputOn(bool on);

    // Screens.
    void OnLayoutChanged(const std::vector<Contracts::Screen::ScreenInfo>& layout);
    void RebuildScreens();
    Q_INVOKABLE void pick(int position);
    Q_INVOKABLE void detachSelected();
    Q_INVOKABLE void setActualSize(bool on);
    bool ActualSize() const { return actualSize_; }
    std::vector<std::int32_t> ShownScreens() const;
    std::vector<ScreenSurface*> MainSurfaces() const;
    std::vector<ScreenSurface*> SurfacesOf(std::int32_t screen) const;
    std::vector<ScreenSurface*> AllSurfaces() const;
    void FocusScreen();
    ScreensPanel& Area() const { return *area_; }
    const std::map<std::int32_t, DetachedScreenWindow*>& DetachedWindows() const { return detached_; }
    bool Single() const { return single_; }
    std::int32_t PickedIndex() const { return picked_; }

    const QStringList& PickerItems() const { return pickerItems_; }
    int PickerIndex() const { return pickerIndex_; }
    bool PickerVisible() const { return pickerItems_.size() > 0; }
    bool DetachVisible() const { return screens_.size() > 1 && single_; }
    const QStringList& ScreensMenuItems() const { return screensMenuItems_; }

    // Commands that depend on the picture.
    Q_INVOKABLE void wakeDisplay();
    Q_INVOKABLE void refreshScreen();

    // Input (ScreenViewerViewInput.cpp): the technician's keys and pointer go to the surface that holds the
    // focus, and to the remote computer only while control is on and the view is not annotating.
    RemoteInput& Input() const { return *input_; }
    bool IsGuiding() const;
    void UpdateInputMode();
    const QString& InputIcon() const { return inputIcon_; }
    const QString& InputTip() const { return inputTip_; }
    const QString& InputMenuTip() const { return inputMenuTip_; }
    // The Actions menu's key combinations ("MetaLeft", "KeyD"...), then the focus to the screen.
    Q_INVOKABLE void sendCombo(const QStringList& codes);
    // Typed text (1 to 2000 characters) while in control; whether it was sent.
    Q_INVOKABLE bool sendText(const QString& text);

    // Annotations (ScreenViewerViewInput.cpp).
    ScreenAnnotations* Annotations() const { return annotations_.get(); }
    bool AnnotationsAvailable() const;
    bool Annotating() const;
    void SetAnnotating(bool on, bool focus);
    void UpdateAnnotationMode();
    Q_INVOKABLE void setAnnotating(bool on) { SetAnnotating(on, true); }
    Q_INVOKABLE void toggleAnnotating() { SetAnnotating(!Annotating(), true); }

    // Capture (ScreenViewerViewCapture.cpp): the main area's pictures at their places in the remote desktop.
    std::optional<QImage> CaptureScreens() const;
    bool CaptureAvailable() const { return captureAvailable_; }
    // The save dialog; the platform's by default.
    void SetCaptureSaveDialog(std::shared_ptr<ICaptureSaveDialog> dialog);
    QCoro::Task<void> SaveCaptureAsync();
    QCoro::Task<void> CopyCaptureAsync();
    Q_INVOKABLE void saveCapture();
    Q_INVOKABLE void copyCapture();

Q_SIGNALS:
    void statusTextChanged();
    void overlayChanged();
    void linkStateChanged();
    void fullScreenChanged();
    void actualSizeChanged();
    void inputOnChanged();
    void screensChanged();
    void inputModeChanged();
    void annotationModeChanged();
    void captureAvailableChanged();
    // Raised once, on the UI thread, when the view has stopped for good.
    void closed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void Post(std::function<void()> work, bool render);
    void Wire(const std::shared_ptr<Session::ScreenViewer>& viewer);
    void OnStateChanged(Transport::PeerState state);
    bool HasLiveLink() const;
    QCoro::Task<void> StopCoreAsync();
    void Release();
    void SetStatus(const QString& text);
    void SetOverlayVisible(bool visible);
    ScreenSurface* NewSurface(std::int32_t screen);
    void OnDetachedClosed(std::int32_t screen);
    std::optional<Contracts::Screen::ScreenInfo> InfoOf(std::int32_t screen) const;
    // Hook points of the input, annotations and capture (ScreenViewerViewInput.cpp,
    // ScreenViewerViewCapture.cpp).
    void InitializeInput();
    void AttachInput(ScreenSurface* surface);
    void OnInputHidden();
    void OnControlChanged(bool on);
    void OnWindowKeyDown(QKeyEvent& event);
    void UpdateCaptureAvailable();

    ScreenViewRequestMembers members_;
    QString machineName_;
    QQuickItem* layout_ = nullptr;
    ScreensPanel* area_ = nullptr;

    IScreenViewerHost* host_ = nullptr;
    QPointer<QWindow> hostWindow_;
    bool shown_ = false;
    bool fullScreen_ = false;
    bool actualSize_ = false;
    bool inputOn_ = true;
    bool stopping_ = false;
    bool closed_ = false;
    Core::AsyncLatch stopped_;

    QString status_;
    QString lastStatus_;
    QString overlayText_;
    bool overlayVisible_ = false;
    bool imageShownOnce_ = false;
    QString link_;
    QTimer noticeTimer_;

    std::vector<Contracts::Screen::ScreenInfo> screens_;
    bool single_ = true;
    std::int32_t picked_ = 0;
    bool pickerUpdating_ = false;
    QStringList pickerItems_;
    int pickerIndex_ = -1;
    QStringList screensMenuItems_;
    std::map<std::int32_t, DetachedScreenWindow*> detached_;

    std::array<std::optional<Contracts::Screen::PointerPosition>, 4> pointers_;
    std::optional<Contracts::Screen::PointerShape> shape_;
    QImage shapeBitmap_;
    std::optional<QCursor> shapeCursor_;
    QTimer pointerTimer_;
    QElapsedTimer lastLocalMove_;

    std::atomic<std::int64_t> framesShown_{0};
    std::int64_t lastImageTime_ = 0;
    Session::ScreenRefresh refresh_;
    QElapsedTimer clock_;

    // Input, annotations and capture.
    std::unique_ptr<RemoteInputLink> inputLink_;
    std::unique_ptr<RemoteInput> input_;
    std::unique_ptr<ScreenAnnotations> annotations_;
    std::shared_ptr<ICaptureSaveDialog> captureDialog_;
    QString inputIcon_ = QStringLiteral("souris");
    QString inputTip_;
    QString inputMenuTip_;
    const void* annotatedSession_ = nullptr;
    std::vector<Contracts::Screen::ScreenInfo> annotatedScreens_;
    bool captureAvailable_ = false;

    ScreenFrameSlots slots_;
    std::shared_ptr<Session::ScreenViewer> viewer_;
    // Last, so that they end first: no handler runs once the view is being taken apart.
    std::vector<Core::Subscription> subscriptions_;
};

} // namespace Tarnivex::Views
