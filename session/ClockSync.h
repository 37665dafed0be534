#pragma once

#include "protocols/ScreenFeedback.h"
#include "session/TimeSpan.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace Tarnivex::Session {

// The agent's clock reading and encoder figures of one screen, from its pong.

// The ping and pong exchange with the agent: a smoothed round trip, and per screen an anchor that maps
// the agent's 90 kHz RTP clock onto the session's clock. All times count from the session's origin.
// Safe from any thread.
class ClockSync {
public:
    struct Anchor {
        TimeSpan At{};                  // local time matching the agent's reading
        std::uint32_t RtpTimestamp = 0; // the agent's screen clock then
        TimeSpan RoundTrip{};           // of the ping that gave it

        bool operator==(const Anchor&) const = default;
        std::string ToString() const;
    };

    std::uint32_t StartPing(TimeSpan now);
    // True when the pong answers a pending ping.
    bool OnPong(std::uint32_t pingId, std::span<const Contracts::Screen::ScreenClock> screens, TimeSpan now);
    // When the screen has an anchor: the local time at which the frame with this timestamp was captured.
    std::optional<TimeSpan> CaptureTime(std::int32_t screen, std::uint32_t rtpTimestamp) const;
    std::optional<double> RoundTripMilliseconds() const;
    std::optional<Anchor> AnchorOf(std::int32_t screen) const;

    static constexpr std::size_t MaxPendingPings = 16;
    static constexpr TimeSpan AnchorLifetime{100000000};

private:
    static TimeSpan RtpSpan(std::uint32_t from, std::uint32_t to);

    mutable std::mutex mutex_;
    std::map<std::uint32_t, TimeSpan> pending_;
    std::uint32_t lastPingId_ = 0;
    std::map<std::int32_t, Anchor> anchors_;
    std::optional<double> roundTrip_;
};

} // namespace Tarnivex::Session
