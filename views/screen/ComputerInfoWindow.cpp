/*
 * Creates a QML window whose model is this object, then fills it from the loader through
 * LoadAsync. The layout reads its content through properties and learns of changes by two signals:
 * ShowInfo announces new content, ShowStatus the status line and the refresh button's state. Show
 * starts the first load and refresh the later ones, with loading_ keeping two from running at
 * once. Copy works from shown_, the last inventory that loaded.
 */
#include "views/screen/ComputerInfoWindow.h"
#include "views/screen/WindowPlacement.h"

#include "views/screen/ComputerInfoSections.h"

#include "core/ErrorSink.h"
#include "core/Errors.h"
#include "core/OwnerGuard.h"
#include "core/UnexpectedErrors.h"
#include "localization/ComputerInfoTexts.h"
#include "session/ComputerInfoText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>

#include <new>

namespace Tarnivex::Views {

using Localization::ComputerInfoTexts;

ComputerInfoWindow::ComputerInfoWindow(QQmlEngine& engine, ScreenViewRequest::ComputerInfoLoader loader,
                                       QWindow* owner)
    : loader_(std::move(loader))
{
    if (!loader_)
        throw Core::ArgumentError("loader");
    // Both texts are set before the component is created, since its bindings read them from the
    // model and no shownChanged is sent here.
    subtitle_ = ComputerInfoTexts::Collecting();
    heading_ = ComputerInfoTexts::Title();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tarnivex/Views/ComputerInfoLayout.qml")));
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(this))}});
    window_ = qobject_cast<QQuickWindow*>(made);
    if (!window_) {
        // The root object may have been created without being a QQuickWindow; nothing else owns it
        // then. A null pointer is harmless to delete.
        delete made;
        throw Core::InvalidOperationError("Fenêtre d'informations non construite : " +
                                          component.errorString().toStdString());
    }
    // Keeps the QML engine's garbage collector off the window; the destructor deletes it.
    QQmlEngine::setObjectOwnership(window_, QQmlEngine::CppOwnership);
    connect(window_, &QWindow::visibleChanged, this, [this](bool visible) {
        // Hiding counts as closing only after Show has set opened_, and closed_ limits the signal
        // to one for the life of this object.
        if (!visible && opened_ && !closed_) {
            closed_ = true;
            Q_EMIT closed();
        }
    });
    window_->setTransientParent(owner);
    if (owner) {
        PlaceOver(*window_, owner);
    } else {
        // On a 1920 pixel wide area starting at 0, a 600 pixel wide window gets x = (1920 - 600) /
        // 2 = 660. The fixed rectangle serves a window without a screen.
        const QRect area = window_->screen() ? window_->screen()->availableGeometry() : QRect(0, 0, 600, 640);
        window_->setPosition(area.x() + (area.width() - window_->width()) / 2,
                             area.y() + (area.height() - window_->height()) / 2);
    }
}

ComputerInfoWindow::~ComputerInfoWindow()
{
    delete window_.data();
}

void ComputerInfoWindow::Show()
{
    if (!window_)
        return;
    window_->show();
    if (opened_)
        return;
    opened_ = true;
    Core::FireAndForget(LoadAsync());
}

void ComputerInfoWindow::Raise()
{
    if (!window_)
        return;
    // Raising alone does not restore a minimised window.
    if (window_->windowStates() & Qt::WindowMinimized)
        window_->showNormal();
    window_->raise();
    window_->requestActivate();
}

void ComputerInfoWindow::Close()
{
    if (window_)
        window_->close();
}

void ComputerInfoWindow::refresh()
{
    Core::FireAndForget(LoadAsync());
}

QCoro::Task<void> ComputerInfoWindow::LoadAsync()
{
    if (loading_)
        co_return;
    const Core::OwnerWatch owner(this);
    // Set before ShowStatus, because statusChanged also makes the layout read refreshEnabled
    // again.
    loading_ = true;
    ShowStatus(ComputerInfoTexts::Loading(), false);
    std::exception_ptr failure;
    ComputerInfoAnswer reply;
    try {
        reply = co_await loader_();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // Kept for later so that the owner check comes before the use of members.
        failure = std::current_exception();
    }
    // The window can be destroyed while the loader runs; from then on no member may be touched.
    if (owner.Gone())
        co_return;
    loading_ = false;
    if (failure) {
        // The loader answers its failures; anything else still says so rather than spin for ever.
        ShowStatus(ComputerInfoTexts::Unavailable(), true);
        // The user has been told by now; the exception still goes on to whoever awaits the task.
        std::rethrow_exception(failure);
    }
    if (reply.Info) {
        ShowInfo(*reply.Info);
        ShowStatus(QString(), false);
    } else {
        ShowStatus(reply.Error && !reply.Error->isEmpty() ? *reply.Error : ComputerInfoTexts::Unavailable(),
                   true);
    }
}

void ComputerInfoWindow::ShowInfo(const Contracts::ComputerInfoDto& info)
{
    // Stored before shownChanged, which makes the layout read copyEnabled from it.
    shown_ = info;
    heading_ = ComputerInfoSections::Heading(info);
    subtitle_ = ComputerInfoSections::Subtitle(info);
    sections_ = ComputerInfoSections::Build(info);
    Q_EMIT shownChanged();
}

void ComputerInfoWindow::Copy()
{
    if (!shown_)
        return;
    try {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return;
        clipboard->setText(Session::ComputerInfoText::Report(*shown_));
        ShowStatus(ComputerInfoTexts::Copied(), false);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        ShowStatus(ComputerInfoTexts::CopyFailed(Core::MessageOf(error)), true);
    }
}

void ComputerInfoWindow::ShowStatus(const QString& text, bool error)
{
    status_ = text;
    statusError_ = error;
    Q_EMIT statusChanged();
}

} // namespace Tarnivex::Views
