#pragma once

// The retry policy shared by the links that reconnect on their own: the file link's connect loop and the
// screen view's reconnection.

#include "core/TimeSource.h"

#include <cstdint>
#include <exception>

namespace Tarnivex::Session {

class LinkRetry {
public:
    // 2 s, 5 s, 15 s, then 30 s; attempts count from 1 (0 or less counts as 1).
    static Core::Ticks Delay(std::int32_t attempt);
    // False for a server refusal (exactly an AppApiException), an outdated console (exactly a
    // ClientOutdatedException) and anything the platform cannot do (the not-supported errors and those
    // derived from them); true for everything else and for no error at all.
    static bool ShouldRetry(std::exception_ptr failure);
};

} // namespace Tarnivex::Session
