/*
 * Calls the token provider afresh each time and caches nothing, so a renewed token is picked up.
 */
#include "server/hub/HubConnectionOptions.h"

namespace Tarnivex::Server::Hub {

QCoro::Task<std::optional<QString>> HubAccessTokenAsync(const HubConnectionOptions& options)
{
    if (!options.AccessTokenProvider)
        co_return std::nullopt;
    co_return co_await options.AccessTokenProvider();
}

} // namespace Tarnivex::Server::Hub
