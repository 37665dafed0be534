#pragma once

#include "HubDoubleLink.h"

#include "server/hub/HubProtocol.h"
#include "server/hub/HubTransportKind.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace Tarnivex::HubDouble {

// One hub connection of the double, from its negotiation to its end.
struct HubDoubleSession {
    QString ConnectionId;
    QString ConnectionToken;
    // The bearer token the client negotiated with: who is on the other end.
    QByteArray AccessToken;
    std::optional<Server::Hub::HubTransportKind> Transport;
    // The WebSocket or event-stream link, or the long poll being held.
    QPointer<HubDoubleLink> Link;
    // Long polling: bytes for the next poll; whether the first (immediate) poll came.
    QByteArray Outbox;
    bool Polled = false;
    bool Handshaken = false;
    bool Ended = false;
    Server::Hub::HubFrameReader Reader{4 * 1024 * 1024};
    std::unique_ptr<QTimer> Pings;
    std::unique_ptr<QTimer> PollLimit;
};

} // namespace Tarnivex::HubDouble
