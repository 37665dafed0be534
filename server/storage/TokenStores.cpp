/*
 * Decides whether a server's session goes to a protected file or stays in memory, by whether a
 * data protector was obtained.
 */
#include "server/storage/TokenStores.h"

#include "server/storage/DataProtectors.h"
#include "server/storage/MemoryOnlyTokenStore.h"
#include "server/storage/ProtectedTokenStore.h"

namespace Tarnivex::Server {

// The endpoint is taken by value because the coroutine suspends before using it: its frame then
// holds a copy, whereas a reference could outlive the caller's object.
QCoro::Task<std::shared_ptr<ITokenStore>> TokenStores::CreateDefaultAsync(ServerEndpoint server)
{
    std::shared_ptr<const IDataProtector> protector = co_await DataProtectors::DefaultAsync();
    co_return Create(server, std::move(protector));
}

std::shared_ptr<ITokenStore> TokenStores::Create(const ServerEndpoint& server,
                                                 std::shared_ptr<const IDataProtector> protector,
                                                 const QString& defaultFilePath)
{
    // Tested before the pointer is moved below, so a ProtectedTokenStore is never built on a null
    // protector.
    if (!protector) {
        return std::make_shared<MemoryOnlyTokenStore>();
    }
    return std::make_shared<ProtectedTokenStore>(ProtectedTokenStore::FilePathFor(server, defaultFilePath),
                                                 server.Origin(), std::move(protector));
}

} // namespace Tarnivex::Server
