/*
 * Maps the transport kinds to their protocol names and back; the reverse lookup compares against
 * the forward one, so each spelling is kept in one place.
 */
#include "server/hub/HubTransportKind.h"

namespace Tarnivex::Server::Hub {

QString HubTransportName(HubTransportKind kind)
{
    switch (kind) {
    case HubTransportKind::WebSockets:
        return QStringLiteral("WebSockets");
    case HubTransportKind::ServerSentEvents:
        return QStringLiteral("ServerSentEvents");
    case HubTransportKind::LongPolling:
        return QStringLiteral("LongPolling");
    }
    // Reached only by a value outside the enumerators, such as a cast 3.
    return {};
}

std::optional<HubTransportKind> HubTransportFromName(const QString& name)
{
    for (auto kind :
         {HubTransportKind::WebSockets, HubTransportKind::ServerSentEvents, HubTransportKind::LongPolling})
        if (name == HubTransportName(kind))
            return kind;
    return std::nullopt;
}

} // namespace Tarnivex::Server::Hub
