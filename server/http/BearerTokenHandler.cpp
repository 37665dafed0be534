#include "server/http/BearerTokenHandler.h"

#include "core/AsyncTimeout.h"
#include "server/http/ApiResponses.h"

#include <stdexcept>

namespace Tarnivex::Server {

BearerTokenHandler::BearerTokenHandler(std::shared_ptr<TokenManager> tokens, ServerEndpoint server,
                                       std::shared_ptr<HttpHandler> inner)
    : tokens_(std::move(tokens)), server_(std::move(server)), inner_(std::move(inner))
{
    if (!tokens_)
        throw std::invalid_argument("tokens");
    if (!inner_)
        throw std::invalid_argument("inner");
}

QCoro::Task<HttpResponse> BearerTokenHandler::SendAsync(HttpRequest request, std::stop_token stop)
{
    auto keepAlive = shared_from_this();
    if (!server_.IsSameOrigin(request.Url)) {
        request.Headers.Remove("Authorization");
        auto awaited1 = inner_->SendAsync(std::move(request), stop);
        HttpResponse foreign = co_await awaited1;
        co_return foreign;
    }
    auto awaited2 = tokens_->GetAccessTokenAsync(stop);
    const QString token = co_await awaited2;
    request.Headers.Set("Authorization", "Bearer " + token.toLatin1());
    auto awaited3 = inner_->SendAsync(request, stop);
    HttpResponse response = co_await awaited3;
    if (!ApiResponses::IsInvalidToken(response))
        co_return response;
    // The refresh is shared by every waiter; this request only stops waiting for it on its own stop.
    auto awaited4 = Core::AwaitDetached(tokens_->RefreshCoreAsync(token, false), stop);
    const QString fresh = co_await awaited4;
    request.Headers.Set("Authorization", "Bearer " + fresh.toLatin1());
    auto awaited5 = inner_->SendAsync(std::move(request), stop);
    HttpResponse second = co_await awaited5;
    co_return second;
}

} // namespace Tarnivex::Server
