/*
 * Shows one remote screen session as a Qt Quick item and ties it to its surfaces, input,
 * clipboard, chat, menus and detached windows. The controller drives the sessions and calls back
 * through the hooks of SessionHooks, which create, wire and release them. Pictures pass through
 * slots_ and a posted render event, other session events as posted work, so the view's state
 * changes on the UI thread. RebuildScreens derives surfaces and pickers from single_, picked_ and
 * detached_. StopAsync runs one ordered shutdown, and its coroutine checks after each wait that
 * the view still exists.
 */
#include "views/screen/ScreenViewerView.h"

#include "views/screen/CaptureSaveDialog.h"
#include "views/screen/ComputerInfoWindow.h"
#include "views/screen/DetachedScreenWindow.h"
#include "views/screen/HandOverMenu.h"
#include "views/screen/IScreenViewerHost.h"
#include "views/screen/RemoteInput.h"
#include "views/screen/ScreenAnnotations.h"
#include "views/screen/ScreenClipboard.h"
#include "views/screen/ScreenSurface.h"
#include "views/screen/ScreenViewerWindow.h"
#include "views/screen/ScreensPanel.h"

#include "core/ErrorSink.h"
#include "core/Errors.h"
#include "core/OperationCanceledException.h"
#include "core/OwnerGuard.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"
#include "localization/ReceivedTexts.h"
#include "localization/ResolutionTexts.h"
#include "localization/ScreenTexts.h"
#include "media/video/VideoLimits.h"
#include "session/NewestValue.h"
#include "session/ResolutionFit.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

namespace Tarnivex::Views {

using Contracts::Screen::PointerPosition;
using Contracts::Screen::PointerShape;
using Contracts::Screen::ScreenInfo;
using Localization::ScreenTexts;

namespace {

// registerEventType reserves ids that no other event type in the program has, so event() can
// recognise these two by type alone and cast without a further check.
const QEvent::Type RenderEventType = QEvent::Type(QEvent::registerEventType());
const QEvent::Type WorkEventType = QEvent::Type(QEvent::registerEventType());

// A redraw of one screen, posted by the decode thread.
struct RenderEvent : QEvent {
    explicit RenderEvent(std::int32_t s) : QEvent(RenderEventType), screen(s) {}
    std::int32_t screen;
};

// A session event's handling, posted to the UI thread.
struct WorkEvent : QEvent {
    explicit WorkEvent(std::function<void()> w) : QEvent(WorkEventType), work(std::move(w)) {}
    std::function<void()> work;
};

// The dispatcher's priorities: frames and pointer positions before the other session events.
constexpr int RenderPriority = Qt::HighEventPriority;
constexpr int DefaultPriority = Qt::NormalEventPriority;

// Takes the session by value, so the coroutine's frame keeps it alive until DisposeAsync has
// finished, even when the view that started this is already gone.
QCoro::Task<void> DisposeInBackground(std::shared_ptr<Session::ScreenViewer> viewer)
{
    co_await viewer->DisposeAsync();
}

// The opener's end of the session behind the view; a failure is the opener's to report, here only traced.
QCoro::Task<void> EndSessionAsync(ScreenViewRequest::EndAction end, std::shared_ptr<Core::AsyncLatch> ended)
{
    try {
        co_await end();
    } catch (const std::bad_alloc&) {
        // The latch is set on this path too, or StopCoreAsync would wait out its whole EndLimit.
        // Running out of memory is passed on instead of being traced.
        ended->Set();
        throw;
    } catch (...) {
        Core::Trace(QStringLiteral("Fin de session à la fermeture de l'écran : ") +
                    Core::DescribeError(std::current_exception()));
    }
    // Reached after success and after a traced failure alike: the latch says that the attempt is
    // over, not that it worked.
    ended->Set();
}

// The view's sessions as the controller drives them.
class ViewerSession final : public IScreenSession {
public:
    explicit ViewerSession(std::shared_ptr<Session::ScreenViewer> viewer) : viewer_(std::move(viewer)) {}

    const std::shared_ptr<Session::ScreenViewer>& Viewer() const { return viewer_; }

    QCoro::Task<void> StartAsync() override { return viewer_->StartAsync(); }
    QCoro::Task<void> DisposeAsync() override { return viewer_->DisposeAsync(); }
    std::optional<QString> Route() const override { return viewer_->Route(); }
    QString RouteText() const override { return viewer_->RouteText().value_or(QString()); }
    std::optional<QString> Unavailable() const override
    {
        const auto unavailable = viewer_->Unavailable();
        if (!unavailable)
            return std::nullopt;
        return Localization::ReceivedTexts::Render(*unavailable);
    }
    std::int32_t ScreenCount() const override { return std::int32_t(viewer_->Screens().size()); }
    ScreenSessionFigures Figures() const override
    {
        // Without a peer or a sender rate, the matching figures keep their default values.
        ScreenSessionFigures figures;
        if (const auto peer = viewer_->Peer())
            figures.ReceivedBytes = peer->ReceivedBytes();
        figures.RepairedImages = viewer_->RepairedImages();
        if (const auto sender = viewer_->SenderRate())
            figures.SenderBitsPerSecond = sender->BitsPerSecond;
        figures.Latency = viewer_->Latency();
        return figures;
    }

private:
    std::shared_ptr<Session::ScreenViewer> viewer_;
};

// The unchecked cast requires a session made by the Create hook, whose only non-null result is a
// ViewerSession. Another implementation of IScreenSession would be misread here.
const std::shared_ptr<Session::ScreenViewer>& ViewerOf(IScreenSession& session)
{
    return static_cast<ViewerSession&>(session).Viewer();
}

} // namespace

// SessionHooks() already reads members_.CreateViewer in this initializer list, so members_ has to
// be declared before controller_ in the class. The hooks capture this and use the other members
// only when the controller calls them later.
ScreenViewerView::ScreenViewerView(QQmlEngine& engine, ScreenViewRequest request, QQuickItem* parent)
    : QQuickItem(parent), members_(std::move(request)),
      controller_(std::make_unique<ScreenSessionController>(SessionHooks()))
{
    // The unique_ptr owns the controller. Without this mark the QML engine could take a parentless
    // object for its own and delete it.
    QQmlEngine::setObjectOwnership(controller_.get(), QQmlEngine::CppOwnership);
    // Before the layout, which binds to them.
    InitializeClipboard();
    InitializeAnnotations();
    FollowSettings();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tarnivex/Views/ScreenViewerLayout.qml")));
    // The view goes in as an initial property, so the layout's bindings already find it when they
    // are first evaluated.
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("view"), QVariant::fromValue(static_cast<QObject*>(this))}});
    layout_ = qobject_cast<QQuickItem*>(made);
    if (!layout_) {
        // The component may have made an object that is not an item, which has to be freed; when
        // it made nothing, deleting null does nothing.
        delete made;
        throw Core::InvalidOperationError("Vue d'écran non construite : " +
                                          component.errorString().toStdString());
    }
    QQmlEngine::setObjectOwnership(layout_, QQmlEngine::CppOwnership);
    // Qt Quick keeps two kinds of parent: the QObject parent ties the lifetime to the view, the
    // parent item puts the layout into the scene.
    layout_->setParent(this);
    layout_->setParentItem(this);
    area_ = layout_->findChild<ScreensPanel*>(QStringLiteral("ScreenArea"));
    if (!area_)
        throw Core::InvalidOperationError("Vue d'écran sans ScreenArea.");
    connect(area_, &ScreensPanel::arranged, this, &ScreenViewerView::UpdatePointer);
    area_->SetActualSize(actualSize_);

    // The tick notices the end of PointerHoldTime after the last local move, which no event
    // announces; UpdatePointer then treats the local pointer as idle.
    pointerTimer_.setInterval(PointerTick);
    connect(&pointerTimer_, &QTimer::timeout, this, &ScreenViewerView::UpdatePointer);
    pointerTimer_.start();
    floatingBarTimer_.setSingleShot(true);
    floatingBarTimer_.setInterval(FloatingBarTime);
    connect(&floatingBarTimer_, &QTimer::timeout, this, &ScreenViewerView::HideFloatingBar);

    // The customer's camera thumbnail follows the chat's camera state.
    if (ScreenChat* chat = Chat()) {
        connect(chat, &ScreenChat::clientCameraChanged, this, &ScreenViewerView::clientCameraChanged);
        if (auto* panel = layout_->findChild<QQuickItem*>(QStringLiteral("Chat")))
            chat->CreateChatView(engine, panel);
        if (auto* camera = layout_->findChild<QQuickItem*>(QStringLiteral("ClientCameraView")))
            chat->CreateClientCameraView(camera);
    }

    // Input is set up before RebuildScreens, because that makes the first surfaces and NewSurface
    // attaches input to each one.
    InitializeInput();
    RebuildScreens();
    // Registered last: if the constructor throws earlier, the destructor does not run and nothing
    // would erase the entry.
    OpenViews().emplace(this, stopped_);
}

// The open views with the latch that each sets when it has stopped. An entry leaves the map in
// Release or in the destructor, whichever comes first. The map has no lock and is meant for the UI
// thread.
std::map<ScreenViewerView*, std::shared_ptr<Core::AsyncLatch>>& ScreenViewerView::OpenViews()
{
    static std::map<ScreenViewerView*, std::shared_ptr<Core::AsyncLatch>> views;
    return views;
}

ScreenViewerView::~ScreenViewerView()
{
    // The subscriptions are dropped before the slots, buffers and windows that their handlers use.
    subscriptions_.clear();
    OpenViews().erase(this);
    // A view taken apart without its stop lets its waiters go.
    stopped_->Set();
    if (computerInfoWindow_)
        delete computerInfoWindow_.data();
    if (viewer_) {
        // This happens while viewer_ is still set, since Drain returns each waiting picture
        // through it. Only then does the session move into the background disposal.
        CloseLentBuffers();
        slots_.Drain(
            [&](Session::ScreenImage image) { viewer_->ReturnImageBuffer(std::move(image.Image.Bgra)); });
        // Ends once, whether the view stopped first or not.
        Core::FireAndForget(DisposeInBackground(std::exchange(viewer_, nullptr)));
    }
    // The table is emptied and each window disconnected first, so deleting a window cannot call
    // OnDetachedClosed, which would rebuild surfaces in a view that is being destroyed.
    for (auto& [screen, window] : std::exchange(detached_, {})) {
        window->disconnect(this);
        delete window;
    }
    area_->Clear();
    // The layout goes while the view it binds to is whole.
    delete std::exchange(layout_, nullptr);
}

void ScreenViewerView::SetSettings(ScreenViewSettings& settings)
{
    if (&settings == &Settings())
        return;
    Settings().disconnect(this);
    settings_ = &settings;
    FollowSettings();
    area_->SetActualSize(actualSize_);
    if (viewer_) {
        viewer_->SetPlainBackground(settings.PlainBackground());
        viewer_->SetQuality(settings.Quality());
        // The view keeps the volume from 0 to 100 and passes it to the session as a fraction: 45
        // becomes 0.45.
        viewer_->SetVolume(volume_ / 100.0);
    }
    Q_EMIT actualSizeChanged();
    Q_EMIT audioChanged();
    Q_EMIT menusChanged();
}

// Actual size and volume are copied as this view's own starting values, while quality and plain
// background are read from the shared object whenever they are needed.
void ScreenViewerView::FollowSettings()
{
    ScreenViewSettings& settings = Settings();
    actualSize_ = settings.ActualSize();
    volume_ = settings.Volume();
    // Another view's choice shows in this view's menus at once.
    connect(&settings, &ScreenViewSettings::qualityChanged, this, &ScreenViewerView::menusChanged);
    connect(&settings, &ScreenViewSettings::plainBackgroundChanged, this, &ScreenViewerView::menusChanged);
    connect(&settings, &ScreenViewSettings::actualSizeChanged, this, &ScreenViewerView::actualSizeChanged);
}

void ScreenViewerView::SetHost(IScreenViewerHost* host, QWindow* window)
{
    // The filter comes off the old window first; a view moved to another host would otherwise go
    // on reacting to its former window.
    if (hostWindow_)
        hostWindow_->removeEventFilter(this);
    host_ = host;
    hostWindow_ = window;
    // Ctrl+Alt+End and the window's deactivation (ScreenViewerViewInput.cpp).
    if (window)
        window->installEventFilter(this);
}

void ScreenViewerView::SetShown(bool shown)
{
    // Once a stop has begun, closed_ shuts this path. Release then clears shown_ itself and tells
    // the chat.
    if (shown == shown_ || closed_)
        return;
    shown_ = shown;
    if (shown) {
        if (ScreenChat* chat = Chat()) {
            if (chatOpen_) {
                chat->ViewOpened();
                chat->ClearUnread();
            }
            chat->MicrophoneShown();
        }
    } else {
        TellChatHidden();
    }
    controller_->ViewShown(shown);
    // Depends on shown_ having its new value: for a hidden view MainSurfaces is empty, so the
    // session is asked for the detached screens alone.
    if (viewer_) {
        const auto screens = ShownScreens();
        viewer_->Show(screens);
    }
    if (!shown)
        OnInputHidden();
    else
        OnClipboardAttention();
    UpdatePointer();
    if (shown)
        FocusScreen();
}

// The host calls this after switching its window. A repeated call with the same state emits no
// fullScreenChanged, but in full screen it still shows the floating bar and restarts its timer.
void ScreenViewerView::ApplyFullScreen(bool on)
{
    if (on != fullScreen_) {
        fullScreen_ = on;
        Q_EMIT fullScreenChanged();
    }
    if (on) {
        ShowFloatingBar();
    } else {
        floatingBarTimer_.stop();
        if (floatingBarVisible_) {
            floatingBarVisible_ = false;
            Q_EMIT floatingBarChanged();
        }
    }
}

void ScreenViewerView::requestFullScreen(bool on)
{
    if (on)
        enterFullScreen();
    else
        leaveFullScreen();
}

void ScreenViewerView::enterFullScreen()
{
    if (fullScreen_ || !host_)
        return;
    // Both hosts switch their window and then call ApplyFullScreen; a window already full screen only
    // applies the layout again.
    host_->SetFullScreen(*this, true);
    FocusScreen();
}

void ScreenViewerView::leaveFullScreen()
{
    if (!fullScreen_ || !host_)
        return;
    host_->SetFullScreen(*this, false);
    FocusScreen();
}

void ScreenViewerView::ShowFloatingBar()
{
    if (!floatingBarVisible_) {
        floatingBarVisible_ = true;
        Q_EMIT floatingBarChanged();
    }
    floatingBarTimer_.start();
}

void ScreenViewerView::HideFloatingBar()
{
    floatingBarTimer_.stop();
    // The bar stays while the pointer is over it; floatingBarHovered starts the timer again when
    // the pointer leaves.
    if (floatingBarHovered_ || !floatingBarVisible_)
        return;
    floatingBarVisible_ = false;
    Q_EMIT floatingBarChanged();
}

// With the bar's bottom at 40, y = 4 shows the bar, y = 50 changes nothing, and y = 65 starts the
// hide timer because it is past 40 + 24. A running timer is left alone there, as restarting it on
// every move would keep putting the hiding off.
void ScreenViewerView::hostPointerMoved(double y, double barBottom)
{
    if (!fullScreen_)
        return;
    if (y <= 4) {
        ShowFloatingBar();
        return;
    }
    if (floatingBarVisible_ && y > barBottom + 24 && !floatingBarTimer_.isActive())
        floatingBarTimer_.start();
}

void ScreenViewerView::floatingBarHovered(bool over)
{
    floatingBarHovered_ = over;
    if (!over && floatingBarVisible_ && !floatingBarTimer_.isActive())
        floatingBarTimer_.start();
}

QCoro::Task<void> ScreenViewerView::StartAsync()
{
    // viewer_ is set by the Create hook, so a call while a session exists does nothing; later
    // attempts go through the controller's own restart.
    if (closed_ || stopping_ || viewer_)
        co_return;
    // countedAsShown_ pairs this ScreenShown(true) with a single ScreenShown(false) in Release,
    // even if StartAsync runs several times.
    if (ScreenChat* chat = Chat(); chat && !countedAsShown_) {
        countedAsShown_ = true;
        chat->ScreenShown(true);
    }
    co_await controller_->StartAsync();
}

// Gives the controller its callbacks into the view. They capture this without a guard and so rely
// on the view owning the controller. If the request has no viewer factory, Create stays empty.
ScreenSessionHooks ScreenViewerView::SessionHooks()
{
    ScreenSessionHooks hooks;
    hooks.Prepare = [this] { return RememberClipboardAsync(); };
    if (members_.CreateViewer)
        hooks.Create = [this]() -> std::shared_ptr<IScreenSession> {
            std::shared_ptr<Session::ScreenViewer> viewer = members_.CreateViewer();
            if (!viewer)
                return nullptr;
            // The view's present choices go onto each new session before it is wired and returned,
            // so a session made after a reconnect has the same sound, control, quality and volume
            // as the one before.
            viewer->SetAudio(audioOn_);
            viewer->SetControl(inputOn_);
            viewer->SetPlainBackground(Settings().PlainBackground());
            viewer->SetQuality(Settings().Quality());
            viewer->SetVolume(volume_ / 100.0);
            // Wiring before viewer_ is assigned works because the posted handlers compare the two
            // only when they run, later on the UI thread.
            Wire(viewer);
            viewer_ = viewer;
            // Closed before this session is let go (CloseLentBuffers), so the raw pointer never outlives it.
            lent_ = std::make_shared<LentBuffers>([session = viewer.get()](Media::PixelBufferPtr buffer) {
                session->ReturnImageBuffer(std::move(buffer));
            });
            UpdateInputMode();
            // Positions from the previous session are dropped. The pointer's shape is kept until
            // the new session sends one.
            pointers_ = {};
            pointerTimer_.start();
            SetRecordingVisible(false);
            return std::make_shared<ViewerSession>(std::move(viewer));
        };
    hooks.Releasing = [this](IScreenSession& session) {
        // This reference points into the ViewerSession, not at the view's viewer_, so it stays
        // valid when viewer_ is cleared and the waiting pictures still go back to the session they
        // came from.
        const auto& viewer = ViewerOf(session);
        if (viewer_ == viewer)
            viewer_ = nullptr;
        CloseLentBuffers();
        slots_.Drain(
            [&](Session::ScreenImage image) { viewer->ReturnImageBuffer(std::move(image.Image.Bgra)); });
    };
    hooks.Released = [this](IScreenSession& session) {
        const auto& viewer = ViewerOf(session);
        // Subscriptions are kept by session address, so only those of the released session are
        // dropped.
        subscriptions_.erase(viewer.get());
        if (const auto engine = viewer->FileEngine(); engine && Chat())
            Chat()->Detach(engine);
    };
    hooks.Started = [this](IScreenSession& session) {
        const auto& viewer = ViewerOf(session);
        WireClipboardEngine(viewer);
        // A new session has not yet been told which screens are on view; SetShown and
        // RebuildScreens repeat this call when the choice changes.
        const auto screens = ShownScreens();
        viewer->Show(screens);
        SetRecordingVisible(viewer->Records());
        if (const auto engine = viewer->FileEngine(); engine && Chat())
            Chat()->Attach(engine);
    };
    hooks.Failed = [this] {
        pointers_ = {};
        UpdatePointer();
    };
    // Detached windows count too: a view in a hidden tab is still watched while one of its screens
    // has a window of its own.
    hooks.Watched = [this] { return shown_ || !detached_.empty(); };
    return hooks;
}

void ScreenViewerView::Wire(const std::shared_ptr<Session::ScreenViewer>& viewer)
{
    // The handlers hold the session weakly; a shared pointer inside the session's own subscribers
    // could keep it alive for good.
    const std::weak_ptr<Session::ScreenViewer> weak = viewer;
    Session::ScreenViewer* raw = viewer.get();
    // Every posted handler does nothing once its session is no longer the view's.
    const auto current = [this, weak] { return !closed_ && viewer_ && viewer_ == weak.lock(); };
    auto& subscriptions = subscriptions_[raw];
    subscriptions.push_back(viewer->ImageReady().Subscribe(
        [this, raw](const Session::ScreenImage& image) { OnImageReady(*raw, image); }));
    subscriptions.push_back(
        viewer->StateChanged.Subscribe([this, current](const Transport::PeerState& state) {
            Post(
                [this, current, state] {
                    if (current())
                        controller_->OnStateChanged(*controller_->Current(), state);
                },
                false);
        }));
    // A remote computer may change its layout far faster than the view rebuilds: the newest wins.
    auto layouts = std::make_shared<Session::NewestValue<std::vector<ScreenInfo>>>();
    subscriptions.push_back(
        viewer->LayoutChanged.Subscribe([this, current, layouts](const std::vector<ScreenInfo>& layout) {
            // Only a Put that returns true posts work, and that work takes whichever layout is the
            // newest when it runs, so a burst of changes does not queue a rebuild for each.
            if (!layouts->Put(layout))
                return;
            Post(
                [this, current, layouts] {
                    if (auto newest = layouts->Take(); newest && current())
                        OnLayoutChanged(*newest);
                },
                false);
        }));
    subscriptions.push_back(viewer->PointerMoved.Subscribe([this, current](const PointerPosition& position) {
        Post(
            [this, current, position] {
                if (current())
                    StorePointer(position);
            },
            true);
    }));
    subscriptions.push_back(viewer->PointerShapeChanged.Subscribe([this, current](const PointerShape& shape) {
        Post(
            [this, current, shape] {
                if (current())
                    ApplyShape(shape);
            },
            false);
    }));
    subscriptions.push_back(viewer->ResolutionChanged.Subscribe(
        [this, current](const Contracts::Screen::ResolutionResult& result) {
            Post(
                [this, current, result] {
                    if (current())
                        ShowResolutionResult(result);
                },
                false);
        }));
    subscriptions.push_back(
        viewer->PictureRefused.Subscribe([this, current](const Session::RefusedPicture& picture) {
            Post(
                [this, current, picture] {
                    if (current())
                        controller_->OnPictureRefused(*controller_->Current(), picture.Screen, picture.Width,
                                                      picture.Height);
                },
                false);
        }));
    WireClipboard(viewer);
    subscriptions.push_back(viewer->RecordingInterrupted.Subscribe([this, current] {
        Post(
            [this, current] {
                if (!current())
                    return;
                SetRecordingVisible(false);
                ShowNotice(ScreenTexts::RecordingInterrupted());
            },
            false);
    }));
}

// Queues work for the UI thread from whichever thread calls. postEvent takes ownership of the
// event, and Qt discards events still pending when their receiver is destroyed, so work that
// captured this does not run on a dead view.
void ScreenViewerView::Post(std::function<void()> work, bool render)
{
    // Events of its own, not Core::PostToMain: the work that goes with a picture runs at the render priority.
    QCoreApplication::postEvent(this, new WorkEvent(std::move(work)),
                                render ? RenderPriority : DefaultPriority);
}

// The posted handlers run inside RunGuarded because Qt does not support exceptions thrown through
// its event dispatch.
bool ScreenViewerView::event(QEvent* event)
{
    if (event->type() == RenderEventType) {
        Core::RunGuarded([&] { Render(static_cast<RenderEvent*>(event)->screen); });
        return true;
    }
    if (event->type() == WorkEventType) {
        Core::RunGuarded(static_cast<WorkEvent*>(event)->work);
        return true;
    }
    return QQuickItem::event(event);
}

void ScreenViewerView::TellChatHidden()
{
    ScreenChat* chat = Chat();
    if (!chat)
        return;
    // ViewClosed answers the ViewOpened that SetShown or chatToggled sent for an open panel; with
    // the panel closed there is nothing to take back.
    if (chatOpen_)
        chat->ViewClosed();
    chat->MicrophoneHidden();
}

void ScreenViewerView::chatToggled(bool open)
{
    if (open == chatOpen_)
        return;
    // Stored before the check below, so that SetShown knows at the next showing whether to tell
    // the chat that its panel is open.
    chatOpen_ = open;
    // A view that is not shown only changes its panel.
    if (!shown_ || closed_)
        return;
    ScreenChat* chat = Chat();
    if (open) {
        if (chat) {
            chat->ViewOpened();
            chat->ClearUnread();
        }
        return;
    }
    if (chat)
        chat->ViewClosed();
    FocusScreen();
}

bool ScreenViewerView::ShowChat()
{
    QQuickItem* toggle = layout_->findChild<QQuickItem*>(QStringLiteral("ChatToggle"));
    QQuickItem* panel = layout_->findChild<QQuickItem*>(QStringLiteral("ChatPanel"));
    if (toggle)
        toggle->setProperty("checked", true);
    // isVisible also takes the enclosing items into account, so the answer is false while the view
    // itself is hidden, even if the panel is open.
    return panel && panel->isVisible();
}

void ScreenViewerView::Reconnect()
{
    if (!closed_)
        controller_->Reconnect();
}

QCoro::Task<void> ScreenViewerView::StopAsync()
{
    // Every caller awaits the one stop; the latch outlives the view for those still waiting.
    const auto stopped = stopped_;
    if (!stopping_) {
        // Set before the coroutine starts, because StopCoreAsync may run straight away up to its
        // first wait, and a nested StopAsync must not start a second one.
        stopping_ = true;
        Core::FireAndForget(StopCoreAsync());
    }
    co_await stopped->WaitAsync();
}

QCoro::Task<void> ScreenViewerView::CloseAllAsync(std::chrono::milliseconds limit)
{
    // This is a copy, since closing a view can change the table during the loop. The lookup before
    // each close skips views that have gone meanwhile and whose pointers no longer hold. Their
    // latches were collected first and are awaited all the same.
    const auto views = OpenViews();
    std::vector<std::shared_ptr<Core::AsyncLatch>> latches;
    for (const auto& [view, latch] : views)
        latches.push_back(latch);
    for (const auto& [view, latch] : views)
        if (OpenViews().contains(view))
            view->close();
    // The limit covers all views together, which were told to close before the first wait. With a
    // limit of 5 s and a first view that takes 3 s, the second is awaited for at most 2 s; after
    // the deadline no further latch is awaited.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (const auto& latch : latches) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            break;
        co_await latch->WaitAsync({}, nullptr, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
    }
}

// The one shutdown, started by StopAsync. In order, it lets go of input and drawings, stops the
// controller, ends the session through the opener, stops the clipboard reads, and then releases
// the view and emits closed. Each wait can outlast the view, so owner is asked before a member is
// touched again; in that case the destructor has set the latch.
QCoro::Task<void> ScreenViewerView::StopCoreAsync()
{
    const Core::OwnerWatch owner(this);
    // Goes up before the first wait: from here on StartAsync and SetShown turn back, and session
    // events already posted find their session no longer current.
    closed_ = true;
    // What the technician holds is let go, and the drawings leave the remote screen, while the link stands.
    input_->ReleaseAll();
    SetAnnotating(false, false);
    pointerTimer_.stop();
    // The current session is disposed and a start still running ends before the view counts as stopped.
    co_await controller_->StopAsync();
    if (owner.Gone())
        co_return;
    // Taken out of the request, so the opener's end cannot be run twice.
    if (auto end = std::exchange(members_.EndWhenClosed, {})) {
        // Whoever waits for the stop (a sign-out, the exit) finds the session ended on the server; one that
        // does not answer holds the view at most EndLimit, and the ending goes on by itself.
        auto ended = std::make_shared<Core::AsyncLatch>();
        Core::FireAndForget(EndSessionAsync(std::move(end), ended));
        co_await ended->WaitAsync({}, nullptr, EndLimit);
        if (owner.Gone())
            co_return;
    }
    co_await clipboard_->StopReadsAsync();
    if (owner.Gone())
        co_return;
    subscriptions_.clear();
    OnClipboardStopped();
    Release();
    Q_EMIT closed();
}

// The last part of the stop: lets the waiters go, tells the chat, and closes the windows around
// the view. The layout stays until the destructor, and the exchanged flags make sure that the chat
// is told once.
void ScreenViewerView::Release()
{
    OpenViews().erase(this);
    stopped_->Set();
    pointerTimer_.stop();
    floatingBarTimer_.stop();
    if (std::exchange(countedAsShown_, false) && Chat())
        Chat()->ScreenShown(false);
    if (std::exchange(shown_, false))
        TellChatHidden();
    // Disconnected before closing, so windowClosed does not reach OnDetachedClosed and rebuild
    // surfaces during the stop. deleteLater lets a window finish an event that it may be handling.
    for (auto& [screen, window] : std::exchange(detached_, {})) {
        window->disconnect(this);
        window->close();
        window->deleteLater();
    }
    if (computerInfoWindow_)
        computerInfoWindow_->Close();
    if (QObject* chat = Chat())
        chat->disconnect(this);
    area_->Clear();
    shapeCursor_.reset();
    shapeBitmap_ = QImage();
    shape_.reset();
}

void ScreenViewerView::close()
{
    // Under a ScreenViewerWindow only that window is closed and no stop is started from here. In
    // another host, such as the tabs window, or without one, the stop starts directly.
    if (auto* window = qobject_cast<ScreenViewerWindow*>(hostWindow_.data())) {
        window->close();
        return;
    }
    Core::FireAndForget(StopAsync());
}

void ScreenViewerView::ShowNotice(const QString& text)
{
    controller_->ShowNotice(text);
}

void ScreenViewerView::SetRecordingVisible(bool visible)
{
    if (visible == recordingVisible_)
        return;
    recordingVisible_ = visible;
    Q_EMIT recordingVisibleChanged();
}

// Runs on the thread that raises the event, so it uses sender and not viewer_, which belongs to
// the UI thread. If a second picture of a screen arrives before the first was drawn, the first
// one's buffer goes back at once and the second is drawn; a slow UI thread thus skips pictures
// instead of queueing them.
void ScreenViewerView::OnImageReady(Session::ScreenViewer& sender, const Session::ScreenImage& image)
{
    auto offered = slots_.Offer(image);
    if (offered.Replaced)
        sender.ReturnImageBuffer(std::move(offered.Replaced->Image.Bgra));
    if (offered.PostRender)
        QCoreApplication::postEvent(this, new RenderEvent(image.Screen), RenderPriority);
}

void ScreenViewerView::Render(std::int32_t screen)
{
    auto image = slots_.Take(screen);
    // The slot can be empty by now, for instance when the session was released and its pictures
    // drained after this event had been posted.
    if (!image)
        return;
    const std::vector<ScreenSurface*> surfaces = SurfacesOf(screen);
    // No surface shows this screen, as in a hidden view without a detached window. The buffer goes
    // back, and neither the session nor the controller is told that a picture was shown.
    if (surfaces.empty()) {
        if (viewer_)
            viewer_->ReturnImageBuffer(std::move(image->Image.Bgra));
        return;
    }
    {
        // Drawn straight from the decoder's buffer, which goes back to the pool once no surface or texture
        // holds it.
        const QImage picture = ScreenSurface::Picture(image->Image, lent_);
        image->Image.Bgra.reset();
        for (ScreenSurface* surface : surfaces)
            surface->Present(picture);
    }
    if (viewer_)
        viewer_->ImageShown(*image);
    controller_->ImageShown();
}

void ScreenViewerView::ApplyShape(const PointerShape& shape)
{
    // Shapes with too few bytes are refused before the copy below reads them: 32 × 32 needs 32 *
    // 32 * 4 = 4096. The cast to qsizetype makes the product 64 bits wide on a 64-bit system, so
    // large sizes do not overflow int.
    if (shape.Width <= 0 || shape.Height <= 0 ||
        shape.Bgra.size() < qsizetype(shape.Width) * shape.Height * 4)
        return;
    // The pixels are copied into memory that the image owns, so it does not depend on the shape's
    // byte array. Source rows follow each other without padding, so row i starts at i * rowBytes,
    // while scanLine respects the image's own row length.
    QImage bitmap(shape.Width, shape.Height, QImage::Format_ARGB32);
    const auto rowBytes = std::size_t(shape.Width) * 4;
    for (int i = 0; i < shape.Height; ++i)
        std::memcpy(bitmap.scanLine(i), shape.Bgra.constData() + std::size_t(i) * rowBytes, rowBytes);
    QCursor cursor(QPixmap::fromImage(bitmap), shape.HotX, shape.HotY);
    shape_ = shape;
    shapeBitmap_ = bitmap;
    shapeCursor_ = cursor;
    UpdatePointer();
}

void ScreenViewerView::StorePointer(const PointerPosition& position)
{
    // Indexes 0 to 3 are accepted, because the value comes from the remote side and is used
    // directly as an index into pointers_.
    if (position.Screen < 0 || position.Screen > 3)
        return;
    pointers_[std::size_t(position.Screen)] = position;
    UpdatePointer();
}

// Settles two things for each surface. The local cursor takes the remote shape while control is
// on, the local pointer is over the surface and the remote pointer is visible. The last argument
// of ShowPointer is true only while the local pointer is over the surface and has moved within
// PointerHoldTime; before the first move it counts as idle.
void ScreenViewerView::UpdatePointer()
{
    const bool controlOn = inputOn_ && viewer_;
    const bool idle = !lastLocalMove_.isValid() || lastLocalMove_.elapsed() >= PointerHoldTime.count();
    for (ScreenSurface* surface : AllSurfaces()) {
        const auto& position = pointers_[std::size_t(surface->Screen())];
        const bool over = controlOn && surface->PointerOver();
        if (over && shapeCursor_ && position && position->Visible)
            surface->setCursor(*shapeCursor_);
        else
            surface->unsetCursor();
        surface->ShowPointer(position, shape_ ? &*shape_ : nullptr,
                             shapeBitmap_.isNull() ? nullptr : &shapeBitmap_, over && !idle);
    }
}

void ScreenViewerView::SetInputOn(bool on)
{
    if (on == inputOn_)
        return;
    inputOn_ = on;
    if (viewer_)
        viewer_->SetControl(on);
    Q_EMIT inputOnChanged();
    OnControlChanged(on);
    UpdatePointer();
    FocusScreen();
}

std::optional<ScreenInfo> ScreenViewerView::InfoOf(std::int32_t screen) const
{
    const auto at = std::find_if(screens_.begin(), screens_.end(),
                                 [&](const ScreenInfo& s) { return s.Index == screen; });
    if (at == screens_.end())
        return std::nullopt;
    return *at;
}

void ScreenViewerView::OnLayoutChanged(const std::vector<ScreenInfo>& layout)
{
    screens_ = layout;
    const auto count = std::int32_t(screens_.size());
    // With screen 2 picked and a new layout of two screens, index 2 no longer exists and the
    // choice falls back to screen 0.
    if (single_ && picked_ >= count)
        picked_ = 0;
    // Collected before any is closed, because erasing an entry of detached_ inside a loop over it
    // would invalidate the loop's iterator.
    std::vector<DetachedScreenWindow*> vanished;
    for (const auto& [screen, window] : detached_)
        if (screen >= count)
            vanished.push_back(window);
    // Their closing takes them out of the table.
    for (DetachedScreenWindow* window : vanished)
        window->close();
    RebuildScreens();
    UpdateInputMode();
    // A picture beyond what the console converts never arrives: the view says so instead of waiting for
    // it. With every screen beyond, the session shows nothing and is not retried (it would be the same).
    const auto beyond = std::find_if(screens_.begin(), screens_.end(), [](const ScreenInfo& screen) {
        return !Media::VideoLimits::Fits(screen.Width, screen.Height);
    });
    if (beyond == screens_.end())
        return;
    const QString text =
        ScreenTexts::ScreenUnavailable(ScreenTexts::PictureTooLarge(beyond->Width, beyond->Height));
    if (std::all_of(screens_.begin(), screens_.end(), [](const ScreenInfo& screen) {
            return !Media::VideoLimits::Fits(screen.Width, screen.Height);
        }))
        controller_->CannotShow(text);
    else
        ShowNotice(text);
}

// Derives everything that follows from the choice of screens: the main surfaces, the picker and
// menu entries, the screens asked of the session and the capture state. Callers change screens_,
// single_, picked_ or detached_ first and then call this.
void ScreenViewerView::RebuildScreens()
{
    // At least one, so that a surface for screen 0 exists before the first layout has arrived.
    const int count = std::max<int>(1, int(screens_.size()));
    const bool several = screens_.size() > 1;
    std::vector<std::int32_t> wanted;
    if (single_)
        wanted.push_back(picked_);
    else
        for (std::int32_t i = 0; i < count; ++i)
            if (!detached_.contains(i))
                wanted.push_back(i);
    std::vector<std::int32_t> present;
    for (const ScreenSurface* s : area_->Surfaces())
        present.push_back(s->Screen());
    // An unchanged list keeps its surfaces and the pictures on them. With three screens, all
    // chosen and screen 1 detached, wanted is 0 and 2.
    if (present != wanted) {
        area_->Clear();
        for (std::int32_t screen : wanted)
            area_->Add(NewSurface(screen));
        controller_->SurfacesRebuilt();
    }
    area_->SetScreens(screens_);

    // While this is set, pick ignores index changes that refilling the picker sets off; they would
    // otherwise change the choice and start a rebuild inside this one.
    pickerUpdating_ = true;
    // The screens submenu has the same entries without the detached mark, checked at the picker's index.
    std::vector<ScreenEntry> picker;
    std::vector<ScreenEntry> menu;
    if (several) {
        for (const ScreenInfo& s : screens_) {
            picker.push_back(
                {s.Index, detached_.contains(s.Index) ? ScreenTexts::ScreenDetached(s.Label()) : s.Label()});
            menu.push_back({s.Index, s.Label()});
        }
        picker.push_back({-1, ScreenTexts::AllScreens()});
        menu.push_back(picker.back());
    }
    // The screens take positions 0 to count - 1 and the entry for all screens follows them, so its
    // position is count.
    pickerIndex_ = single_ ? picked_ : count;
    pickerEntries_->SetEntries(std::move(picker));
    screensMenu_->SetEntries(std::move(menu));
    pickerUpdating_ = false;
    Q_EMIT screensChanged();

    // Comes after the surfaces are rebuilt, because ShownScreens reads its answer from them.
    if (viewer_) {
        const auto screens = ShownScreens();
        viewer_->Show(screens);
    }
    UpdateCaptureAvailable();
    UpdatePointer();
}

// The surface is returned without an owner; the caller passes it on to the screen area or to a
// detached window.
ScreenSurface* ScreenViewerView::NewSurface(std::int32_t screen)
{
    auto* surface = new ScreenSurface(screen);
    connect(surface, &ScreenSurface::localPointerMoved, this, [this] {
        lastLocalMove_.start();
        UpdatePointer();
    });
    connect(surface, &ScreenSurface::pointerOverChanged, this, &ScreenViewerView::UpdatePointer);
    AttachInput(surface);
    return surface;
}

void ScreenViewerView::pick(int position)
{
    if (pickerUpdating_ || position < 0)
        return;
    const int count = int(screens_.size());
    // With two screens, positions 0 and 1 show one of them and position 2 shows all again.
    if (position < count) {
        single_ = true;
        picked_ = position;
    } else {
        single_ = false;
        picked_ = 0;
    }
    RebuildScreens();
    FocusScreen();
}

void ScreenViewerView::detachSelected()
{
    // Needs a single picked screen, and a second one that can take its place in the main area.
    if (!single_ || screens_.size() < 2)
        return;
    const std::int32_t screen = picked_;
    auto at = detached_.find(screen);
    // A screen that already has a window gets no second one; its window is only brought forward
    // below.
    if (at == detached_.end()) {
        ScreenSurface* surface = NewSurface(screen);
        const auto info = InfoOf(screen);
        auto* window = new DetachedScreenWindow(members_.Title + QStringLiteral(" — ") +
                                                    (info ? info->Label() : ScreenInfo{screen}.Label()),
                                                surface, hostWindow_.data());
        // Deactivation releases the held keys and activation sends the clipboard, once input and the
        // clipboard are the view's.
        connect(window, &DetachedScreenWindow::windowClosed, this,
                [this, screen] { OnDetachedClosed(screen); });
        connect(window, &DetachedScreenWindow::deactivated, input_.get(), &RemoteInput::ReleaseAll);
        at = detached_.emplace(screen, window).first;
        window->show();
    }
    at->second->requestActivate();
    // Chooses what the main area shows next. Of two screens, detaching 0 leaves 1, which becomes
    // the picked one. If several are left they are shown together. If none is left the choice
    // stays, so that screen appears both in the main area and in its own window.
    std::vector<std::int32_t> left;
    for (std::int32_t i = 0; i < std::int32_t(screens_.size()); ++i)
        if (!detached_.contains(i))
            left.push_back(i);
    if (left.size() == 1) {
        single_ = true;
        picked_ = left.front();
    } else if (left.size() > 1) {
        single_ = false;
        picked_ = 0;
    }
    RebuildScreens();
}

void ScreenViewerView::OnDetachedClosed(std::int32_t screen)
{
    const auto at = detached_.find(screen);
    if (at == detached_.end())
        return;
    DetachedScreenWindow* window = at->second;
    // Erased before RebuildScreens, which then counts the screen as attached again. The window is
    // still emitting its signal at this point, so it is deleted later and not here.
    detached_.erase(at);
    window->disconnect(this);
    window->deleteLater();
    RebuildScreens();
}

void ScreenViewerView::setActualSize(bool on)
{
    // The shared setting is written even when this view already has the value, because another
    // view may have changed it since.
    const bool changed = on != actualSize_;
    // The other views on these settings hear of it through them.
    Settings().SetActualSize(on);
    if (changed) {
        actualSize_ = on;
        area_->SetActualSize(on);
        Q_EMIT actualSizeChanged();
    }
    FocusScreen();
}

// The screens to ask the session for, each once: a screen that is picked in the main area and also
// has its own window is on two surfaces but is listed a single time.
std::vector<std::int32_t> ScreenViewerView::ShownScreens() const
{
    std::vector<std::int32_t> screens;
    for (const ScreenSurface* s : MainSurfaces())
        if (std::find(screens.begin(), screens.end(), s->Screen()) == screens.end())
            screens.push_back(s->Screen());
    for (const auto& [screen, window] : detached_)
        if (std::find(screens.begin(), screens.end(), screen) == screens.end())
            screens.push_back(screen);
    return screens;
}

std::vector<ScreenSurface*> ScreenViewerView::MainSurfaces() const
{
    // A hidden view counts as having no main surfaces, so Render finds none to draw on and
    // ShownScreens leaves them out. AllSurfaces does not look at shown_, so pointer updates still
    // reach them.
    if (!shown_)
        return {};
    return area_->Surfaces();
}

void ScreenViewerView::CloseLentBuffers()
{
    // Swapped out before Close, so a second call finds null and does nothing. Surfaces may still
    // hold pictures that share this object after their session has gone.
    if (auto lent = std::exchange(lent_, nullptr))
        lent->Close();
}

std::vector<ScreenSurface*> ScreenViewerView::SurfacesOf(std::int32_t screen) const
{
    std::vector<ScreenSurface*> surfaces;
    for (ScreenSurface* s : MainSurfaces())
        if (s->Screen() == screen)
            surfaces.push_back(s);
    if (const auto at = detached_.find(screen); at != detached_.end())
        surfaces.push_back(&at->second->Surface());
    return surfaces;
}

std::vector<ScreenSurface*> ScreenViewerView::AllSurfaces() const
{
    std::vector<ScreenSurface*> surfaces = area_->Surfaces();
    for (const auto& [screen, window] : detached_)
        surfaces.push_back(&window->Surface());
    return surfaces;
}

// Called at the end of many commands, so that typing goes back to the remote screen after a click
// in a menu or on a button. Without a surface it does nothing.
void ScreenViewerView::FocusScreen()
{
    const auto surfaces = area_->Surfaces();
    if (!surfaces.empty())
        surfaces.front()->forceActiveFocus();
}

void ScreenViewerView::wakeDisplay()
{
    // This check has to come first: viewer_ is used below without a null check of its own, on the
    // strength of the live link.
    if (!controller_->HasLiveLink()) {
        ShowNotice(ScreenTexts::NoLink());
        return;
    }
    if (!inputOn_) {
        ShowNotice(ScreenTexts::WakeNeedsInput());
        return;
    }
    if (!viewer_->WakeDisplay()) {
        ShowNotice(ScreenTexts::RequestNotSent());
        return;
    }
    viewer_->RequestFullImage();
    ShowNotice(ScreenTexts::DisplayWoken());
    FocusScreen();
}

void ScreenViewerView::refreshScreen()
{
    if (closed_)
        return;
    // Without a live link there is nobody to ask for a full picture, so refreshing starts the
    // session again.
    if (!controller_->HasLiveLink()) {
        Core::FireAndForget(controller_->RestartAsync());
        return;
    }
    viewer_->RequestFullImage();
    controller_->FullImageRequested();
    ShowNotice(ScreenTexts::FullImageRequested());
    FocusScreen();
}

void ScreenViewerView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The layout does not follow its parent item's size by itself. Qt may also call this before
    // the constructor has made the layout.
    if (layout_)
        layout_->setSize(newGeometry.size());
}

} // namespace Tarnivex::Views

namespace Tarnivex::Views {

void ScreenViewerView::SetComputerInfo(ScreenViewRequest::ComputerInfoLoader loader)
{
    members_.ComputerInfo = std::move(loader);
    Q_EMIT menusChanged();
}

void ScreenViewerView::SetLinuxAgent(bool linux)
{
    members_.IsLinuxAgent = linux;
    Q_EMIT menusChanged();
}

bool ScreenViewerView::BackgroundVisible() const
{
    // A Linux agent offers the plain background only when its layout says so.
    if (!members_.IsLinuxAgent)
        return true;
    return viewer_ && viewer_->PlainBackgroundAvailable();
}

void ScreenViewerView::actionsMenuOpening()
{
    Core::FireAndForget(PreparePasteAsync());
    Q_EMIT menusChanged();
}

void ScreenViewerView::viewMenuOpening()
{
    RebuildResolutionMenu();
    Q_EMIT actualSizeChanged();
    Q_EMIT menusChanged();
}

void ScreenViewerView::communicationMenuOpening()
{
    Q_EMIT audioChanged();
    Q_EMIT menusChanged();
}

void ScreenViewerView::setQuality(int quality)
{
    Settings().SetQuality(quality);
    // Read back because the settings bring the value within range: 7 is stored as 2, and the
    // session and the notice then both use 2.
    const int chosen = Settings().Quality();
    if (viewer_)
        viewer_->SetQuality(chosen);
    ShowNotice(chosen == 1   ? ScreenTexts::QualitySpeedNotice()
               : chosen == 2 ? ScreenTexts::QualityQualityNotice()
                             : ScreenTexts::QualityAutomaticNotice());
    Q_EMIT menusChanged();
    FocusScreen();
}

void ScreenViewerView::togglePlainBackground()
{
    Settings().SetPlainBackground(!Settings().PlainBackground());
    if (viewer_)
        viewer_->SetPlainBackground(Settings().PlainBackground());
    Q_EMIT menusChanged();
    FocusScreen();
}

// Gives the key names for a menu entry, modifiers first. An unknown entry gives an empty list,
// which sendKeys takes as nothing to send.
QStringList ScreenViewerView::KeysOf(const QString& item)
{
    if (item == u"KeyWindows")
        return {QStringLiteral("MetaLeft")};
    if (item == u"KeyDesktop")
        return {QStringLiteral("MetaLeft"), QStringLiteral("KeyD")};
    if (item == u"KeyRun")
        return {QStringLiteral("MetaLeft"), QStringLiteral("KeyR")};
    if (item == u"KeyExplorer")
        return {QStringLiteral("MetaLeft"), QStringLiteral("KeyE")};
    if (item == u"KeyAltTab")
        return {QStringLiteral("AltLeft"), QStringLiteral("Tab")};
    if (item == u"KeyTaskManager")
        return {QStringLiteral("ControlLeft"), QStringLiteral("ShiftLeft"), QStringLiteral("Escape")};
    return {};
}

void ScreenViewerView::sendKeys(const QString& item)
{
    // Like every other input path, a key combination needs control: it reaches the remote computer only
    // while "Keyboard and mouse" is on.
    const QStringList keys = KeysOf(item);
    if (!viewer_ || !inputOn_ || keys.isEmpty()) {
        FocusScreen();
        return;
    }
    sendCombo(keys);
}

QCoro::Task<void> ScreenViewerView::PreparePasteAsync()
{
    // Cleared and disabled before the wait, so text from an earlier opening of the menu cannot be
    // pasted while the new read is running.
    preparedPaste_.clear();
    actions_->SetPasteEnabled(false);
    // Numbers the reads. If the menu opens again during a slow read, the older one, say 4, finds
    // the counter at 5 and gives up, so the newest read alone sets the entry.
    const std::uint64_t read = ++pasteReads_;
    const Core::OwnerWatch owner(this);
    const QString text = co_await clipboard_->ReadPasteTextAsync();
    if (owner.Gone() || read != pasteReads_)
        co_return;
    const auto length = text.size();
    bool enabled = false;
    QString caption;
    // The text is kept only in the branch that enables the entry. pasteText later sends this copy,
    // so what goes out is the text whose length the caption gave, even if the clipboard has
    // changed meanwhile.
    if (!inputOn_) {
        caption = ScreenTexts::PasteNeedsInput();
    } else if (length > PasteLimit) {
        caption = ScreenTexts::PasteTooLong(PasteLimit);
    } else if (length > 0) {
        caption = ScreenTexts::PasteCharacters(length);
        enabled = true;
        preparedPaste_ = text;
    } else {
        caption = ScreenTexts::PasteNoText();
    }
    actions_->SetPasteCaption(caption);
    actions_->SetPasteEnabled(enabled);
}

void ScreenViewerView::pasteText()
{
    if (!actions_->PasteEnabled() || preparedPaste_.isEmpty() || !viewer_)
        return;
    sendText(preparedPaste_);
}

void ScreenViewerView::lock()
{
    Core::FireAndForget(LockAsync());
}

QCoro::Task<void> ScreenViewerView::LockAsync()
{
    co_await RunNoticeActionAsync(members_.Lock, &ScreenViewActions::LockEnabled,
                                  &ScreenViewActions::SetLockEnabled, ScreenTexts::Locking());
}

// The common course of locking and the secure attention sequence. The two member pointers name the
// enabled state that belongs to the action, so one can be waiting while the other stays usable.
QCoro::Task<void> ScreenViewerView::RunNoticeActionAsync(ScreenViewRequest::Action action,
                                                         ActionEnabled enabled, SetActionEnabled setEnabled,
                                                         QString notice)
{
    // A disabled state means that an earlier call has not been answered yet; a second click is
    // dropped here.
    if (!action || !(actions_.get()->*enabled)())
        co_return;
    const Core::OwnerWatch owner(this);
    // The menu item stays disabled until the action answered, whatever its outcome.
    (actions_.get()->*setEnabled)(false);
    ShowNotice(notice);
    QString answer;
    // The exception is held back so that the menu item can be enabled first; it is rethrown only
    // after that, and only if the view still exists.
    std::exception_ptr failure;
    try {
        answer = co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (owner.Gone())
        co_return;
    (actions_.get()->*setEnabled)(true);
    if (failure)
        std::rethrow_exception(failure);
    ShowNotice(answer);
}

void ScreenViewerView::secureAttention()
{
    Core::FireAndForget(SendSecureAttentionAsync());
}

QCoro::Task<void> ScreenViewerView::SendSecureAttentionAsync()
{
    co_await RunNoticeActionAsync(members_.SecureAttention, &ScreenViewActions::SecureAttentionEnabled,
                                  &ScreenViewActions::SetSecureAttentionEnabled,
                                  ScreenTexts::SendingSecureAttention());
}

void ScreenViewerView::openRestartConfirmation()
{
    if (!members_.Restart)
        return;
    // Clears the message of an earlier refusal and enables the button again, so each opening
    // starts afresh.
    actions_->SetRestartError({});
    actions_->SetRestartConfirmEnabled(true);
    actions_->SetRestartConfirmationOpen(true);
}

void ScreenViewerView::cancelRestart()
{
    actions_->SetRestartConfirmationOpen(false);
}

void ScreenViewerView::confirmRestart()
{
    Core::FireAndForget(ConfirmRestartAsync());
}

QCoro::Task<void> ScreenViewerView::ConfirmRestartAsync()
{
    if (!members_.Restart || !actions_->RestartConfirmEnabled())
        co_return;
    const Core::OwnerWatch owner(this);
    // Disabled during the wait, so a second click returns at the check above instead of asking for
    // another restart.
    actions_->SetRestartConfirmEnabled(false);
    actions_->SetRestartError({});
    const RestartAnswer answer = co_await members_.Restart();
    if (owner.Gone())
        co_return;
    if (answer.Requested) {
        controller_->SetRestartingComputer();
        actions_->SetRestartConfirmationOpen(false);
        ShowNotice(answer.Message);
        co_return;
    }
    actions_->SetRestartConfirmEnabled(true);
    actions_->SetRestartError(answer.Message);
}

void ScreenViewerView::showComputerInfo()
{
    if (!members_.ComputerInfo)
        return;
    // A view has at most one information window; asking again brings it forward without loading
    // anew.
    if (computerInfoWindow_) {
        computerInfoWindow_->Raise();
        return;
    }
    QQmlEngine* engine = qmlEngine(layout_);
    if (!engine)
        return;
    computerInfoWindow_ = new ComputerInfoWindow(*engine, members_.ComputerInfo, window());
    connect(computerInfoWindow_.data(), &ComputerInfoWindow::closed, this, [this] {
        // The window is still emitting its signal, so its deletion is put off. The pointer is
        // cleared at once, so a request made before the deletion opens a new window.
        if (computerInfoWindow_)
            computerInfoWindow_->deleteLater();
        computerInfoWindow_ = nullptr;
    });
    computerInfoWindow_->Show();
}

void ScreenViewerView::SetAudioOn(bool on)
{
    if (on == audioOn_)
        return;
    audioOn_ = on;
    if (viewer_)
        viewer_->SetAudio(on);
    Q_EMIT audioChanged();
}

void ScreenViewerView::SetVolume(double volume)
{
    volume = std::clamp(volume, 0.0, 100.0);
    if (volume == volume_)
        return;
    volume_ = volume;
    // The settings keep this as the starting volume of later views. Open views do not follow the
    // change, since FollowSettings makes no connection for it.
    Settings().SetVolume(volume);
    if (viewer_)
        viewer_->SetVolume(volume / 100.0);
    Q_EMIT audioChanged();
}

QString ScreenViewerView::AudioIconOf(bool on, double volume)
{
    if (!on)
        return QStringLiteral("son-coupe");
    // Rounded half to even, as the slider's value is shown.
    const int v = int(std::nearbyint(volume));
    // Tested on the rounded value: 0.5 rounds to 0 and gives son-0 although the sound is on, 33.4
    // gives son-1, and 33.5 rounds to 34 and gives son-2.
    if (v <= 0)
        return QStringLiteral("son-0");
    if (v <= 33)
        return QStringLiteral("son-1");
    if (v <= 66)
        return QStringLiteral("son-2");
    return QStringLiteral("son-3");
}

QString ScreenViewerView::AudioTip() const
{
    return audioOn_ ? ScreenTexts::AudioTip() : ScreenTexts::AudioMutedTip();
}

QString ScreenViewerView::VolumeLabel() const
{
    return QString::number(int(std::nearbyint(volume_))) + QStringLiteral(" %");
}

void ScreenViewerView::RebuildResolutionMenu()
{
    std::vector<Contracts::Screen::ScreenResolutions> known;
    if (viewer_) {
        // The screens the menu is about: the picked one of several, screen 0 while no layout has
        // arrived, otherwise all. Those for which the session knows no resolutions are left out of
        // known.
        std::vector<std::int32_t> considered;
        if (single_ && screens_.size() > 1)
            considered.push_back(picked_);
        else if (screens_.empty())
            considered.push_back(0);
        else
            for (const ScreenInfo& s : screens_)
                considered.push_back(s.Index);
        for (std::int32_t screen : considered)
            if (auto resolutions = viewer_->ResolutionsOf(screen))
                known.push_back(std::move(*resolutions));
    }
    resolutionVisible_ = !known.empty();
    // The window in device pixels.
    QQuickItem* host = layout_->findChild<QQuickItem*>(QStringLiteral("VideoHost"));
    const double scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Item sizes are in device-independent pixels: 1280 × 720 at a scale of 1.5 gives 1920 × 1080.
    // Rounding down keeps the result from exceeding the real area.
    const auto width = std::int32_t(std::floor((host ? host->width() : 0.0) * scale));
    const auto height = std::int32_t(std::floor((host ? host->height() : 0.0) * scale));

    const auto entriesOf = [&](const Contracts::Screen::ScreenResolutions& r) {
        std::vector<ResolutionEntry> entries;
        for (const auto& mode : r.Modes)
            entries.push_back({QStringLiteral("mode"), mode.ToString(), mode == r.Current, true, QString(),
                               r.Screen, mode.Width, mode.Height});
        entries.push_back({QStringLiteral("separator"), QString(), false, false, QString(), r.Screen, 0, 0});
        const auto fit = Session::ResolutionFit::Choose(r.Modes, width, height);
        // Disabled when Choose finds no mode or the one it finds is already the current one.
        // Without a mode the size is 0 × 0, which chooseResolution ignores.
        entries.push_back({QStringLiteral("fit"),
                           fit ? Localization::ResolutionTexts::FitWindow(fit->ToString())
                               : Localization::ResolutionTexts::FitWindowNone(),
                           false, fit.has_value() && !(*fit == r.Current),
                           Localization::ResolutionTexts::FitWindowTip(), r.Screen, fit ? fit->Width : 0,
                           fit ? fit->Height : 0});
        // Needs no size, because chooseResolution handles this kind before it looks at width and
        // height.
        entries.push_back({QStringLiteral("original"),
                           r.Original ? Localization::ResolutionTexts::Original(r.Original->ToString())
                                      : Localization::ResolutionTexts::OriginalUnchanged(),
                           false, r.Original.has_value(), Localization::ResolutionTexts::OriginalTip(),
                           r.Screen, 0, 0});
        return entries;
    };
    std::vector<ResolutionEntry> direct;
    std::vector<ResolutionGroup> groups;
    // When a single screen is in question its entries stand directly in the menu. Otherwise each
    // screen gets a group, even if only one of several has reported its resolutions.
    if (!known.empty() && ((single_ && screens_.size() > 1) || screens_.size() <= 1)) {
        direct = entriesOf(known.front());
    } else {
        for (const auto& r : known) {
            const auto info = InfoOf(r.Screen);
            groups.push_back({r.Screen, info ? info->Label() : QString(), entriesOf(r)});
        }
    }
    resolutionEntries_->SetEntries(std::move(direct));
    resolutionGroups_->SetGroups(std::move(groups));
    Q_EMIT resolutionMenuChanged();
}

void ScreenViewerView::chooseResolution(int screen, const QString& kind, int width, int height)
{
    // The guard gives the focus back to the screen on every way out, including the early returns.
    const auto focus = qScopeGuard([this] { FocusScreen(); });
    if (!viewer_)
        return;
    if (kind == u"original") {
        if (viewer_->RestoreResolution(screen))
            ShowNotice(Localization::ResolutionTexts::Changing());
        return;
    }
    const auto resolutions = viewer_->ResolutionsOf(screen);
    if (!resolutions || width <= 0 || height <= 0)
        return;
    const Contracts::Screen::ScreenSize size{width, height};
    // Choosing the current mode sends nothing.
    if (size == resolutions->Current)
        return;
    if (!inputOn_) {
        ShowNotice(Localization::ResolutionTexts::NeedsInput());
        return;
    }
    if (viewer_->SetResolution(screen, size))
        ShowNotice(Localization::ResolutionTexts::Changing());
}

void ScreenViewerView::ShowResolutionResult(const Contracts::Screen::ResolutionResult& result)
{
    if (result.Error) {
        ShowNotice(Localization::ResolutionTexts::Failed(Localization::ReceivedTexts::Render(*result.Error)));
        return;
    }
    if (!result.Current)
        return;
    // The number shown counts from 1 while Screen counts from 0, so index 0 is announced as screen
    // 1. With a single screen the number is left out.
    if (screens_.size() > 1)
        ShowNotice(
            Localization::ResolutionTexts::ChangedScreen(result.Screen + 1, (*result.Current).ToString()));
    else
        ShowNotice(Localization::ResolutionTexts::Changed((*result.Current).ToString()));
}

void ScreenViewerView::openFiles()
{
    if (OpenFiles)
        OpenFiles(window());
}

bool ScreenViewerView::ClientCameraOn() const
{
    return Chat() && Chat()->IsClientCameraOn();
}

bool ScreenViewerView::ClientCameraVisible() const
{
    // Hiding concerns this view's thumbnail only; the customer's camera state is read from the
    // chat and is not changed by it.
    return ClientCameraOn() && !clientCameraHidden_;
}

void ScreenViewerView::toggleClientCamera()
{
    clientCameraHidden_ = !clientCameraHidden_;
    Q_EMIT clientCameraChanged();
}

void ScreenViewerView::hideClientCamera()
{
    clientCameraHidden_ = true;
    Q_EMIT clientCameraChanged();
}

// Limits a shift from the thumbnail's resting place so that it stays inside the host. For a 160 ×
// 90 thumbnail at (20, 10) in an 800 × 600 host, x may run from -20 to 620 and y from -10 to 500,
// so (700, -50) becomes (620, -10). In a host too small for it the maximum is raised to the
// minimum, as std::clamp requires ordered bounds, and the thumbnail sits at the left or top edge.
QPointF ScreenViewerView::ClampCameraOffset(QPointF offset, QRectF thumbnail, QSizeF host)
{
    const double minX = -thumbnail.left();
    const double maxX = std::max(minX, host.width() - thumbnail.left() - thumbnail.width());
    const double minY = -thumbnail.top();
    const double maxY = std::max(minY, host.height() - thumbnail.top() - thumbnail.height());
    return QPointF(std::clamp(offset.x(), minX, maxX), std::clamp(offset.y(), minY, maxY));
}

void ScreenViewerView::moveClientCamera(double x, double y)
{
    // The layout calls this while it is being built, before it is the view's.
    QQuickItem* thumbnail =
        layout_ ? layout_->findChild<QQuickItem*>(QStringLiteral("ClientCameraThumbnail")) : nullptr;
    QQuickItem* host = layout_ ? layout_->findChild<QQuickItem*>(QStringLiteral("VideoHost")) : nullptr;
    QPointF offset(x, y);
    // Without sizes yet the offset is only kept; it is applied once they are known.
    if (thumbnail && host && thumbnail->width() > 0 && host->width() > 0)
        offset = ClampCameraOffset(
            offset, QRectF(thumbnail->x(), thumbnail->y(), thumbnail->width(), thumbnail->height()),
            host->size());
    // Compared after clamping, so dragging further against an edge emits nothing.
    if (offset == cameraOffset_)
        return;
    cameraOffset_ = offset;
    Q_EMIT clientCameraChanged();
}

} // namespace Tarnivex::Views
