// The screen view's input and annotation wiring: the remote input over every surface, the guide pointer's
// indicators, the key combinations and Ctrl+Alt+End, and the annotation mode with its toggles and bar.
#include "views/screen/ScreenViewerView.h"

#include "views/screen/DetachedScreenWindow.h"
#include "views/screen/RemoteInput.h"
#include "views/screen/ScreenAnnotations.h"
#include "views/screen/ScreenSurface.h"

#include "core/Errors.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"
#include "localization/AnnotationTexts.h"
#include "localization/ScreenTexts.h"

#include <QKeyEvent>

namespace Tarnivex::Views {

using Contracts::Screen::ScreenInfo;
using Localization::AnnotationTexts;
using Localization::ScreenTexts;

void ScreenViewerView::InitializeAnnotations()
{
    inputLink_ = std::make_unique<RemoteInputLink>();
    annotations_ = std::make_unique<ScreenAnnotations>(
        [this](const QString& message) {
            inputLink_->SetViewer(viewer_.get());
            return viewer_ && inputLink_->SendReliable(message);
        },
        [this](std::int32_t screen) { return InfoOf(screen); },
        [this] { return viewer_ ? viewer_->AnnotationMode() : 0; });
    connect(annotations_.get(), &ScreenAnnotations::stopRequested, this,
            [this] { SetAnnotating(false, true); });
    connect(annotations_.get(), &ScreenAnnotations::limitReached, this,
            [this] { ShowNotice(AnnotationTexts::Limit()); });
    connect(annotations_.get(), &ScreenAnnotations::commandDone, this, &ScreenViewerView::FocusScreen);
}

void ScreenViewerView::InitializeInput()
{
    input_ = std::make_unique<RemoteInput>(
        [this]() -> IInputLink* {
            inputLink_->SetViewer(viewer_.get());
            return viewer_ ? inputLink_.get() : nullptr;
        },
        [this] { return inputOn_ && !Annotating(); },
        // While annotating, the annotation layer has the pointer: no guide position leaves either.
        [this] { return IsGuiding() && !Annotating(); });
    // The surfaces report the technician's moves for the remote pointer's picture themselves.
    UpdateInputMode();
}

void ScreenViewerView::AttachInput(ScreenSurface* surface)
{
    input_->Attach(surface);
    AttachClipboard(surface);
    // Installed last, so its keys (Esc, Ctrl+Z) are seen before the remote input's.
    annotations_->Attach(surface);
    connect(surface, &ScreenSurface::imageSizeChanged, this, &ScreenViewerView::UpdateCaptureAvailable);
}

void ScreenViewerView::OnInputHidden()
{
    SetAnnotating(false, false);
    input_->ReleaseAll();
    input_->HideGuide();
}

void ScreenViewerView::OnControlChanged(bool on)
{
    if (on)
        input_->HideGuide();
    else
        input_->ReleaseAll();
    OnClipboardControlChanged(on);
    SetAnnotating(false, true);
    UpdateInputMode();
}

bool ScreenViewerView::IsGuiding() const
{
    return !inputOn_ && viewer_ && viewer_->GuideAvailable();
}

void ScreenViewerView::UpdateInputMode()
{
    const bool guiding = IsGuiding();
    const bool guideAvailable = viewer_ && viewer_->GuideAvailable();
    inputIcon_ = guiding ? QStringLiteral("pointeur") : QStringLiteral("souris");
    inputTip_ = guiding ? ScreenTexts::GuideModeTip()
                        : (guideAvailable ? ScreenTexts::InputGuideTip() : ScreenTexts::InputTip());
    inputMenuTip_ = guideAvailable ? ScreenTexts::InputGuideMenuTip() : ScreenTexts::InputMenuTip();
    // A layout without the guide pointer takes away the one shown.
    if (!guideAvailable)
        input_->HideGuide();
    Q_EMIT inputModeChanged();
    UpdateAnnotationMode();
}

void ScreenViewerView::sendCombo(const QStringList& codes)
{
    input_->SendCombo(codes);
    FocusScreen();
}

bool ScreenViewerView::sendText(const QString& text)
{
    const bool sent = input_->SendText(text);
    if (sent)
        FocusScreen();
    return sent;
}

void ScreenViewerView::OnWindowKeyDown(QKeyEvent& event)
{
    if (!shown_ || !members_.SecureAttention || event.key() != Qt::Key_End)
        return;
    const auto modifiers = event.modifiers();
    if (!(modifiers & Qt::ControlModifier) || !(modifiers & Qt::AltModifier))
        return;
    event.accept();
    input_->ReleaseAll();
    secureAttention();
}

bool ScreenViewerView::eventFilter(QObject* watched, QEvent* event)
{
    // The host window's keys, before its focused control sees them: Ctrl+Alt+End, then the annotation keys
    // (Esc, Ctrl+Z) wherever the focus is in the view, except in a text box such as the chat's.
    if (watched == hostWindow_.data() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        key->setAccepted(false);
        OnWindowKeyDown(*key);
        if (key->isAccepted())
            return true;
        QQuickItem* focus = window() ? window()->activeFocusItem() : nullptr;
        const bool typing =
            focus && (focus->inherits("QQuickTextInput") || focus->inherits("QQuickTextEdit"));
        if (shown_ && Annotating() && !typing && focus && isAncestorOf(focus) &&
            annotations_->HandleKey(*key)) {
            key->accept();
            return true;
        }
    }
    // Coming back to the view (its window or a detached screen) sends what was copied meanwhile.
    if (event->type() == QEvent::WindowActivate &&
        (qobject_cast<DetachedScreenWindow*>(watched) || watched == hostWindow_.data()))
        OnClipboardAttention();
    if (event->type() == QEvent::FocusOut || event->type() == QEvent::WindowDeactivate) {
        if (qobject_cast<DetachedScreenWindow*>(watched) || watched == hostWindow_.data())
            input_->ReleaseAll();
    }
    return QQuickItem::eventFilter(watched, event);
}

bool ScreenViewerView::AnnotationsAvailable() const
{
    if (!viewer_)
        return false;
    const std::int32_t mode = viewer_->AnnotationMode();
    return mode == 1 || mode == 2;
}

bool ScreenViewerView::Annotating() const
{
    return annotations_ && annotations_->Active();
}

void ScreenViewerView::UpdateAnnotationMode()
{
    if (!annotations_)
        return;
    const void* session = viewer_.get();
    if (session != annotatedSession_ || screens_ != annotatedScreens_) {
        annotations_->Board().Reset();
        annotatedSession_ = session;
        annotatedScreens_ = screens_;
    }
    if (!AnnotationsAvailable() && Annotating()) {
        SetAnnotating(false, true);
        return;
    }
    Q_EMIT annotationModeChanged();
}

void ScreenViewerView::SetAnnotating(bool on, bool focus)
{
    if (!annotations_)
        return;
    const bool value = on && AnnotationsAvailable() && !closed_;
    if (value != Annotating()) {
        if (value) {
            input_->ReleaseAll();
            input_->HideGuide();
        }
        annotations_->SetActive(value);
        if (value)
            ShowNotice(AnnotationTexts::Started());
        UpdateInputMode();
        if (focus)
            FocusScreen();
    }
    // The toggles follow the mode even when a click asked for what could not be.
    Q_EMIT annotationModeChanged();
}

} // namespace Tarnivex::Views
