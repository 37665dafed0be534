#pragma once

#include "ChatSessionViewModel.h"

#include "workspace/chat/SupportChat.h"

#include <memory>

namespace Tarnivex::Workspace {

// A request's ChatSessionViewModel as the support panel and its item reach it. The panel's file link lends
// its engine (named as the chat's file-link engine) and its voice link through here; the engine or voice
// link of a closing link is taken back only while it is still the chat's. At the end the chat gives back
// what it holds before it goes. UI thread.
class SupportChatSession final : public SupportChat {
public:
    explicit SupportChatSession(const SupportChatContext& context);
    ~SupportChatSession() override;

    // The panel's factory: one chat session per request.
    static SupportChatFactory Factory();

    ChatSessionViewModel& Session() const { return *chat_; }

    QObject* ViewModel() override { return chat_.get(); }
    void SetTitle(const QString& title) override { chat_->SetTitle(title); }
    void SetCanChat(bool canChat) override { chat_->SetCanChat(canChat); }
    void SetConsent(bool granted) override { chat_->SetConsent(granted); }
    void SetGuest(const QString& invitedBy) override;
    void Receive(const Contracts::ChatMessageDto& message) override { chat_->Receive(message); }
    void LoadTransferred(const std::vector<Contracts::ChatMessageDto>& messages) override;
    std::vector<Contracts::ChatMessageDto> Messages() const override { return chat_->Messages(); }
    void AttachFileLinkEngine(const std::shared_ptr<Transport::Files::FileTransferEngine>& engine) override;
    void DetachFileLinkEngine(const std::shared_ptr<Transport::Files::FileTransferEngine>& engine) override;
    void AttachVoice(const std::shared_ptr<Session::VoiceLink>& voice) override { chat_->AttachVoice(voice); }
    void DetachVoice(const std::shared_ptr<Session::VoiceLink>& voice) override;

private:
    std::unique_ptr<ChatSessionViewModel> chat_;
};

} // namespace Tarnivex::Workspace
