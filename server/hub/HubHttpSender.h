#pragma once

#include "core/OwnerGuard.h"
#include "server/hub/HubConnectionOptions.h"

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;

namespace Tarnivex::Server::Hub {

// The sending half of the HTTP transports: queued bytes go out as POST bodies to the connection's address,
// one request at a time, everything queued meanwhile in the next one.
class HubHttpSender {
public:
    HubHttpSender(QNetworkAccessManager& network, const HubConnectionOptions& options);
    ~HubHttpSender();

    void Start(QUrl url);
    void Send(QByteArray data);
    void Stop();

    // A send failed; the link cannot go on.
    std::function<void(QString)> Failed;

private:
    QCoro::Task<void> PumpAsync();

    QNetworkAccessManager& network_;
    const HubConnectionOptions& options_;
    QUrl url_;
    QByteArray queued_;
    bool pumping_ = false;
    std::stop_source stop_;
    Core::OwnerLifetime lifetime_;
};

} // namespace Tarnivex::Server::Hub
