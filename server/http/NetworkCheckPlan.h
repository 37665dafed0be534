#pragma once

#include "contracts/ConnectivityContracts.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace Tarnivex::Server {

// How the network-status page paces its relay probes and decides that the relay list changed.
class NetworkCheckPlan {
public:
    using Clock = std::chrono::steady_clock;
    using RelayList = Contracts::List<std::optional<Contracts::RelayStatusDto>>; // null: none

    // Zero without a previous check; otherwise what is left of 60 s since it. Both times come from the
    // monotonic clock, and the result never exceeds 60 s even if the time of the last check lies ahead.
    static std::chrono::nanoseconds DelayBeforeProbe(std::optional<Clock::time_point> lastCheck,
                                                     Clock::time_point now);

    // Whether the hosts or their online states differ (order, addresses, load and sessions do not count).
    static bool RelaysChanged(const RelayList& previous, const RelayList& current);

    // (host, online) pairs ordered by host (ordinal), then online state (none < false < true).
    static std::vector<std::pair<QString, std::optional<bool>>>
    State(const std::vector<std::optional<Contracts::RelayStatusDto>>& relays);
};

} // namespace Tarnivex::Server
