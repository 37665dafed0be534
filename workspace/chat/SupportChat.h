#pragma once

#include "core/Event.h"

#include "contracts/SupportContracts.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <vector>

namespace Tarnivex::Server {
class ApiClient;
class IChatHistoryStore;
} // namespace Tarnivex::Server

namespace Tarnivex::Session {
class VoiceLink;
}

namespace Tarnivex::Transport::Files {
class FileTransferEngine;
}

namespace Tarnivex::Workspace {

// The chat of one support request as the panel and its item reach it: workspace/chat's
// SupportChatSession (a ChatSessionViewModel) when the panel is given its factory, else a PlainSupportChat
// that keeps what it is told. Everything runs on the UI thread.
class SupportChat {
public:
    virtual ~SupportChat() = default;

    // What the chat view binds to; null when the chat has no view model.
    virtual QObject* ViewModel() = 0;

    virtual void SetTitle(const QString& title) = 0;
    virtual void SetCanChat(bool canChat) = 0;
    // Whether the customer granted remote control.
    virtual void SetConsent(bool granted) = 0;
    // The host's name when the technician is a guest in a colleague's request; empty otherwise.
    virtual void SetGuest(const QString& invitedBy) = 0;
    // A message pushed by the hub for this request.
    virtual void Receive(const Contracts::ChatMessageDto& message) = 0;
    // The history a colleague's hand-over or invitation brought along (its newest messages, in sent order).
    virtual void LoadTransferred(const std::vector<Contracts::ChatMessageDto>& messages) = 0;
    virtual std::vector<Contracts::ChatMessageDto> Messages() const = 0;

    // The request's file link opened or closed its transfer engine, or its voice link.
    virtual void
    AttachFileLinkEngine(const std::shared_ptr<Transport::Files::FileTransferEngine>& engine) = 0;
    virtual void
    DetachFileLinkEngine(const std::shared_ptr<Transport::Files::FileTransferEngine>& engine) = 0;
    virtual void AttachVoice(const std::shared_ptr<Session::VoiceLink>& voice) = 0;
    virtual void DetachVoice(const std::shared_ptr<Session::VoiceLink>& voice) = 0;

    // The chat asks to be shown (a message arrived while no view shows it).
    Core::Event<> AttentionNeeded;
};

// What a chat is built with: the REST client, the request, the panel's shared history store, whether the
// microphone goes on at start (read when asked), and the technician's id.
struct SupportChatContext {
    std::shared_ptr<Server::ApiClient> Api;
    QUuid RequestId;
    std::shared_ptr<Server::IChatHistoryStore> History;
    std::function<bool()> MicrophoneAtStart;
    QUuid TechnicianId;
};

using SupportChatFactory = std::function<std::unique_ptr<SupportChat>(const SupportChatContext&)>;

} // namespace Tarnivex::Workspace
