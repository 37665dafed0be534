#pragma once

#include "server/storage/IChatHistoryStore.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace Tarnivex::App {

// The technician's chat history store as soon as the keyring has answered: the home page is built at once,
// and the protected store comes a moment later. UI thread.
//
// Nothing stored is lost to a chat built before then: what is asked meanwhile (saves, deletions, sweeps) is
// kept in order and done on the store once it comes, and a request whose history was read before it came
// keeps the stored messages ahead of its own in every later save, instead of its first save replacing them.
class DeferredChatHistoryStore final : public Server::IChatHistoryStore {
public:
    // Resolves the target, while it lives, with the store that `opening` gives (the store that keeps
    // nothing when it fails or gives none); never fails.
    static QCoro::Task<> ResolveAsync(std::weak_ptr<DeferredChatHistoryStore> target,
                                      QCoro::Task<std::shared_ptr<Server::IChatHistoryStore>> opening);
    // Once; what was asked meanwhile is done now, each failure written to the trace output.
    void Resolve(std::shared_ptr<Server::IChatHistoryStore> store);
    bool IsResolved() const { return store_ != nullptr; }

    std::vector<Contracts::ChatMessageDto> Load(const QUuid& requestId) override;
    void Save(const QUuid& requestId, const std::vector<Contracts::ChatMessageDto>& messages) override;
    void DeleteAllExcept(const QSet<QUuid>& openRequests) override;

private:
    void SaveResolved(const QUuid& requestId, const std::vector<Contracts::ChatMessageDto>& messages);

    std::shared_ptr<Server::IChatHistoryStore> store_;
    // The requests whose history was read before the store came.
    QSet<QUuid> readEmpty_;
    // What was asked before the store came, in order; a save holds the whole history, so a request keeps
    // only its last one.
    struct Waiting {
        std::optional<QUuid> Request; // none: a sweep of all but `Open`
        std::vector<Contracts::ChatMessageDto> Messages;
        QSet<QUuid> Open;
    };
    QList<Waiting> waiting_;
};

} // namespace Tarnivex::App
