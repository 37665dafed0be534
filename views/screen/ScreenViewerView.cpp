#include "views/screen/ScreenViewerView.h"

#include "views/screen/CaptureSaveDialog.h"
#include "views/screen/DetachedScreenWindow.h"
#include "views/screen/IScreenViewerHost.h"
#include "views/screen/RemoteInput.h"
#include "views/screen/ScreenAnnotations.h"
#include "views/screen/ScreenSurface.h"
#include "views/screen/ScreenViewerWindow.h"
#include "views/screen/ScreensPanel.h"

#include "core/ErrorSink.h"
#include "core/Errors.h"
#include "core/OperationCanceledException.h"
#include "core/OwnerGuard.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"
#include "localization/ScreenTexts.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QWindow>

#include <algorithm>
#include <cstring>

namespace Tarnivex::Views {

using Contracts::Screen::PointerPosition;
using Contracts::Screen::PointerShape;
using Contracts::Screen::ScreenInfo;
using Localization::ScreenTexts;

namespace {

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

QCoro::Task<void> DisposeInBackground(std::shared_ptr<Session::ScreenViewer> viewer)
{
    co_await viewer->DisposeAsync();
}

ScreenViewRequestMembers Checked(ScreenViewRequestMembers members)
{
    if (!members.CreateViewer)
        throw Core::ArgumentError("createViewer");
    return members;
}

} // namespace

ScreenViewerView::ScreenViewerView(QQmlEngine& engine, ScreenViewRequestMembers members, QQuickItem* parent)
    : QQuickItem(parent), members_(Checked(std::move(members)))
{
    clock_.start();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tarnivex/Views/ScreenViewerLayout.qml")));
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("view"), QVariant::fromValue(static_cast<QObject*>(this))}});
    layout_ = qobject_cast<QQuickItem*>(made);
    if (!layout_) {
        delete made;
        throw Core::InvalidOperationError("Vue d'écran non construite : " +
                                          component.errorString().toStdString());
    }
    QQmlEngine::setObjectOwnership(layout_, QQmlEngine::CppOwnership);
    layout_->setParent(this);
    layout_->setParentItem(this);
    area_ = layout_->findChild<ScreensPanel*>(QStringLiteral("ScreenArea"));
    if (!area_)
        throw Core::InvalidOperationError("Vue d'écran sans ScreenArea.");
    connect(area_, &ScreensPanel::arranged, this, &ScreenViewerView::UpdatePointer);

    noticeTimer_.setSingleShot(true);
    noticeTimer_.setInterval(NoticeTime);
    connect(&noticeTimer_, &QTimer::timeout, this, [this] { SetStatus(lastStatus_); });
    pointerTimer_.setInterval(PointerTick);
    connect(&pointerTimer_, &QTimer::timeout, this, &ScreenViewerView::UpdatePointer);
    pointerTimer_.start();

    InitializeInput();
    RebuildScreens();
}

ScreenViewerView::~ScreenViewerView()
{
    subscriptions_.clear();
    if (viewer_) {
        slots_.Drain(
            [&](Session::ScreenImage image) { viewer_->ReturnImageBuffer(std::move(image.Image.Bgra)); });
        // Ends once, whether the view stopped first or not.
        Core::FireAndForget(DisposeInBackground(std::exchange(viewer_, nullptr)));
    }
    for (auto& [screen, window] : std::exchange(detached_, {})) {
        window->disconnect(this);
        delete window;
    }
    area_->Clear();
    // The layout goes while the view it binds to is whole.
    delete std::exchange(layout_, nullptr);
}

void ScreenViewerView::SetHost(IScreenViewerHost* host, QWindow* window)
{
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
    if (shown == shown_ || closed_)
        return;
    shown_ = shown;
    if (viewer_) {
        const auto screens = ShownScreens();
        viewer_->Show(screens);
    }
    if (!shown)
        OnInputHidden();
    UpdatePointer();
}

void ScreenViewerView::ApplyFullScreen(bool on)
{
    if (on == fullScreen_)
        return;
    fullScreen_ = on;
    Q_EMIT fullScreenChanged();
}

void ScreenViewerView::requestFullScreen(bool on)
{
    if (host_)
        host_->SetFullScreen(*this, on);
}

QCoro::Task<void> ScreenViewerView::StartAsync()
{
    if (closed_ || stopping_ || viewer_)
        co_return;
    const Core::OwnerWatch owner(this);
    std::shared_ptr<Session::ScreenViewer> viewer = members_.CreateViewer();
    if (!viewer)
        throw Core::InvalidOperationError("Aucune session d'écran.");
    viewer->SetControl(inputOn_);
    viewer_ = viewer;
    Wire(viewer);
    UpdateInputMode();
    ShowMessage(ScreenTexts::Connecting());
    try {
        co_await viewer->StartAsync();
    } catch (const Core::OperationCanceledException&) {
        co_return;
    } catch (const std::exception& error) {
        if (owner.Gone() || viewer_ != viewer)
            co_return;
        SetLink(QStringLiteral("failed"));
        ShowMessage(ScreenTexts::DisplayFailed(Core::MessageOf(error)));
        co_return;
    }
    if (owner.Gone() || viewer_ != viewer)
        co_return;
    const auto screens = ShownScreens();
    viewer->Show(screens);
}

void ScreenViewerView::Wire(const std::shared_ptr<Session::ScreenViewer>& viewer)
{
    const std::weak_ptr<Session::ScreenViewer> weak = viewer;
    Session::ScreenViewer* raw = viewer.get();
    // Every posted handler does nothing once its session is no longer the view's.
    const auto current = [this, weak] { return !closed_ && viewer_ && viewer_ == weak.lock(); };
    subscriptions_.push_back(viewer->ImageReady().Subscribe(
        [this, raw](const Session::ScreenImage& image) { OnImageReady(*raw, image); }));
    subscriptions_.push_back(
        viewer->StateChanged.Subscribe([this, current](const Transport::PeerState& state) {
            Post(
                [this, current, state] {
                    if (current())
                        OnStateChanged(state);
                },
                false);
        }));
    subscriptions_.push_back(
        viewer->LayoutChanged.Subscribe([this, current](const std::vector<ScreenInfo>& layout) {
            Post(
                [this, current, layout] {
                    if (current())
                        OnLayoutChanged(layout);
                },
                false);
        }));
    subscriptions_.push_back(viewer->PointerMoved.Subscribe([this, current](const PointerPosition& position) {
        Post(
            [this, current, position] {
                if (current())
                    StorePointer(position);
            },
            true);
    }));
    subscriptions_.push_back(
        viewer->PointerShapeChanged.Subscribe([this, current](const PointerShape& shape) {
            Post(
                [this, current, shape] {
                    if (current())
                        ApplyShape(shape);
                },
                false);
        }));
}

void ScreenViewerView::Post(std::function<void()> work, bool render)
{
    QCoreApplication::postEvent(this, new WorkEvent(std::move(work)),
                                render ? RenderPriority : DefaultPriority);
}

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

void ScreenViewerView::OnStateChanged(Transport::PeerState state)
{
    switch (state) {
    case Transport::PeerState::Connected:
        SetLink(QStringLiteral("ok"));
        SetStatus(ScreenTexts::LinkEstablished(viewer_->RouteText().value_or(QString())));
        break;
    case Transport::PeerState::Failed:
    case Transport::PeerState::Closed:
        SetLink(QStringLiteral("failed"));
        ShowMessage(ScreenTexts::LinkLost());
        pointers_ = {};
        UpdatePointer();
        break;
    default:
        break;
    }
}

bool ScreenViewerView::HasLiveLink() const
{
    return viewer_ && viewer_->Route().has_value() && link_ != u"failed";
}

QCoro::Task<void> ScreenViewerView::StopAsync()
{
    if (!stopping_) {
        stopping_ = true;
        Core::FireAndForget(StopCoreAsync());
    }
    co_await stopped_.WaitAsync();
}

QCoro::Task<void> ScreenViewerView::StopCoreAsync()
{
    const Core::OwnerWatch owner(this);
    closed_ = true;
    // What the technician holds is let go, and the drawings leave the remote screen, while the link stands.
    input_->ReleaseAll();
    SetAnnotating(false, false);
    pointerTimer_.stop();
    noticeTimer_.stop();
    subscriptions_.clear();
    if (auto viewer = std::exchange(viewer_, nullptr)) {
        slots_.Drain(
            [&](Session::ScreenImage image) { viewer->ReturnImageBuffer(std::move(image.Image.Bgra)); });
        try {
            co_await viewer->DisposeAsync();
        } catch (const std::exception& error) {
            Core::Trace(QStringLiteral("Fermeture de l'écran : ") + Core::MessageOf(error));
        }
        if (owner.Gone())
            co_return;
    }
    Release();
    stopped_.Set();
    Q_EMIT closed();
}

void ScreenViewerView::Release()
{
    pointerTimer_.stop();
    noticeTimer_.stop();
    shown_ = false;
    for (auto& [screen, window] : std::exchange(detached_, {})) {
        window->disconnect(this);
        window->close();
        window->deleteLater();
    }
    area_->Clear();
    shapeCursor_.reset();
    shapeBitmap_ = QImage();
    shape_.reset();
}

void ScreenViewerView::close()
{
    if (auto* window = qobject_cast<ScreenViewerWindow*>(hostWindow_.data())) {
        window->close();
        return;
    }
    Core::FireAndForget(StopAsync());
}

void ScreenViewerView::SetStatus(const QString& text)
{
    lastStatus_ = text;
    noticeTimer_.stop();
    if (text == status_)
        return;
    status_ = text;
    Q_EMIT statusTextChanged();
}

void ScreenViewerView::ShowMessage(const QString& text)
{
    SetStatus(text);
    overlayText_ = text;
    overlayVisible_ = true;
    Q_EMIT overlayChanged();
}

void ScreenViewerView::ShowNotice(const QString& text)
{
    if (text.isEmpty())
        return;
    const QString keep = lastStatus_;
    SetStatus(text);
    lastStatus_ = keep;
    noticeTimer_.start();
}

void ScreenViewerView::SetOverlayVisible(bool visible)
{
    if (visible == overlayVisible_)
        return;
    overlayVisible_ = visible;
    Q_EMIT overlayChanged();
}

void ScreenViewerView::SetLink(const QString& state)
{
    if (state == link_)
        return;
    link_ = state;
    Q_EMIT linkStateChanged();
}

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
    if (!image)
        return;
    bool presented = false;
    for (ScreenSurface* surface : SurfacesOf(screen)) {
        surface->Present(image->Image);
        presented = true;
    }
    if (presented && viewer_)
        viewer_->ImageShown(*image);
    if (viewer_)
        viewer_->ReturnImageBuffer(std::move(image->Image.Bgra));
    if (!presented)
        return;
    imageShownOnce_ = true;
    SetOverlayVisible(false);
    framesShown_.fetch_add(1, std::memory_order_relaxed);
    lastImageTime_ = std::max<std::int64_t>(1, clock_.elapsed());
    refresh_.ImageShown(lastImageTime_);
}

void ScreenViewerView::ApplyShape(const PointerShape& shape)
{
    if (shape.Width <= 0 || shape.Height <= 0 ||
        shape.Bgra.size() < qsizetype(shape.Width) * shape.Height * 4)
        return;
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
    if (position.Screen < 0 || position.Screen > 3)
        return;
    pointers_[std::size_t(position.Screen)] = position;
    UpdatePointer();
}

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
    if (single_ && picked_ >= count)
        picked_ = 0;
    std::vector<DetachedScreenWindow*> vanished;
    for (const auto& [screen, window] : detached_)
        if (screen >= count)
            vanished.push_back(window);
    // Their closing takes them out of the table.
    for (DetachedScreenWindow* window : vanished)
        window->close();
    RebuildScreens();
    UpdateInputMode();
}

void ScreenViewerView::RebuildScreens()
{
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
    if (present != wanted) {
        area_->Clear();
        for (std::int32_t screen : wanted)
            area_->Add(NewSurface(screen));
        SetOverlayVisible(!imageShownOnce_ && !overlayText_.isEmpty());
    }
    area_->SetScreens(screens_);

    pickerUpdating_ = true;
    pickerItems_.clear();
    screensMenuItems_.clear();
    // The screens submenu has the same entries without the detached mark, checked at the picker's index.
    if (several) {
        for (const ScreenInfo& s : screens_) {
            pickerItems_.append(detached_.contains(s.Index) ? ScreenTexts::ScreenDetached(s.Label())
                                                            : s.Label());
            screensMenuItems_.append(s.Label());
        }
        pickerItems_.append(ScreenTexts::AllScreens());
        screensMenuItems_.append(ScreenTexts::AllScreens());
    }
    pickerIndex_ = single_ ? picked_ : count;
    pickerUpdating_ = false;
    Q_EMIT screensChanged();

    if (viewer_) {
        const auto screens = ShownScreens();
        viewer_->Show(screens);
    }
    UpdateCaptureAvailable();
    UpdatePointer();
}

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
    if (!single_ || screens_.size() < 2)
        return;
    const std::int32_t screen = picked_;
    auto at = detached_.find(screen);
    if (at == detached_.end()) {
        ScreenSurface* surface = NewSurface(screen);
        const auto info = InfoOf(screen);
        auto* window = new DetachedScreenWindow(members_.Title + QStringLiteral(" — ") +
                                                    (info ? info->Label() : ScreenInfo{screen}.Label()),
                                                surface);
        // Deactivation releases the held keys and activation sends the clipboard, once input and the
        // clipboard are the view's.
        connect(window, &DetachedScreenWindow::windowClosed, this,
                [this, screen] { OnDetachedClosed(screen); });
        connect(window, &DetachedScreenWindow::deactivated, input_.get(), &RemoteInput::ReleaseAll);
        at = detached_.emplace(screen, window).first;
        window->show();
    }
    at->second->requestActivate();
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
    detached_.erase(at);
    window->disconnect(this);
    window->deleteLater();
    RebuildScreens();
}

void ScreenViewerView::setActualSize(bool on)
{
    if (on != actualSize_) {
        actualSize_ = on;
        area_->SetActualSize(on);
        Q_EMIT actualSizeChanged();
    }
    FocusScreen();
}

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
    if (!shown_)
        return {};
    return area_->Surfaces();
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

void ScreenViewerView::FocusScreen()
{
    const auto surfaces = area_->Surfaces();
    if (!surfaces.empty())
        surfaces.front()->forceActiveFocus();
}

void ScreenViewerView::wakeDisplay()
{
    if (!HasLiveLink()) {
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
    if (!HasLiveLink()) {
        // The restart of the session comes with the view's lifecycle; until then the link is left as is.
        ShowNotice(ScreenTexts::NoLink());
        return;
    }
    viewer_->RequestFullImage();
    refresh_.Request(std::max<std::int64_t>(1, clock_.elapsed()));
    ShowNotice(ScreenTexts::FullImageRequested());
    FocusScreen();
}

void ScreenViewerView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (layout_)
        layout_->setSize(newGeometry.size());
}

} // namespace Tarnivex::Views
