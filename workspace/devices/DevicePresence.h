#pragma once

#include "contracts/DateTimeOffset.h"

#include <QString>

namespace Tarnivex::Workspace {

// The "last seen" texts of a device, in the formatting culture; dates in the computer's local time.
class DevicePresence {
public:
    DevicePresence() = delete;

    // "just now" below a minute (and for a time in the future), then minutes, hours, days, and from
    // 7 days on the short date.
    static QString LastSeen(const Contracts::DateTimeOffset& lastSeen, const Contracts::DateTimeOffset& now);
    static QString LastSeenExact(const Contracts::DateTimeOffset& lastSeen);
    // The date in the formatting culture's short format, in local time.
    static QString ShortDate(const Contracts::DateTimeOffset& time);
};

} // namespace Tarnivex::Workspace
