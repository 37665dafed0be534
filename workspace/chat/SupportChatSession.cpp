/*
 * Forwards the panel's calls to one ChatSessionViewModel, raises AttentionNeeded whenever that
 * chat signals it, and takes a lent engine or voice link back either when its link closes or in
 * the destructor.
 */
#include "SupportChatSession.h"

#include <QQmlEngine>

#include <optional>

namespace Tarnivex::Workspace {

SupportChatSession::SupportChatSession(const SupportChatContext& context)
    : chat_(std::make_unique<ChatSessionViewModel>(
          context.Api, context.RequestId, context.History, context.MicrophoneAtStart,
          context.TechnicianId.isNull() ? std::nullopt : std::optional<QUuid>(context.TechnicianId)))
{
    // The item owns the chat; a view that reads it never takes it over.
    QQmlEngine::setObjectOwnership(chat_.get(), QQmlEngine::CppOwnership);
    // The chat is sender and context at once, so the connection ends with it; chat_ goes before
    // the base class's AttentionNeeded, so the handler finds the event alive.
    QObject::connect(chat_.get(), &ChatSessionViewModel::attentionNeeded, chat_.get(),
                     [this] { AttentionNeeded.Raise(); });
}

SupportChatSession::~SupportChatSession()
{
    // The chat keeps no engine or voice link subscribed past its owner.
    chat_->Detach(chat_->AttachedEngine());
    chat_->SetFileLinkEngine(nullptr);
    chat_->DetachVoiceLink();
}

SupportChatFactory SupportChatSession::Factory()
{
    return [](const SupportChatContext& context) -> std::unique_ptr<SupportChat> {
        return std::make_unique<SupportChatSession>(context);
    };
}

void SupportChatSession::SetGuest(const QString& invitedBy)
{
    // Null and empty differ here: QString() means no host, while an empty name still makes the
    // technician a guest.
    chat_->SetGuest(invitedBy.isNull() ? std::nullopt : std::optional<QString>(invitedBy));
}

void SupportChatSession::LoadTransferred(const std::vector<Contracts::ChatMessageDto>& messages)
{
    chat_->LoadTransferred(messages);
}

void SupportChatSession::AttachFileLinkEngine(
    const std::shared_ptr<Transport::Files::FileTransferEngine>& engine)
{
    chat_->SetFileLinkEngine(engine);
    chat_->Attach(engine);
}

void SupportChatSession::DetachFileLinkEngine(
    const std::shared_ptr<Transport::Files::FileTransferEngine>& engine)
{
    // When link B has attached before link A closes, A's engine no longer matches and B's stays
    // named.
    if (chat_->FileLinkEngine() == engine)
        chat_->SetFileLinkEngine(nullptr);
    chat_->Detach(engine);
}

void SupportChatSession::DetachVoice(const std::shared_ptr<Session::VoiceLink>& voice)
{
    // Without the null check, a null voice would match a chat that has none.
    if (voice && chat_->Voice() == voice)
        chat_->DetachVoiceLink();
}

} // namespace Tarnivex::Workspace
