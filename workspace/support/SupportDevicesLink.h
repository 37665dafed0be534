#pragma once

#include "contracts/DeviceContracts.h"

#include <QCoroTask>

#include <functional>

namespace Tarnivex::Workspace {

// What the support panel asks of the devices section (workspace/devices) on every full reload and device
// push. An absent function is skipped: the panel runs without a devices section until one is composed.
struct SupportDevicesLink {
    // The device list and the technician's device tabs, reloaded after the request list.
    std::function<QCoro::Task<void>()> ReloadAsync;
    std::function<QCoro::Task<void>()> ReloadTabsAsync;
    // A device pushed by the hub.
    std::function<void(const Contracts::DeviceDto&)> Apply;
    // The organisation's device access changed: an open access window reloads.
    std::function<void()> AccessChanged;
};

} // namespace Tarnivex::Workspace
