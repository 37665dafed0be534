#pragma once

#include "core/TimeSource.h"

#include <optional>

namespace Tarnivex::Server {

// The wait before a new attempt to reach the hub: exponential in the attempt number, capped at 60 s, with
// jitter that keeps it between half of that and the whole, never under 1 s.
class ReconnectBackoff {
public:
    // `attempt` counts from 1 (0 or less counts as 1); `jitter` is clamped to 0..1 (not a number counts as
    // 0); the result is at least `minimum` when one is given.
    static Core::Ticks GetDelay(long long attempt, std::optional<Core::Ticks> minimum, double jitter);
};

} // namespace Tarnivex::Server
