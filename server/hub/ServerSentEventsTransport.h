#pragma once

#include "server/hub/HubHttpSender.h"
#include "server/hub/HubTransport.h"

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace Tarnivex::Server::Hub {

// The server-sent events transport: one GET whose "text/event-stream" answer carries the server's bytes as
// "data:" lines; sends are POSTs.
class ServerSentEventsTransport final : public HubTransport {
public:
    ServerSentEventsTransport(QNetworkAccessManager& network, const HubConnectionOptions& options);
    ~ServerSentEventsTransport() override;

    QCoro::Task<void> ConnectAsync(QUrl url, std::optional<QString> accessToken,
                                   std::stop_token stop) override;
    void Send(QByteArray data) override;
    void Stop() override;

    // Feeds bytes of the event stream; the data of each complete event goes to `deliver`. Exposed for the
    // fuzzer. False when an incomplete event grew past `limit`.
    static bool ParseEvents(QByteArray& pending, QByteArray& eventData, qsizetype limit,
                            const std::function<void(QByteArray)>& deliver);

private:
    void OnReadable();

    QNetworkAccessManager& network_;
    const HubConnectionOptions& options_;
    HubHttpSender sender_;
    QNetworkReply* reply_ = nullptr;
    QByteArray pending_;
    QByteArray eventData_;
    bool open_ = false;
    bool stopping_ = false;
};

} // namespace Tarnivex::Server::Hub
