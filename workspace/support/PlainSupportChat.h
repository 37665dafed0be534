/*
 * Serves the chat interface with storage alone. Setters keep the last value in public fields, live
 * and transferred messages go into one vector in the order they arrive, and the file link and
 * voice calls do nothing.
 */
#pragma once

#include "workspace/chat/SupportChat.h"

namespace Tarnivex::Workspace {

// A chat without a view: keeps its title, flags and received messages. The panel uses it when it is given
// no chat factory.
class PlainSupportChat final : public SupportChat {
public:
    QObject* ViewModel() override { return nullptr; }
    void SetTitle(const QString& title) override { Title = title; }
    void SetCanChat(bool canChat) override { CanChat = canChat; }
    void SetConsent(bool granted) override { Consent = granted; }
    void SetGuest(const QString& invitedBy) override { InvitedBy = invitedBy; }
    void Receive(const Contracts::ChatMessageDto& message) override { received_.push_back(message); }
    void LoadTransferred(const std::vector<Contracts::ChatMessageDto>& messages) override
    {
        // Appended after what is already there; nothing is sorted or checked for duplicates.
        received_.insert(received_.end(), messages.begin(), messages.end());
    }
    // Returns a copy, so the caller's list does not change with later messages.
    std::vector<Contracts::ChatMessageDto> Messages() const override { return received_; }
    void AttachFileLinkEngine(const std::shared_ptr<Transport::Files::FileTransferEngine>&) override {}
    void DetachFileLinkEngine(const std::shared_ptr<Transport::Files::FileTransferEngine>&) override {}
    void AttachVoice(const std::shared_ptr<Session::VoiceLink>&) override {}
    void DetachVoice(const std::shared_ptr<Session::VoiceLink>&) override {}

    QString Title;
    bool CanChat = false;
    bool Consent = false;
    QString InvitedBy;

private:
    std::vector<Contracts::ChatMessageDto> received_;
};

} // namespace Tarnivex::Workspace
