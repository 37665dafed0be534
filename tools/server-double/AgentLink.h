// The server double's link to the agent double (tools/agent-double/README.md): offers are handed over to
// the agent's local HTTP interface and its answers returned.
#pragma once

#include "DoubleMessages.h"

#include <QJsonObject>
#include <QString>

namespace Tarnivex::ServerDouble {

// One blocking request to the agent (ten seconds at most); the agent's status and JSON body, or 502 with
// the code "agent_unavailable" when it cannot be reached.
DoubleResponse AskAgent(const QString& origin, const QByteArray& method, const QString& path,
                        const QJsonObject& body, QJsonObject& answer);

} // namespace Tarnivex::ServerDouble
