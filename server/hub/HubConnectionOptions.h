#pragma once

#include "server/hub/HubRetryPolicy.h"
#include "server/hub/HubTransportKind.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace Tarnivex::Server::Hub {

// Gives the access token for the next request of the connection, or none to go without one.
using HubAccessTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

struct HubConnectionOptions {
    // The hub's address (http or https; WebSockets use ws or wss on the same host).
    QUrl Url;
    // Sent on every request of the connection (negotiation, transport, sends).
    QList<QPair<QByteArray, QByteArray>> Headers;
    // Asked before the negotiation and before each request that needs a token.
    HubAccessTokenProvider AccessTokenProvider;
    // The transports the client may use, tried in the order WebSockets, server-sent events, long polling
    // among those the server offers.
    QList<HubTransportKind> Transports{HubTransportKind::WebSockets, HubTransportKind::ServerSentEvents,
                                       HubTransportKind::LongPolling};
    // Null: no automatic reconnection; a lost link closes the connection.
    std::shared_ptr<HubRetryPolicy> RetryPolicy;
    // A ping goes out when nothing else was sent for this long.
    std::chrono::milliseconds KeepAliveInterval{15'000};
    // The link counts as lost when nothing arrives for this long.
    std::chrono::milliseconds ServerTimeout{30'000};
    std::chrono::milliseconds HandshakeTimeout{15'000};
    // Limit of the negotiation request and of each send of the HTTP transports.
    std::chrono::milliseconds RequestTimeout{30'000};
    // Limit of one long-polling request (the server answers sooner when it has nothing to say).
    std::chrono::milliseconds PollTimeout{100'000};
    // Largest message accepted from the server.
    qsizetype MaxMessageBytes = 1024 * 1024;
    // The HTTP client of the negotiation and of the HTTP transports; null: the connection makes its own
    // (no cookies, no automatic redirects). Not owned; must outlive the connection.
    QNetworkAccessManager* Network = nullptr;
};

// The token of the options' provider, or none without a provider. Errors of the provider pass through.
QCoro::Task<std::optional<QString>> HubAccessTokenAsync(const HubConnectionOptions& options);

} // namespace Tarnivex::Server::Hub
