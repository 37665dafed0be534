#pragma once

#include "server/hub/HubTransport.h"

#include <QObject>

#include <memory>

class QWebSocket;

namespace Tarnivex::Server::Hub {

// The WebSockets transport: one text frame per send; the access token goes in the "Authorization" header
// of the upgrade request.
class WebSocketTransport final : public HubTransport {
public:
    explicit WebSocketTransport(const HubConnectionOptions& options);
    ~WebSocketTransport() override;

    QCoro::Task<void> ConnectAsync(QUrl url, std::optional<QString> accessToken,
                                   std::stop_token stop) override;
    void Send(QByteArray data) override;
    void Stop() override;

private:
    // A copy: a dropped transport may outlive the connection whose options it was made with.
    const HubConnectionOptions options_;
    QWebSocket* socket_ = nullptr;
    bool open_ = false;
};

} // namespace Tarnivex::Server::Hub
