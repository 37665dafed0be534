#pragma once

#include "protocols/ScreenFeedback.h"
#include "session/LatencySamples.h"

#include <QString>

#include <optional>
#include <vector>

namespace Tarnivex::Session {

// The agent's clock reading and encoder figures of one screen, from its pong.

// A snapshot of a session's latencies: round trip, the agent's encoder figures and six summaries.
struct LatencyReport {
    std::optional<double> RoundTrip;
    std::vector<Contracts::Screen::ScreenClock> Encoders;
    std::optional<LatencySummary> Arrival;
    std::optional<LatencySummary> Queue;
    std::optional<LatencySummary> Decode;
    std::optional<LatencySummary> Convert;
    std::optional<LatencySummary> Display;
    std::optional<LatencySummary> EndToEnd;

    bool operator==(const LatencyReport&) const = default;
    // The round trip in the current culture, or empty when absent.
    QString ToString() const;
};

} // namespace Tarnivex::Session
