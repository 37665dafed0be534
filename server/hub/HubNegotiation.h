#pragma once

#include "server/hub/HubTransportKind.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace Tarnivex::Server::Hub {

// The answer of POST <hub>/negotiate?negotiateVersion=1.
struct HubNegotiation {
    QString ConnectionId;
    // What the client puts in "id" on the transport's requests (the connection id before version 1).
    QString ConnectionToken;
    int NegotiateVersion = 0;
    // Offered transports that carry text, in the server's order.
    QList<HubTransportKind> Transports;
    // The server sends the client elsewhere, with the token to use there.
    std::optional<QUrl> RedirectUrl;
    std::optional<QString> RedirectAccessToken;
    // The server refuses the connection with this text.
    std::optional<QString> Error;

    // None when the body is not a negotiation answer.
    static std::optional<HubNegotiation> TryParse(QByteArrayView body);
    // `hubUrl` with "/negotiate" added to its path and "negotiateVersion=1" to its query.
    static QUrl NegotiateUrl(const QUrl& hubUrl);
};

} // namespace Tarnivex::Server::Hub
