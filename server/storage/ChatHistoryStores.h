#pragma once

#include "server/storage/IChatHistoryStore.h"
#include "server/storage/IDataProtector.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace Tarnivex::Server {

// Chooses the chat-history store of a signed-in account.
class ChatHistoryStores {
public:
    // The store that keeps nothing: used when no protector exists. One shared instance.
    static std::shared_ptr<IChatHistoryStore> None();

    // The protected store on ProtectedChatHistoryStore::DefaultDirectory(account) under the process's
    // default protector, or None() when there is none. Await it on the UI thread.
    static QCoro::Task<std::shared_ptr<IChatHistoryStore>> CreateDefaultAsync(QUuid accountId);

    // The same choice with a given protector (or none) and folder (by default the account's folder).
    static std::shared_ptr<IChatHistoryStore> Create(const QUuid& accountId,
                                                     std::shared_ptr<const IDataProtector> protector,
                                                     const QString& directory = {});

    // Deletes every chat history of the account (at sign-out).
    static QCoro::Task<> DeleteAllAsync(QUuid accountId);
};

} // namespace Tarnivex::Server
