#include "ScreenViewChat.h"

#include "views/screen/camera/CameraView.h"

#include "core/Errors.h"
#include "core/Trace.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <vector>

namespace Tarnivex::Workspace {

namespace {

// The item inside the parent, of its size, and taken apart with it.
void Fill(QQuickItem& item, QQuickItem& parent)
{
    item.setParentItem(&parent);
    item.setParent(&parent);
    item.setSize(parent.size());
    QObject::connect(&parent, &QQuickItem::widthChanged, &item,
                     [&item, &parent] { item.setWidth(parent.width()); });
    QObject::connect(&parent, &QQuickItem::heightChanged, &item,
                     [&item, &parent] { item.setHeight(parent.height()); });
}

} // namespace

ScreenViewChat::ScreenViewChat(ChatSessionViewModel* chat, QObject* parent) : ScreenChat(parent), chat_(chat)
{
    if (!chat)
        throw Core::ArgumentError("chat");
    connect(chat, &ChatSessionViewModel::hasVoiceChanged, this, &ScreenChat::microphoneChanged);
    connect(chat, &ChatSessionViewModel::isMicrophoneOnChanged, this, &ScreenChat::microphoneChanged);
    connect(chat, &ChatSessionViewModel::microphoneTipChanged, this, &ScreenChat::microphoneChanged);
    connect(chat, &ChatSessionViewModel::isCameraOnChanged, this, &ScreenChat::cameraChanged);
    connect(chat, &ChatSessionViewModel::cameraTipChanged, this, &ScreenChat::cameraChanged);
    connect(chat, &ChatSessionViewModel::isClientCameraOnChanged, this, &ScreenChat::clientCameraChanged);
    connect(chat, &ChatSessionViewModel::unreadChanged, this, &ScreenChat::unreadChanged);
    connect(chat, &QObject::destroyed, this, &ScreenViewChat::OnGone);
}

std::shared_ptr<ScreenViewChat> ScreenViewChat::For(ChatSessionViewModel* chat)
{
    if (!chat)
        return nullptr;
    // UI thread only, as every chat is; an adapter whose chat went is never handed again.
    static std::vector<std::weak_ptr<ScreenViewChat>> adapters;
    std::erase_if(adapters, [](const std::weak_ptr<ScreenViewChat>& held) {
        const std::shared_ptr<ScreenViewChat> adapter = held.lock();
        return !adapter || !adapter->Session();
    });
    for (const std::weak_ptr<ScreenViewChat>& held : adapters)
        if (std::shared_ptr<ScreenViewChat> adapter = held.lock(); adapter && adapter->Session() == chat)
            return adapter;
    auto adapter = std::make_shared<ScreenViewChat>(chat);
    adapters.push_back(adapter);
    return adapter;
}

void ScreenViewChat::OnGone()
{
    Q_EMIT commandsChanged();
    Q_EMIT microphoneChanged();
    Q_EMIT cameraChanged();
    Q_EMIT clientCameraChanged();
    Q_EMIT unreadChanged();
}

Core::Command* ScreenViewChat::ToggleMicrophoneCommand() const
{
    return chat_ ? chat_->ToggleMicrophoneCommand() : nullptr;
}

Core::Command* ScreenViewChat::ToggleCameraCommand() const
{
    return chat_ ? chat_->ToggleCameraCommand() : nullptr;
}

QString ScreenViewChat::MicrophoneIcon() const
{
    return chat_ ? chat_->MicrophoneIcon() : QStringLiteral("micro-coupe");
}

QString ScreenViewChat::CameraIcon() const
{
    return chat_ ? chat_->CameraIcon() : QStringLiteral("camera-coupee");
}

void ScreenViewChat::ViewOpened()
{
    if (chat_)
        chat_->ViewOpened();
}

void ScreenViewChat::ViewClosed()
{
    if (chat_)
        chat_->ViewClosed();
}

void ScreenViewChat::MicrophoneShown()
{
    if (chat_)
        chat_->MicrophoneShown();
}

void ScreenViewChat::MicrophoneHidden()
{
    if (chat_)
        chat_->MicrophoneHidden();
}

void ScreenViewChat::ScreenShown(bool shown)
{
    if (chat_)
        chat_->ScreenShown(shown);
}

void ScreenViewChat::ClearUnread()
{
    if (chat_)
        chat_->SetUnread(0);
}

void ScreenViewChat::Attach(const Engine& engine)
{
    if (chat_)
        chat_->Attach(engine);
}

void ScreenViewChat::Detach(const Engine& engine)
{
    if (chat_)
        chat_->Detach(engine);
}

QQuickItem* ScreenViewChat::CreateChatView(QQmlEngine& engine, QQuickItem* parent)
{
    if (!chat_ || !parent)
        return nullptr;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tarnivex/Workspace/Chat/ChatView.qml")));
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("chat"), QVariant::fromValue(static_cast<QObject*>(chat_.data()))}});
    auto* view = qobject_cast<QQuickItem*>(made);
    if (!view) {
        delete made;
        Core::Trace(QStringLiteral("Discussion de la vue d'écran non construite : ") +
                    component.errorString());
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
    Fill(*view, *parent);
    return view;
}

QQuickItem* ScreenViewChat::CreateClientCameraView(QQuickItem* parent)
{
    if (!chat_ || !parent)
        return nullptr;
    auto* view = new Views::CameraView();
    view->SetPicture(chat_->ClientCamera());
    view->SetStretch(Views::CameraView::Stretch::UniformToFill);
    Fill(*view, *parent);
    return view;
}

} // namespace Tarnivex::Workspace
