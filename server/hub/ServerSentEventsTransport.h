#pragma once

#include "server/hub/HubEventStream.h"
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

private:
    void OnReadable();

    QNetworkAccessManager& network_;
    // A copy: a dropped transport may outlive the connection whose options it was made with.
    const HubConnectionOptions options_;
    HubHttpSender sender_;
    QNetworkReply* reply_ = nullptr;
    HubEventStream stream_;
    bool open_ = false;
    bool stopping_ = false;
};

} // namespace Tarnivex::Server::Hub
