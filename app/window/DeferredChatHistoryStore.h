#pragma once

#include "server/storage/IChatHistoryStore.h"

#include <QCoroTask>
#include <QUuid>

#include <memory>

namespace Tarnivex::App {

// The technician's chat history store as soon as the keyring has answered: the home page is built at once,
// and the protected store comes a moment later. Until then nothing is read and nothing is stored. UI thread.
class DeferredChatHistoryStore final : public Server::IChatHistoryStore {
public:
    // Picks the technician's default store (none without a keyring) for the target while it lives; never
    // fails.
    static QCoro::Task<> ResolveAsync(std::weak_ptr<DeferredChatHistoryStore> target, QUuid technicianId);
    void Resolve(std::shared_ptr<Server::IChatHistoryStore> store) { store_ = std::move(store); }
    bool IsResolved() const { return store_ != nullptr; }

    std::vector<Contracts::ChatMessageDto> Load(const QUuid& requestId) override;
    void Save(const QUuid& requestId, const std::vector<Contracts::ChatMessageDto>& messages) override;
    void DeleteAllExcept(const QSet<QUuid>& openRequests) override;

private:
    std::shared_ptr<Server::IChatHistoryStore> store_;
};

} // namespace Tarnivex::App
