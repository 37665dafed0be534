/*
 * Keeps a single request time that a newer request replaces, and that a later image or an expired
 * wait clears.
 */
#include "session/ScreenRefresh.h"

#include <algorithm>

namespace Tarnivex::Session {

void ScreenRefresh::Request(std::int64_t nowMilliseconds)
{
    // Time 0 is stored as 1, because 0 means nothing is pending.
    Pending = std::max<std::int64_t>(nowMilliseconds, 1);
}

void ScreenRefresh::ImageShown(std::int64_t nowMilliseconds)
{
    if (Pending != 0 && nowMilliseconds >= Pending) {
        Pending = 0;
    }
}

bool ScreenRefresh::ShouldReopen(std::int64_t nowMilliseconds)
{
    if (Pending == 0 || nowMilliseconds - Pending < ReopenAfterMilliseconds) {
        return false;
    }
    Pending = 0;
    return true;
}

} // namespace Tarnivex::Session
