#pragma once

#include <QLoggingCategory>

namespace Tarnivex::Server::Hub {

// The trace lines of the hub layer ("tarnivex.hub"); they never carry an address or a token.
Q_DECLARE_LOGGING_CATEGORY(lcHub)

} // namespace Tarnivex::Server::Hub
