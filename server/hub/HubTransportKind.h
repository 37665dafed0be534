#pragma once

#include <QString>

#include <optional>

namespace Tarnivex::Server::Hub {

// The transports of the hub protocol, in the order of preference.
enum class HubTransportKind { WebSockets = 1, ServerSentEvents = 2, LongPolling = 4 };

// The name used in the negotiation answer: "WebSockets", "ServerSentEvents", "LongPolling".
QString HubTransportName(HubTransportKind kind);
std::optional<HubTransportKind> HubTransportFromName(const QString& name);

} // namespace Tarnivex::Server::Hub
