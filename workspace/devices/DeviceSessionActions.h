#pragma once

#include "contracts/DeviceContracts.h"

#include <QUuid>

namespace Tarnivex::Workspace {

// Which session action a device row offers.
enum class DeviceSessionAction : int {
    None = 0,         // no active support request
    OwnSession = 1,   // the active request is held by the given technician
    OtherSession = 2, // held by another technician, or by nobody the device names
};

class DeviceSessionActions {
public:
    DeviceSessionActions() = delete;

    // A missing device is a Core::ArgumentError naming "device".
    static DeviceSessionAction For(const Contracts::DeviceDto* device, const QUuid& technicianId);
};

} // namespace Tarnivex::Workspace
