#pragma once

#include "server/http/ServerEndpoint.h"
#include "server/storage/IDataProtector.h"
#include "server/storage/ITokenStore.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace Tarnivex::Server {

// Chooses the session store of a server.
class TokenStores {
public:
    // The protected store at ProtectedTokenStore::FilePathFor(server) under the process's default
    // protector (DataProtectors::DefaultAsync, which asks the keyring once); a new MemoryOnlyTokenStore
    // when there is no protector. Await it on the UI thread.
    static QCoro::Task<std::shared_ptr<ITokenStore>> CreateDefaultAsync(ServerEndpoint server);

    // The same choice with a given protector (or none) and the file of the built-in server.
    static std::shared_ptr<ITokenStore> Create(const ServerEndpoint& server,
                                               std::shared_ptr<const IDataProtector> protector,
                                               const QString& defaultFilePath = {});
};

} // namespace Tarnivex::Server
