#pragma once

#include "core/TimeSource.h"
#include "server/http/HttpHandler.h"

#include <QNetworkAccessManager>
#include <QTimer>

#include <chrono>
#include <memory>

namespace Tarnivex::Server {

// The socket-level end of the send pipeline, over QNetworkAccessManager: no cookies, no automatic
// redirects, 10 s to connect, idle pooled connections dropped every 5 minutes. Lives on the main thread and
// is owned by a std::shared_ptr (a running exchange keeps it alive).
class PrimaryHandler final : public HttpHandler, public std::enable_shared_from_this<PrimaryHandler> {
public:
    struct Settings {
        std::chrono::nanoseconds ConnectTimeout = std::chrono::seconds(10);
        std::chrono::nanoseconds ConnectionLifetime = std::chrono::minutes(5);
        // What Qt's network thread reads ahead of this one: unbounded, a body that never ends grows the
        // process by hundreds of megabytes before the size limit is even looked at.
        qint64 ReadBufferBytes = 64 * 1024;
    };

    explicit PrimaryHandler(Core::TimeSource& time = Core::TimeSource::System());
    PrimaryHandler(Core::TimeSource& time, Settings settings);
    ~PrimaryHandler() override;

    // Throws HttpRequestException when no answer arrives (connection, TLS, broken transfer, malformed
    // answer, body over the request's limit) and OperationCanceledException on a stop.
    QCoro::Task<HttpResponse> SendAsync(HttpRequest request, std::stop_token stop) override;

    QNetworkAccessManager& Manager() { return *manager_; }

private:
    Core::TimeSource& time_;
    Settings settings_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    QTimer recycle_;
    int inFlight_ = 0;
};

} // namespace Tarnivex::Server
