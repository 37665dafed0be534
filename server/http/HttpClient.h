#pragma once

#include "core/TimeSource.h"
#include "server/http/HttpHandler.h"

#include <QUrl>

#include <chrono>
#include <memory>

namespace Tarnivex::Server {

// The client end of the send pipeline: resolves relative addresses against its base address, adds its
// default headers, bounds every exchange by its overall time limit and the response body by its size limit.
// It shares its handler (never disposes it). Owned by a std::shared_ptr.
class HttpClient final : public std::enable_shared_from_this<HttpClient> {
public:
    struct Settings {
        std::chrono::nanoseconds Timeout = std::chrono::seconds(30);
        qint64 MaxResponseBytes = 1'048'576;
    };

    HttpClient(std::shared_ptr<HttpHandler> handler, QUrl baseAddress, HttpHeaders defaultHeaders,
               Core::TimeSource& time, Settings settings);

    const QUrl& BaseAddress() const { return baseAddress_; }
    const HttpHeaders& DefaultHeaders() const { return defaultHeaders_; }
    const Settings& GetSettings() const { return settings_; }

    // The answer, whatever its status. Throws HttpRequestException when no answer arrived,
    // TimeoutException when the client's limit passed, OperationCanceledException when `stop` was requested;
    // errors of the handlers (token failures) pass unchanged.
    QCoro::Task<HttpResponse> SendAsync(HttpRequest request, std::stop_token stop = {});

private:
    std::shared_ptr<HttpHandler> handler_;
    QUrl baseAddress_;
    HttpHeaders defaultHeaders_;
    Core::TimeSource& time_;
    Settings settings_;
};

} // namespace Tarnivex::Server
