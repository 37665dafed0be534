/*
 * Keeps one chat's title and file state: the transfer engine in use, the consent and the host of a
 * guest. Changes are stored before their event is raised, so a handler that reads back sees the
 * new state.
 */
#include "CommanderChat.h"

#include "localization/ChatTexts.h"
#include "localization/FilesTexts.h"

namespace Tarnivex::Files {

CommanderChat::CommanderChat(QUuid requestId, QString title, ReportFunction report)
    : requestId_(requestId), title_(std::move(title)), report_(std::move(report))
{
}

void CommanderChat::SetTitle(QString title)
{
    if (title_ != title) {
        title_ = std::move(title);
        TitleChanged.Raise();
    }
}

QString CommanderChat::FilesUnavailableReason() const
{
    // A host outranks consent: with both set, the guest hint is returned.
    if (host_) {
        return Localization::ChatTexts::GuestFilesHint(*host_);
    }
    return consent_ ? Localization::FilesTexts::LinkPending() : Localization::FilesTexts::FilesAfterConsent();
}

void CommanderChat::Attach(std::shared_ptr<Transport::Files::FileTransferEngine> engine)
{
    engine_ = std::move(engine);
    FilesChanged.Raise();
}

void CommanderChat::Detach(const std::shared_ptr<Transport::Files::FileTransferEngine>& engine)
{
    // A late detach of an engine already replaced by a newer Attach must not drop the newer one.
    if (engine_ && engine_ == engine) {
        engine_.reset();
        FilesChanged.Raise();
    }
}

void CommanderChat::SetConsent(bool consent)
{
    if (consent_ != consent) {
        consent_ = consent;
        FilesChanged.Raise();
    }
}

void CommanderChat::SetGuest(std::optional<QString> host)
{
    if (host_ == host) {
        return;
    }
    host_ = std::move(host);
    // Becoming a guest drops the engine; clearing the host later doesn't bring it back, that takes
    // another Attach.
    if (host_) {
        engine_.reset();
    }
    FilesChanged.Raise();
}

QCoro::Task<void> CommanderChat::ReportFileOperationAsync(Contracts::FileOperationReport report)
{
    if (report_) {
        co_await report_(std::move(report));
    }
}

} // namespace Tarnivex::Files
