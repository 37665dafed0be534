/*
 * Completes a request with the client's address, headers and size limit, then runs it through the
 * handler chain under one time limit.
 */
#include "server/http/HttpClient.h"

#include "core/WithTimeout.h"

namespace Tarnivex::Server {

HttpClient::HttpClient(std::shared_ptr<HttpHandler> handler, QUrl baseAddress, HttpHeaders defaultHeaders,
                       Core::TimeSource& time, Settings settings)
    : handler_(std::move(handler)), baseAddress_(std::move(baseAddress)),
      defaultHeaders_(std::move(defaultHeaders)), time_(time), settings_(settings)
{
}

QCoro::Task<HttpResponse> HttpClient::SendAsync(HttpRequest request, std::stop_token stop)
{
    auto keepAlive = shared_from_this();
    if (request.Url.isRelative())
        request.Url = baseAddress_.resolved(request.Url);
    // A header that the request already carries wins over the default of that name.
    for (const auto& [name, value] : defaultHeaders_.Fields())
        if (!request.Headers.Contains(name))
            request.Headers.Add(name, value);
    request.MaxResponseBytes = settings_.MaxResponseBytes;
    // The lambda shares ownership of the handler and the request, so the exchange does not depend
    // on this coroutine's frame if the wait ends first.
    auto handler = handler_;
    auto shared = std::make_shared<const HttpRequest>(std::move(request));
    HttpResponse response =
        co_await Core::WithTimeout(time_, settings_.Timeout, stop, [handler, shared](std::stop_token token) {
            return handler->SendAsync(*shared, token);
        });
    co_return response;
}

} // namespace Tarnivex::Server
