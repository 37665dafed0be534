/*
 * Computes the wait in seconds as a double and turns it into ticks of 100 ns only at the end,
 * where the lower bounds are applied.
 */
#include "server/hubclient/ReconnectBackoff.h"

#include <algorithm>
#include <cmath>

namespace Tarnivex::Server {

Core::Ticks ReconnectBackoff::GetDelay(long long attempt, std::optional<Core::Ticks> minimum, double jitter)
{
    // Bounding the exponent keeps the cast to int in range. Attempt 4 gives 8 s, attempt 7 gives
    // 64 s cut to 60.
    const long long exponent = std::clamp(attempt - 1, 0LL, 10LL);
    const double baseSeconds = std::min(std::ldexp(1.0, static_cast<int>(exponent)), 60.0);
    const double j = std::isnan(jitter) ? 0.0 : std::clamp(jitter, 0.0, 1.0);
    const double seconds = baseSeconds * (0.5 + 0.5 * j);
    Core::Ticks delay(static_cast<Core::Ticks::rep>(std::llround(seconds * 10'000'000.0)));
    // Attempt 1 with jitter 0 would give 0.5 s and is raised to 1 s.
    delay = std::max(delay, Core::Ticks(std::chrono::seconds(1)));
    if (minimum && delay < *minimum)
        delay = *minimum;
    return delay;
}

} // namespace Tarnivex::Server
