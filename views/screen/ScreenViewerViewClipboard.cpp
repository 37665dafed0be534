// The screen view's clipboard and hand-over wiring: the clipboard exchange with its attention events (shown,
// window or detached window activated, a surface focused), the session's and engine's clipboard events,
// the received files' folder at the stop, and the hand-over submenu.
#include "views/screen/ScreenViewerView.h"

#include "views/screen/HandOverMenu.h"
#include "views/screen/ScreenClipboard.h"
#include "views/screen/ScreenSurface.h"

namespace Tarnivex::Views {

void ScreenViewerView::InitializeClipboard()
{
    ScreenClipboard::Host host;
    host.Viewer = [this] { return viewer_; };
    host.InputOn = [this] { return inputOn_; };
    host.Windowed = [this] { return window() != nullptr || hostWindow_ != nullptr; };
    host.Notice = [this](const QString& text) { ShowNotice(text); };
    host.Focus = [this] { FocusScreen(); };
    clipboard_ = std::make_unique<ScreenClipboard>(std::move(host));
    handOver_ =
        std::make_unique<HandOverMenu>(members_.Transfer, [this](const QString& text) { ShowNotice(text); });
}

void ScreenViewerView::AttachClipboard(ScreenSurface* surface)
{
    connect(surface, &QQuickItem::activeFocusChanged, this, [this](bool focused) {
        if (focused)
            OnClipboardAttention();
    });
}

QCoro::Task<void> ScreenViewerView::RememberClipboardAsync()
{
    // Once per view: what was copied before the view opened is not sent.
    if (!clipboard_->Remembered())
        co_await clipboard_->RememberLocalClipboardAsync();
}

void ScreenViewerView::WireClipboard(const std::shared_ptr<Session::ScreenViewer>& viewer)
{
    // A new session starts without the last one's copy.
    clipboard_->ClearOffer();
    clipboard_->Wire(viewer, subscriptions_[viewer.get()]);
}

void ScreenViewerView::WireClipboardEngine(const std::shared_ptr<Session::ScreenViewer>& viewer)
{
    clipboard_->WireEngine(viewer, subscriptions_[viewer.get()]);
}

void ScreenViewerView::OnClipboardAttention()
{
    if (shown_ && !closed_)
        clipboard_->Push();
}

void ScreenViewerView::OnClipboardControlChanged(bool on)
{
    if (!on)
        clipboard_->ClearOffer();
}

void ScreenViewerView::OnClipboardStopped()
{
    clipboard_->ClearOffer();
    clipboard_->ClearFolder();
}

} // namespace Tarnivex::Views
