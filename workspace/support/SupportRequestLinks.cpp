#include "SupportRequestLinks.h"

#include "SupportRequestItemViewModel.h"
#include "workspace/chat/SupportChat.h"

#include "core/ErrorSink.h"
#include "core/PostToMain.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"
#include "server/storage/IChatHistoryStore.h"
#include "session/FileLink.h"
#include "transport/files/PartialReceipts.h"

#include <QPointer>

#include <new>

namespace Tarnivex::Workspace {

namespace {

// A failure is only traced: the conversation is sent again on the next occasion.
QCoro::Task<void> SendQuietlyAsync(SupportRequestLinksServices::HistorySender send, QUuid request,
                                   Contracts::List<std::optional<Contracts::ChatMessageDto>> messages,
                                   std::stop_token stop)
{
    try {
        co_await send(request, std::move(messages), stop);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        if (!stop.stop_requested())
            Core::Trace(u"Historique de la discussion non synchronisé : "_qs +
                        Core::MessageOf(std::current_exception()));
    }
}

// The closing events still reach the chat: the subscriptions go only once the link is disposed.
QCoro::Task<void> DisposeLinkAsync(std::shared_ptr<Session::FileLink> link,
                                   std::vector<Core::Subscription> subscriptions)
{
    co_await link->DisposeAsync();
    subscriptions.clear();
}

} // namespace

SupportRequestLinks::Before SupportRequestLinks::Before::Of(const SupportRequestItemViewModel* item)
{
    if (!item)
        return {};
    return Before{true, item->Elevation() == u"installed", item->IsAgentOnline(), item->IsRestarting()};
}

SupportRequestLinks::SupportRequestLinks(SupportRequestLinksServices services, QObject* parent)
    : QObject(parent), services_(std::move(services))
{
}

SupportRequestLinks::~SupportRequestLinks()
{
    Dispose();
}

void SupportRequestLinks::Updated(const SupportRequestItemViewModel& item, const Before& before)
{
    if (before.Existed && !item.IsGuest()) {
        const bool installedNow = !before.WasInstalled && item.Elevation() == u"installed";
        // A restarted agent comes back without the conversation it showed.
        const bool backFromRestart = !before.WasOnline && item.IsAgentOnline() && before.WasRestarting;
        if (installedNow || backFromRestart)
            SyncChatHistory(item);
    }
    UpdateFileLink(item);
}

void SupportRequestLinks::SyncChatHistory(const SupportRequestItemViewModel& item)
{
    if (disposed_ || item.IsGuest() || !services_.SendHistory)
        return;
    const std::vector<Contracts::ChatMessageDto> messages = item.Chat().Messages();
    if (messages.empty())
        return;
    auto copy = std::make_shared<std::vector<std::optional<Contracts::ChatMessageDto>>>(messages.begin(),
                                                                                        messages.end());
    Core::FireAndForget(SendQuietlyAsync(services_.SendHistory, item.Id(), std::move(copy), services_.Stop));
}

template <class F>
void SupportRequestLinks::OnChat(QPointer<SupportRequestLinks> self, const QUuid& id, F work)
{
    // The link raises its events on this thread, and a closing link may outlive its owner; the work runs
    // once the event is over, on the request's chat as it is then (none when the request has gone).
    if (!self)
        return;
    Core::PostToMain(self.data(), [self, id, work] {
        if (!self || !self->services_.ChatOf)
            return;
        if (SupportChat* chat = self->services_.ChatOf(id))
            work(*chat);
    });
}

void SupportRequestLinks::UpdateFileLink(const SupportRequestItemViewModel& item)
{
    const QUuid id = item.Id();
    const bool wanted = !disposed_ && item.HasAgent() && item.IsAgentOnline() && !item.IsGuest();
    if (!wanted) {
        CloseFileLink(id);
        return;
    }
    if (!services_.CreateFileLink || fileLinks_.contains(id))
        return;
    // Receipts outlive links: a request that loses and regains its agent resumes its downloads.
    std::shared_ptr<Transport::Files::PartialReceipts>& receipts = receipts_[id];
    if (!receipts)
        receipts = std::make_shared<Transport::Files::PartialReceipts>();
    std::shared_ptr<Session::FileLink> link = services_.CreateFileLink(id, receipts);
    if (!link)
        return;
    using Engine = std::shared_ptr<Transport::Files::FileTransferEngine>;
    using Voice = std::shared_ptr<Session::VoiceLink>;
    const QPointer<SupportRequestLinks> self(this);
    auto& subscriptions = fileLinkSubscriptions_[id];
    subscriptions.push_back(link->Opened.Subscribe([self, id](Session::FileLink&, const Engine& engine) {
        OnChat(self, id, [engine](SupportChat& chat) { chat.AttachFileLinkEngine(engine); });
    }));
    subscriptions.push_back(link->Closed.Subscribe([self, id](Session::FileLink&, const Engine& engine) {
        OnChat(self, id, [engine](SupportChat& chat) { chat.DetachFileLinkEngine(engine); });
    }));
    subscriptions.push_back(link->VoiceOpened.Subscribe([self, id](Session::FileLink&, const Voice& voice) {
        OnChat(self, id, [voice](SupportChat& chat) { chat.AttachVoice(voice); });
    }));
    subscriptions.push_back(link->VoiceClosed.Subscribe([self, id](Session::FileLink&, const Voice& voice) {
        OnChat(self, id, [voice](SupportChat& chat) { chat.DetachVoice(voice); });
    }));
    fileLinks_.insert(id, link);
    link->Start();
}

void SupportRequestLinks::CloseFileLink(const QUuid& requestId)
{
    std::shared_ptr<Session::FileLink> link = fileLinks_.take(requestId);
    if (!link)
        return;
    std::vector<Core::Subscription> subscriptions;
    if (auto it = fileLinkSubscriptions_.find(requestId); it != fileLinkSubscriptions_.end()) {
        subscriptions = std::move(it->second);
        fileLinkSubscriptions_.erase(it);
    }
    Core::FireAndForget(DisposeLinkAsync(std::move(link), std::move(subscriptions)));
}

void SupportRequestLinks::DeleteChatHistory(const QUuid& requestId)
{
    if (!services_.ChatHistory)
        return;
    // An empty history is a deleted one, whatever store stands behind the interface (the home page's
    // waits for the keyring); a store that cannot delete leaves the file for the next reload's sweep.
    try {
        services_.ChatHistory->Save(requestId, {});
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        Core::Trace(u"Historique de la discussion non supprimé : "_qs +
                    Core::MessageOf(std::current_exception()));
    }
}

void SupportRequestLinks::Close(const QUuid& requestId)
{
    CloseFileLink(requestId);
    if (std::shared_ptr<Transport::Files::PartialReceipts> receipts = receipts_.take(requestId))
        receipts->Dispose();
    DeleteChatHistory(requestId);
}

void SupportRequestLinks::Dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    const QList<QUuid> open = fileLinks_.keys();
    for (const QUuid& id : open)
        CloseFileLink(id);
    for (auto& receipts : receipts_)
        receipts->Dispose();
    receipts_.clear();
}

} // namespace Tarnivex::Workspace
