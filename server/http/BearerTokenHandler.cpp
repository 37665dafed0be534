/*
 * Puts the access token on requests for the console's own server and sends the others on without
 * one. An answer that calls the token invalid leads to a refresh and a second sending. The second
 * answer is returned whatever it says, so a request goes out at most twice.
 */
#include "server/http/BearerTokenHandler.h"

#include "core/AwaitDetached.h"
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
    // The members are used after suspensions, so the coroutine holds its own reference to this
    // handler.
    auto keepAlive = shared_from_this();
    if (!server_.IsSameOrigin(request.Url)) {
        request.Headers.Remove("Authorization");
        HttpResponse foreign = co_await inner_->SendAsync(std::move(request), stop);
        co_return foreign;
    }
    const QString token = co_await tokens_->GetAccessTokenAsync(stop);
    request.Headers.Set("Authorization", "Bearer " + token.toLatin1());
    // Passed as a copy, because the same request may have to go out again below.
    HttpResponse response = co_await inner_->SendAsync(request, stop);
    if (!ApiResponses::IsInvalidToken(response))
        co_return response;
    // The refresh is shared by every waiter; this request only stops waiting for it on its own stop.
    const QString fresh = co_await Core::AwaitDetached(tokens_->RefreshCoreAsync(token, false), stop);
    request.Headers.Set("Authorization", "Bearer " + fresh.toLatin1());
    HttpResponse second = co_await inner_->SendAsync(std::move(request), stop);
    co_return second;
}

} // namespace Tarnivex::Server
