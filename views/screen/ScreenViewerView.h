#pragma once

#include "views/screen/ComputerInfoWindow.h"
#include "views/screen/ScreenFrameSlots.h"
#include "views/screen/ScreenMenuModels.h"
#include "views/screen/ScreenSessionController.h"
#include "views/screen/ScreenViewActions.h"
#include "views/screen/ScreenViewRequest.h"
#include "views/screen/ScreenViewSettings.h"

#include "core/AsyncLatch.h"
#include "core/Event.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QQmlEngine;

namespace Tarnivex::Views {

class DetachedScreenWindow;
class HandOverMenu;
class ICaptureSaveDialog;
class IScreenViewerHost;
class RemoteInput;
class RemoteInputLink;
class ScreenAnnotations;
class ScreenClipboard;
class LentBuffers;
class ScreenSurface;
class ScreensPanel;

// The remote screen view of one support session: its layout (ScreenViewerLayout.qml, which binds to this
// object as `view` and calls its commands), its screen surfaces, the hand-off of decoded frames from the
// session's decode threads, the remote pointer, the screen choice and the detached screens. Built on the
// UI thread; the session's image-ready event is handled on the decode thread and everything else on the UI
// thread (the other events are posted, frames and pointer positions before the rest).
class ScreenViewerView : public QQuickItem {
    Q_OBJECT
    Q_MOC_INCLUDE("views/screen/HandOverMenu.h")
    Q_MOC_INCLUDE("views/screen/ScreenClipboard.h")
    QML_ELEMENT
    QML_UNCREATABLE("A screen view is built by its opener.")
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    // The sessions' life: the status line, the overlay, the link and the Retry button.
    Q_PROPERTY(Tarnivex::Views::ScreenSessionController* controller READ ControllerObject CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Views::ScreenChat* chat READ Chat CONSTANT FINAL)
    Q_PROPERTY(bool fullScreen READ FullScreen NOTIFY fullScreenChanged FINAL)
    Q_PROPERTY(bool actualSize READ ActualSize NOTIFY actualSizeChanged FINAL)
    // The scaling that every view on the same settings starts with, which the View menu's checks show.
    Q_PROPERTY(bool sharedActualSize READ SharedActualSizeOn NOTIFY actualSizeChanged FINAL)
    Q_PROPERTY(bool inputOn READ InputOn WRITE SetInputOn NOTIFY inputOnChanged FINAL)
    // The picker's entries (a detached screen marked) and the screens submenu's, changed row by row.
    Q_PROPERTY(Tarnivex::Views::ScreenEntriesModel* pickerEntries READ PickerEntries CONSTANT FINAL)
    Q_PROPERTY(int pickerIndex READ PickerIndex NOTIFY screensChanged FINAL)
    Q_PROPERTY(bool pickerVisible READ PickerVisible NOTIFY screensChanged FINAL)
    Q_PROPERTY(bool detachVisible READ DetachVisible NOTIFY screensChanged FINAL)
    Q_PROPERTY(Tarnivex::Views::ScreenEntriesModel* screensMenu READ ScreensMenu CONSTANT FINAL)
    Q_PROPERTY(bool recordingVisible READ RecordingVisible NOTIFY recordingVisibleChanged FINAL)
    Q_PROPERTY(bool floatingBarVisible READ FloatingBarVisible NOTIFY floatingBarChanged FINAL)
    // The menus' state, read again each time a menu opens (menusChanged).
    Q_PROPERTY(int quality READ Quality NOTIFY menusChanged FINAL)
    Q_PROPERTY(bool plainBackground READ PlainBackground NOTIFY menusChanged FINAL)
    Q_PROPERTY(bool backgroundVisible READ BackgroundVisible NOTIFY menusChanged FINAL)
    Q_PROPERTY(bool linuxAgent READ IsLinuxAgent NOTIFY menusChanged FINAL)
    Q_PROPERTY(bool hasLock READ HasLock CONSTANT FINAL)
    Q_PROPERTY(bool hasRestart READ HasRestart CONSTANT FINAL)
    Q_PROPERTY(bool hasSecureAttention READ HasSecureAttention CONSTANT FINAL)
    Q_PROPERTY(bool hasComputerInfo READ HasComputerInfo NOTIFY menusChanged FINAL)
    Q_PROPERTY(Tarnivex::Views::ScreenViewActions* actions READ Actions CONSTANT FINAL)
    // Sound: the switch, the volume (0 to 100) and what the sound button shows.
    Q_PROPERTY(bool audioOn READ AudioOn WRITE SetAudioOn NOTIFY audioChanged FINAL)
    Q_PROPERTY(double volume READ Volume WRITE SetVolume NOTIFY audioChanged FINAL)
    Q_PROPERTY(QString audioIcon READ AudioIcon NOTIFY audioChanged FINAL)
    Q_PROPERTY(QString audioTip READ AudioTip NOTIFY audioChanged FINAL)
    Q_PROPERTY(QString volumeLabel READ VolumeLabel NOTIFY audioChanged FINAL)
    // The customer's camera thumbnail: shown while the chat has it on and the technician did not hide it,
    // moved within the video area by its offset.
    Q_PROPERTY(bool clientCameraOn READ ClientCameraOn NOTIFY clientCameraChanged FINAL)
    Q_PROPERTY(bool clientCameraVisible READ ClientCameraVisible NOTIFY clientCameraChanged FINAL)
    Q_PROPERTY(QPointF cameraOffset READ CameraOffset NOTIFY clientCameraChanged FINAL)
    // The resolution menu, built when the View menu opens: entries of one screen, or one group per screen.
    Q_PROPERTY(bool resolutionVisible READ ResolutionVisible NOTIFY resolutionMenuChanged FINAL)
    Q_PROPERTY(
        Tarnivex::Views::ResolutionEntriesModel* resolutionEntries READ ResolutionEntries CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Views::ResolutionGroupsModel* resolutionGroups READ ResolutionGroups CONSTANT FINAL)
    // Input, annotations and capture.
    Q_PROPERTY(QString inputIcon READ InputIcon NOTIFY inputModeChanged FINAL)
    Q_PROPERTY(QString inputTip READ InputTip NOTIFY inputModeChanged FINAL)
    Q_PROPERTY(QString inputMenuTip READ InputMenuTip NOTIFY inputModeChanged FINAL)
    Q_PROPERTY(bool annotationsAvailable READ AnnotationsAvailable NOTIFY annotationModeChanged FINAL)
    Q_PROPERTY(bool annotating READ Annotating NOTIFY annotationModeChanged FINAL)
    Q_PROPERTY(Tarnivex::Views::ScreenAnnotations* annotations READ Annotations CONSTANT FINAL)
    Q_PROPERTY(bool captureAvailable READ CaptureAvailable NOTIFY captureAvailableChanged FINAL)
    // Clipboard exchange and hand-over menu.
    Q_PROPERTY(Tarnivex::Views::ScreenClipboard* clipboard READ Clipboard CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Views::HandOverMenu* handOver READ HandOver CONSTANT FINAL)

public:
    static constexpr std::chrono::milliseconds PointerHoldTime{1500};
    static constexpr std::chrono::milliseconds PointerTick{250};
    static constexpr std::chrono::milliseconds FloatingBarTime{2500};
    static constexpr int PasteLimit = 2000;

    // Builds the layout from the opener's request; the view starts nothing until it is started. Without a
    // viewer factory it never connects (its stop still runs).
    ScreenViewerView(QQmlEngine& engine, ScreenViewRequest request, QQuickItem* parent = nullptr);
    ~ScreenViewerView() override;

    const QString& Title() const { return members_.Title; }
    // The computer's name (captures, the tab's label), its computer-information loader and whether its
    // agent is a Linux one: the request's, or set again before the view is hosted.
    const QString& MachineName() const { return members_.MachineName; }
    void SetMachineName(const QString& name) { members_.MachineName = name; }
    void SetComputerInfo(ScreenViewRequest::ComputerInfoLoader loader);
    bool IsLinuxAgent() const { return members_.IsLinuxAgent; }
    void SetLinuxAgent(bool linux);
    ScreenChat* Chat() const { return members_.Chat.get(); }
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

    // Lifecycle: a new session from the factory for each attempt (the first start, each retry), driven by
    // the controller; the one stop ends the current one and the start still running. Every caller of
    // StopAsync awaits the same stop.
    ScreenSessionController& Controller() const { return *controller_; }
    ScreenSessionController* ControllerObject() const { return controller_.get(); }
    QCoro::Task<void> StartAsync();
    QCoro::Task<void> StopAsync();
    // Stops every open view (a view in its own window through that window's close) and waits until all
    // have stopped, at most `limit`; running out of time ends the wait quietly.
    static QCoro::Task<void> CloseAllAsync(std::chrono::milliseconds limit);
    static std::size_t OpenViewCount() { return OpenViews().size(); }
    // The workspace asks for the screen again: when failed or after a restart of the computer.
    void Reconnect();
    // Opens the chat panel; whether it is shown.
    bool ShowChat();
    // The chat toggle's state (the layout calls it when it changes).
    Q_INVOKABLE void chatToggled(bool open);
    bool IsStopping() const { return stopping_; }
    bool IsClosed() const { return closed_; }
    // A view hosted by its own window closes the window (whose closing stops the view); else it stops.
    Q_INVOKABLE void close();
    const std::shared_ptr<Session::ScreenViewer>& Viewer() const { return viewer_; }

    // A short outcome in the status line.
    void ShowNotice(const QString& text);
    bool RecordingVisible() const { return recordingVisible_; }

    // Frames (Part of the decode path): decode thread, then the UI thread's render of one screen.
    void OnImageReady(Session::ScreenViewer& sender, const Session::ScreenImage& image);
    void Render(std::int32_t screen);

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
    bool SharedActualSizeOn() const { return Settings().ActualSize(); }
    std::vector<std::int32_t> ShownScreens() const;
    std::vector<ScreenSurface*> MainSurfaces() const;
    std::vector<ScreenSurface*> SurfacesOf(std::int32_t screen) const;
    std::vector<ScreenSurface*> AllSurfaces() const;
    void FocusScreen();
    ScreensPanel& Area() const { return *area_; }
    const std::map<std::int32_t, DetachedScreenWindow*>& DetachedWindows() const { return detached_; }
    bool Single() const { return single_; }
    std::int32_t PickedIndex() const { return picked_; }

    ScreenEntriesModel* PickerEntries() const { return pickerEntries_.get(); }
    QStringList PickerItems() const { return pickerEntries_->Texts(); }
    int PickerIndex() const { return pickerIndex_; }
    bool PickerVisible() const { return pickerEntries_->Count() > 0; }
    bool DetachVisible() const { return screens_.size() > 1 && single_; }
    ScreenEntriesModel* ScreensMenu() const { return screensMenu_.get(); }

    // Commands that depend on the picture.
    Q_INVOKABLE void wakeDisplay();
    Q_INVOKABLE void refreshScreen();

    // Menus: each refreshes its state when it opens.
    Q_INVOKABLE void actionsMenuOpening();
    Q_INVOKABLE void viewMenuOpening();
    Q_INVOKABLE void communicationMenuOpening();
    int Quality() const { return Settings().Quality(); }
    bool PlainBackground() const { return Settings().PlainBackground(); }
    bool BackgroundVisible() const;
    Q_INVOKABLE void setQuality(int quality);
    Q_INVOKABLE void togglePlainBackground();
    // The key combinations of the Actions menu by their item's name ("KeyWindows" ...).
    Q_INVOKABLE void sendKeys(const QString& item);
    static QStringList KeysOf(const QString& item);
    Q_INVOKABLE void pasteText();
    // Reads the clipboard text off the UI thread for `pasteText`; an older read that ends later is dropped.
    QCoro::Task<void> PreparePasteAsync();

    bool HasLock() const { return bool(members_.Lock); }
    bool HasRestart() const { return bool(members_.Restart); }
    bool HasSecureAttention() const { return bool(members_.SecureAttention); }
    bool HasComputerInfo() const { return bool(members_.ComputerInfo); }
    ScreenViewActions* Actions() const { return actions_.get(); }
    Q_INVOKABLE void lock();
    Q_INVOKABLE void secureAttention();
    Q_INVOKABLE void openRestartConfirmation();
    Q_INVOKABLE void cancelRestart();
    Q_INVOKABLE void confirmRestart();
    QCoro::Task<void> LockAsync();
    QCoro::Task<void> SendSecureAttentionAsync();
    QCoro::Task<void> ConfirmRestartAsync();

    // The computer information window, at most one per view.
    Q_INVOKABLE void showComputerInfo();
    ComputerInfoWindow* ComputerInfoShown() const { return computerInfoWindow_.data(); }

    // Sound.
    bool AudioOn() const { return audioOn_; }
    void SetAudioOn(bool on);
    double Volume() const { return volume_; }
    void SetVolume(double volume);
    QString AudioIcon() const { return AudioIconOf(audioOn_, volume_); }
    QString AudioTip() const;
    QString VolumeLabel() const;
    // The sound button's icon: "son-coupe" when muted, else by the volume rounded to a whole number.
    static QString AudioIconOf(bool on, double volume);

    // Full screen and its floating bar (shown when the pointer touches the top 4 px, hidden 2.5 s after).
    Q_INVOKABLE void enterFullScreen();
    Q_INVOKABLE void leaveFullScreen();
    Q_INVOKABLE void hostPointerMoved(double y, double barBottom);
    Q_INVOKABLE void floatingBarHovered(bool over);
    bool FloatingBarVisible() const { return floatingBarVisible_; }
    bool FloatingBarTimerRunning() const { return floatingBarTimer_.isActive(); }

    // The files button: the opener's file commander, owned by the view's window.
    std::function<void(QWindow* owner)> OpenFiles;
    // What ends the session behind the view when the view stops: the request's, cleared by an opener that
    // closes the view itself. The stop waits for it, at most EndLimit.
    void SetEndWhenClosed(ScreenViewRequest::EndAction end) { members_.EndWhenClosed = std::move(end); }
    static constexpr std::chrono::milliseconds EndLimit{4000};
    Q_INVOKABLE void openFiles();

    // The customer's camera thumbnail.
    bool ClientCameraOn() const;
    bool ClientCameraVisible() const;
    QPointF CameraOffset() const { return cameraOffset_; }
    Q_INVOKABLE void toggleClientCamera();
    Q_INVOKABLE void hideClientCamera();
    // Moves the thumbnail by this offset from its place, kept inside the video area.
    Q_INVOKABLE void moveClientCamera(double x, double y);
    static QPointF ClampCameraOffset(QPointF offset, QRectF thumbnail, QSizeF host);

    // Resolutions.
    bool ResolutionVisible() const { return resolutionVisible_; }
    // The entries of one screen, listed directly, or one group per screen; the other one is empty.
    ResolutionEntriesModel* ResolutionEntries() const { return resolutionEntries_.get(); }
    ResolutionGroupsModel* ResolutionGroups() const { return resolutionGroups_.get(); }
    void RebuildResolutionMenu();
    Q_INVOKABLE void chooseResolution(int screen, const QString& kind, int width, int height);
    void ShowResolutionResult(const Contracts::Screen::ResolutionResult& result);

    // The settings this view shares with the other views of the console, given to each new session: the
    // opener hands the console's before the view starts; until then, and in a view nobody handed any, the
    // view's own. The view starts at their volume and scaling.
    ScreenViewSettings& Settings() const { return settings_ ? *settings_ : *ownSettings_; }
    void SetSettings(ScreenViewSettings& settings);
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
    // The same; `beyondCap` tells whether pictures there were but no canvas may span them.
    std::optional<QImage> CaptureScreens(bool& beyondCap) const;
    bool CaptureAvailable() const { return captureAvailable_; }
    // The save dialog; the platform's by default.
    void SetCaptureSaveDialog(std::shared_ptr<ICaptureSaveDialog> dialog);
    QCoro::Task<void> SaveCaptureAsync();
    QCoro::Task<void> CopyCaptureAsync();
    Q_INVOKABLE void saveCapture();
    Q_INVOKABLE void copyCapture();

    // Clipboard exchange and hand-over menu (ScreenViewerViewClipboard.cpp).
    ScreenClipboard* Clipboard() const { return clipboard_.get(); }
    HandOverMenu* HandOver() const { return handOver_.get(); }

Q_SIGNALS:
    void fullScreenChanged();
    void actualSizeChanged();
    void inputOnChanged();
    void screensChanged();
    void recordingVisibleChanged();
    void floatingBarChanged();
    void menusChanged();
    void audioChanged();
    void resolutionMenuChanged();
    void clientCameraChanged();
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
    // Before a session is let go: its shown pictures' buffers no longer go back to its pool.
    void CloseLentBuffers();
    void Post(std::function<void()> work, bool render);
    ScreenSessionHooks SessionHooks();
    void Wire(const std::shared_ptr<Session::ScreenViewer>& viewer);
    // An action that answers a notice: its item disabled (`busy`) and `notice` shown until it answered.
    using ActionEnabled = bool (ScreenViewActions::*)() const;
    using SetActionEnabled = void (ScreenViewActions::*)(bool);
    QCoro::Task<void> RunNoticeActionAsync(ScreenViewRequest::Action action, ActionEnabled enabled,
                                           SetActionEnabled setEnabled, QString notice);
    void TellChatHidden();
    // Takes the volume and scaling of the settings and follows their menu state.
    void FollowSettings();
    void SetRecordingVisible(bool visible);
    void ShowFloatingBar();
    void HideFloatingBar();
    QCoro::Task<void> StopCoreAsync();
    void Release();
    ScreenSurface* NewSurface(std::int32_t screen);
    void OnDetachedClosed(std::int32_t screen);
    std::optional<Contracts::Screen::ScreenInfo> InfoOf(std::int32_t screen) const;
    // Hook points of the input, annotations and capture (ScreenViewerViewInput.cpp,
    // ScreenViewerViewCapture.cpp). The annotation board is made before the layout, which binds to it.
    void InitializeAnnotations();
    void InitializeInput();
    void AttachInput(ScreenSurface* surface);
    void OnInputHidden();
    void OnControlChanged(bool on);
    void OnWindowKeyDown(QKeyEvent& event);
    void UpdateCaptureAvailable();
    // Hook points of the clipboard (ScreenViewerViewClipboard.cpp).
    void InitializeClipboard();
    void AttachClipboard(ScreenSurface* surface);
    QCoro::Task<void> RememberClipboardAsync();
    void WireClipboard(const std::shared_ptr<Session::ScreenViewer>& viewer);
    void WireClipboardEngine(const std::shared_ptr<Session::ScreenViewer>& viewer);
    void OnClipboardAttention();
    void OnClipboardControlChanged(bool on);
    void OnClipboardStopped();

    static std::map<ScreenViewerView*, std::shared_ptr<Core::AsyncLatch>>& OpenViews();

    ScreenViewRequest members_;
    std::unique_ptr<ScreenViewSettings> ownSettings_ = std::make_unique<ScreenViewSettings>();
    QPointer<ScreenViewSettings> settings_;
    QPointer<ComputerInfoWindow> computerInfoWindow_;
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
    // Completed once by the release; shared so that a waiter outlives the view.
    std::shared_ptr<Core::AsyncLatch> stopped_ = std::make_shared<Core::AsyncLatch>();

    bool recordingVisible_ = false;

    // Menus and actions.
    // Made before the layout, which binds to it, and gone after it.
    std::unique_ptr<ScreenViewActions> actions_ = std::make_unique<ScreenViewActions>();
    std::uint64_t pasteReads_ = 0;
    QString preparedPaste_;
    bool audioOn_ = true;
    double volume_ = 100.0;
    bool floatingBarVisible_ = false;
    bool floatingBarHovered_ = false;
    QTimer floatingBarTimer_;
    bool chatOpen_ = false;
    bool countedAsShown_ = false;
    bool clientCameraHidden_ = false;
    QPointF cameraOffset_;
    bool resolutionVisible_ = false;
    // The menus' run-time entries, which the layout binds to: made before it, gone after it.
    std::unique_ptr<ResolutionEntriesModel> resolutionEntries_ = std::make_unique<ResolutionEntriesModel>();
    std::unique_ptr<ResolutionGroupsModel> resolutionGroups_ = std::make_unique<ResolutionGroupsModel>();

    std::vector<Contracts::Screen::ScreenInfo> screens_;
    bool single_ = true;
    std::int32_t picked_ = 0;
    bool pickerUpdating_ = false;
    std::unique_ptr<ScreenEntriesModel> pickerEntries_ = std::make_unique<ScreenEntriesModel>();
    int pickerIndex_ = -1;
    std::unique_ptr<ScreenEntriesModel> screensMenu_ = std::make_unique<ScreenEntriesModel>();
    std::map<std::int32_t, DetachedScreenWindow*> detached_;

    std::array<std::optional<Contracts::Screen::PointerPosition>, 4> pointers_;
    std::optional<Contracts::Screen::PointerShape> shape_;
    QImage shapeBitmap_;
    std::optional<QCursor> shapeCursor_;
    QTimer pointerTimer_;
    QElapsedTimer lastLocalMove_;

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
    std::unique_ptr<ScreenClipboard> clipboard_;
    std::unique_ptr<HandOverMenu> handOver_;

    ScreenFrameSlots slots_;
    std::shared_ptr<Session::ScreenViewer> viewer_;
    // Where the buffers of the current session's shown pictures go back.
    std::shared_ptr<LentBuffers> lent_;
    // Before the subscriptions, after the rest: its hooks reach the view's state.
    std::unique_ptr<ScreenSessionController> controller_;
    // Last, so that they end first: no handler runs once the view is being taken apart. Per session; a
    // replaced session's go once it has been disposed.
    std::map<const Session::ScreenViewer*, std::vector<Core::Subscription>> subscriptions_;
};

} // namespace Tarnivex::Views
