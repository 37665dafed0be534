#include "ChatWindow.h"

#include "core/Trace.h"

#include <QEvent>
#include <QQmlComponent>

namespace Tarnivex::Workspace {

ChatWindow::ChatWindow(QQmlEngine& engine, ChatSessionViewModel* chat, bool activate, QObject* parent)
    : QObject(parent), chat_(chat), activate_(activate)
{
    QQmlComponent component(&engine, QUrl(u"qrc:/Tarnivex/Workspace/Chat/ChatWindow.qml"_qs));
    window_.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
        {{u"chat"_qs, QVariant::fromValue(static_cast<QObject*>(chat))}})));
    if (!window_) {
        Core::Trace(u"Fenêtre de discussion impossible : "_qs + component.errorString());
        return;
    }
    window_->installEventFilter(this);
    connect(window_.get(), &QWindow::visibleChanged, this, &ChatWindow::OnVisible);
    connect(window_.get(), &QWindow::activeChanged, this, [this] {
        if (window_->isActive() && chat_)
            chat_->SetUnread(0);
    });
}

ChatWindow::~ChatWindow()
{
    if (window_) {
        // The window goes after this object's handlers: none may run on it while it is taken apart.
        window_->removeEventFilter(this);
        QObject::disconnect(window_.get(), nullptr, this, nullptr);
    }
    if (open_)
        OnVisible(false);
}

void ChatWindow::Show()
{
    if (!window_)
        return;
    window_->show();
    if (activate_)
        window_->requestActivate();
}

void ChatWindow::OnVisible(bool visible)
{
    if (visible == open_)
        return;
    open_ = visible;
    if (!chat_)
        return;
    if (visible) {
        chat_->ViewOpened();
        if (activate_)
            Watch();
        return;
    }
    chat_->ViewClosed();
    if (microphoneReported_) {
        microphoneReported_ = false;
        chat_->MicrophoneHidden();
    }
}

void ChatWindow::Watch()
{
    if (!open_ || microphoneReported_ || !chat_)
        return;
    microphoneReported_ = true;
    chat_->MicrophoneShown();
}

bool ChatWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Seen before any control of the window takes the press.
    if (watched == window_.get() && event->type() == QEvent::MouseButtonPress)
        Watch();
    return QObject::eventFilter(watched, event);
}

} // namespace Tarnivex::Workspace
