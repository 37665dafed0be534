#pragma once

#include "ChatSessionViewModel.h"

#include "views/screen/ScreenChat.h"

#include <QPointer>

#include <memory>

namespace Tarnivex::Workspace {

// A request's chat session as its screen views reach it: its device and unread state with their
// notifications, what the views tell it, and its chat view and customer's camera for the view's layout.
// A chat that has gone (a request's chat may go before its view has stopped) answers as an idle one and is
// told nothing. UI thread only.
class ScreenViewChat final : public Views::ScreenChat {
    Q_OBJECT

public:
    // A missing chat is an argument error ("chat").
    explicit ScreenViewChat(ChatSessionViewModel* chat, QObject* parent = nullptr);
    // The chat's one adapter while anything holds it, so that two screen requests for one chat hold the
    // same chat; none without a chat.
    static std::shared_ptr<ScreenViewChat> For(ChatSessionViewModel* chat);

    ChatSessionViewModel* Session() const { return chat_.data(); }

    Core::Command* ToggleMicrophoneCommand() const override;
    Core::Command* ToggleCameraCommand() const override;
    bool HasVoice() const override { return chat_ && chat_->HasVoice(); }
    bool IsMicrophoneOn() const override { return chat_ && chat_->IsMicrophoneOn(); }
    QString MicrophoneTip() const override { return chat_ ? chat_->MicrophoneTip() : QString(); }
    QString MicrophoneIcon() const override;
    bool IsCameraOn() const override { return chat_ && chat_->IsCameraOn(); }
    QString CameraTip() const override { return chat_ ? chat_->CameraTip() : QString(); }
    QString CameraIcon() const override;
    bool IsClientCameraOn() const override { return chat_ && chat_->IsClientCameraOn(); }
    bool HasUnread() const override { return chat_ && chat_->HasUnread(); }
    QString UnreadLabel() const override { return chat_ ? chat_->UnreadLabel() : QString(); }

    void ViewOpened() override;
    void ViewClosed() override;
    void MicrophoneShown() override;
    void MicrophoneHidden() override;
    void ScreenShown(bool shown) override;
    void ClearUnread() override;
    void Attach(const Engine& engine) override;
    void Detach(const Engine& engine) override;

    QQuickItem* CreateChatView(QQmlEngine& engine, QQuickItem* parent) override;
    QQuickItem* CreateClientCameraView(QQuickItem* parent) override;

private:
    void OnGone();

    QPointer<ChatSessionViewModel> chat_;
};

} // namespace Tarnivex::Workspace
