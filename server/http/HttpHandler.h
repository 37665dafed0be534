#pragma once

#include "server/http/HttpRequest.h"
#include "server/http/HttpResponse.h"

#include <qcoro/qcorotask.h>

#include <stop_token>

namespace Tarnivex::Server {

// One link of the send pipeline: the primary (socket) handler, or a delegating handler around another.
// A stop aborts the exchange; the handler then throws OperationCanceledException.
class HttpHandler {
public:
    virtual ~HttpHandler() = default;
    virtual QCoro::Task<HttpResponse> SendAsync(HttpRequest request, std::stop_token stop) = 0;
};

} // namespace Tarnivex::Server
