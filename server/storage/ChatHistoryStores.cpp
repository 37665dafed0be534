/*
 * Decides between a protected history store and one that keeps nothing, according to whether a
 * data protector is available. The asynchronous entry points first obtain the process-wide
 * protector and then go through Create. Callers get a usable store in both cases and need no null
 * check.
 */
#include "server/storage/ChatHistoryStores.h"

#include "server/storage/DataProtectors.h"
#include "server/storage/ProtectedChatHistoryStore.h"

namespace Tarnivex::Server {

namespace {

class NoChatHistoryStore final : public IChatHistoryStore {
public:
    std::vector<Contracts::ChatMessageDto> Load(const QUuid&) override { return {}; }
    void Save(const QUuid&, const std::vector<Contracts::ChatMessageDto>&) override {}
    void DeleteAllExcept(const QSet<QUuid>&) override {}
};

} // namespace

std::shared_ptr<IChatHistoryStore> ChatHistoryStores::None()
{
    // One instance can serve every account, since it holds no state.
    static const auto none = std::make_shared<NoChatHistoryStore>();
    return none;
}

QCoro::Task<std::shared_ptr<IChatHistoryStore>> ChatHistoryStores::CreateDefaultAsync(QUuid accountId)
{
    std::shared_ptr<const IDataProtector> protector = co_await DataProtectors::DefaultAsync();
    co_return Create(accountId, std::move(protector));
}

std::shared_ptr<IChatHistoryStore> ChatHistoryStores::Create(const QUuid& accountId,
                                                             std::shared_ptr<const IDataProtector> protector,
                                                             const QString& directory)
{
    if (!protector) {
        return None();
    }
    return std::make_shared<ProtectedChatHistoryStore>(
        directory.isEmpty() ? ProtectedChatHistoryStore::DefaultDirectory(accountId) : directory,
        std::move(protector));
}

QCoro::Task<> ChatHistoryStores::DeleteAllAsync(QUuid accountId)
{
    std::shared_ptr<IChatHistoryStore> store = co_await CreateDefaultAsync(accountId);
    // The empty set spares no history; on the store that keeps nothing the call has no effect.
    store->DeleteAllExcept({});
}

} // namespace Tarnivex::Server
