#include "app/window/DeferredChatHistoryStore.h"

#include "core/Trace.h"
#include "server/storage/ChatHistoryStores.h"

#include <exception>

namespace Tarnivex::App {

QCoro::Task<> DeferredChatHistoryStore::ResolveAsync(std::weak_ptr<DeferredChatHistoryStore> target,
                                                     QUuid technicianId)
{
    std::shared_ptr<Server::IChatHistoryStore> chosen;
    try {
        chosen = co_await Server::ChatHistoryStores::CreateDefaultAsync(technicianId);
    } catch (const std::exception& e) {
        Core::Trace(QStringLiteral("Historique des conversations indisponible : %1")
                        .arg(QString::fromUtf8(e.what())));
    }
    // The page may have gone while the keyring answered.
    if (const auto alive = target.lock())
        alive->Resolve(chosen ? chosen : Server::ChatHistoryStores::None());
}

std::vector<Contracts::ChatMessageDto> DeferredChatHistoryStore::Load(const QUuid& requestId)
{
    return store_ ? store_->Load(requestId) : std::vector<Contracts::ChatMessageDto>{};
}

void DeferredChatHistoryStore::Save(const QUuid& requestId,
                                    const std::vector<Contracts::ChatMessageDto>& messages)
{
    if (store_)
        store_->Save(requestId, messages);
}

void DeferredChatHistoryStore::DeleteAllExcept(const QSet<QUuid>& openRequests)
{
    if (store_)
        store_->DeleteAllExcept(openRequests);
}

} // namespace Tarnivex::App
