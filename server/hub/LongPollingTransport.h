#pragma once

#include "server/hub/HubHttpSender.h"
#include "server/hub/HubTransport.h"

#include <memory>

class QNetworkAccessManager;

namespace Tarnivex::Server::Hub {

// The long-polling transport: a GET that the server holds until it has bytes (200 with them), ends the
// connection (204) or forgets it (404); sends are POSTs; a DELETE ends the connection.
class LongPollingTransport final : public HubTransport {
public:
    LongPollingTransport(QNetworkAccessManager& network, const HubConnectionOptions& options);
    ~LongPollingTransport() override;

    QCoro::Task<void> ConnectAsync(QUrl url, std::optional<QString> accessToken,
                                   std::stop_token stop) override;
    void Send(QByteArray data) override;
    void Stop() override;

private:
    QCoro::Task<void> PollLoopAsync();
    QCoro::Task<void> DeleteAsync();

    QNetworkAccessManager& network_;
    // A copy: a dropped transport may outlive the connection whose options it was made with.
    const HubConnectionOptions options_;
    HubHttpSender sender_;
    QUrl url_;
    std::stop_source stop_;
};

} // namespace Tarnivex::Server::Hub
