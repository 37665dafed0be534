#include "server/hub/HubConnectionOptions.h"

namespace Tarnivex::Server::Hub {

QCoro::Task<std::optional<QString>> HubAccessTokenAsync(const HubConnectionOptions& options)
{
    if (!options.AccessTokenProvider)
        co_return std::nullopt;
    // Named: g++ 12 destroys a temporary task in a co_await operand twice.
    auto pending = options.AccessTokenProvider();
    std::optional<QString> token = co_await pending;
    co_return token;
}

} // namespace Tarnivex::Server::Hub
