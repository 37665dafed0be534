#pragma once

#include "server/auth/TokenManager.h"
#include "server/http/HttpHandler.h"
#include "server/http/ServerEndpoint.h"

#include <memory>

namespace Tarnivex::Server {

// Authorises the requests to the console's server with the session's access token, and sends a request
// once more with a refreshed token when the server refuses the first one. Requests to any other origin
// leave without an "Authorization" header.
class BearerTokenHandler final : public HttpHandler, public std::enable_shared_from_this<BearerTokenHandler> {
public:
    BearerTokenHandler(std::shared_ptr<TokenManager> tokens, ServerEndpoint server,
                       std::shared_ptr<HttpHandler> inner);

    // Token failures (SessionEndedException, ServerUnavailableException, ClientOutdatedException) pass on.
    QCoro::Task<HttpResponse> SendAsync(HttpRequest request, std::stop_token stop) override;

private:
    std::shared_ptr<TokenManager> tokens_;
    ServerEndpoint server_;
    std::shared_ptr<HttpHandler> inner_;
};

} // namespace Tarnivex::Server
