#pragma once

#include "core/Event.h"

#include "contracts/SupportContracts.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace Tarnivex::Server {
class IChatHistoryStore;
}

namespace Tarnivex::Session {
class FileLink;
}

namespace Tarnivex::Transport::Files {
class PartialReceipts;
}

namespace Tarnivex::Workspace {

class SupportChat;
class SupportRequestItemViewModel;

// What the support panel's per-request links are built with.
struct SupportRequestLinksServices {
    using FileLinkFactory = std::function<std::shared_ptr<Session::FileLink>(
        QUuid, std::shared_ptr<Transport::Files::PartialReceipts>)>;
    using HistorySender = std::function<QCoro::Task<void>(
        QUuid, Contracts::List<std::optional<Contracts::ChatMessageDto>>, std::stop_token)>;

    // The file link of a request whose agent is online; absent: none is opened.
    FileLinkFactory CreateFileLink;
    // Sends a request's conversation to the customer's side again; absent: nothing is sent.
    HistorySender SendHistory;
    // The panel's store of conversations; may be null (nothing stored).
    std::shared_ptr<Server::IChatHistoryStore> ChatHistory;
    // The chat of a listed request, or null: where a link's engine and voice go.
    std::function<SupportChat*(const QUuid&)> ChatOf;
    // The panel's token: a sending cut short by it is not worth a trace.
    std::stop_token Stop;
};

// The support panel's part that holds what a request has besides its card: its file link (opened while
// the agent is present and online and the request is not a guest's, at most one, recreated after every
// loss), its kept partial downloads (from the first link until the request closes), and its conversation
// (sent to the customer's side again when the agent's side may have lost it, deleted from the store when
// the request closes). UI thread only.
class SupportRequestLinks final : public QObject {
    Q_OBJECT
public:
    // What the panel knew of a request before it merged a new record of it.
    struct Before {
        bool Existed = false;
        bool WasInstalled = false;
        bool WasOnline = false;
        bool WasRestarting = false;

        // Null: a request not listed before.
        static Before Of(const SupportRequestItemViewModel* item);
    };

    explicit SupportRequestLinks(SupportRequestLinksServices services, QObject* parent = nullptr);
    ~SupportRequestLinks() override;

    // A record of the request was merged: sends its conversation again when the agent became an
    // installed service or came back from a restart, then opens or closes its file link.
    void Updated(const SupportRequestItemViewModel& item, const Before& before);
    // Opens the request's file link when it wants one and has none; closes it when it wants none.
    void UpdateFileLink(const SupportRequestItemViewModel& item);
    // Sends the conversation to the customer's side again; not for a guest, not when empty.
    void SyncChatHistory(const SupportRequestItemViewModel& item);
    // The request ended: its link closes, its partial downloads and its stored conversation are deleted.
    void Close(const QUuid& requestId);
    // Every link closes and every partial download goes; later calls open nothing.
    void Dispose();

    bool HasFileLink(const QUuid& requestId) const { return fileLinks_.contains(requestId); }

private:
    void CloseFileLink(const QUuid& requestId);
    void DeleteChatHistory(const QUuid& requestId);
    template <class F> static void OnChat(QPointer<SupportRequestLinks> self, const QUuid& id, F work);

    SupportRequestLinksServices services_;
    bool disposed_ = false;
    QHash<QUuid, std::shared_ptr<Session::FileLink>> fileLinks_;
    QHash<QUuid, std::shared_ptr<Transport::Files::PartialReceipts>> receipts_;
    // Declared after what their handlers write into, so that they end first.
    std::map<QUuid, std::vector<Core::Subscription>> fileLinkSubscriptions_;
};

} // namespace Tarnivex::Workspace
