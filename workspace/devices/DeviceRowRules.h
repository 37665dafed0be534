#pragma once

#include "contracts/DateTimeOffset.h"
#include "contracts/DeviceContracts.h"

#include <QString>
#include <QUuid>

#include <functional>

namespace Tarnivex::Workspace {

// The presentation rules a device row reads that live with the support panel's rules: which session a
// device is in for a technician, and its "last seen" texts. The composition passes the shared rules; the
// section's tests pass their own.
struct DeviceRowRules {
    // 0: no active session; 1: the active session is this technician's; 2: another's.
    std::function<int(const Contracts::DeviceDto& device, const QUuid& technicianId)> SessionKind;
    // The relative "last seen" text ("just now", minutes, hours, days, then the date).
    std::function<QString(const Contracts::DateTimeOffset& lastSeen, const Contracts::DateTimeOffset& now)>
        LastSeen;
    // "Last seen on {0} at {1}".
    std::function<QString(const Contracts::DateTimeOffset& lastSeen)> LastSeenExact;
};

} // namespace Tarnivex::Workspace
