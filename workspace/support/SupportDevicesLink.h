#pragma once

#include "core/Event.h"

#include "contracts/DeviceContracts.h"

#include <QCoroTask>

#include <functional>
#include <vector>

namespace Tarnivex::Workspace {

class DevicesViewModel;
class WorkspaceConnection;

// What the support panel asks of the devices section (workspace/devices) on every full reload and device
// push. An absent function is skipped: a panel built without a profile has no devices section, and its
// tests put their own functions here.
struct SupportDevicesLink {
    // The device list and the technician's device tabs, reloaded after the request list.
    std::function<QCoro::Task<void>()> ReloadAsync;
    std::function<QCoro::Task<void>()> ReloadTabsAsync;
    // A device pushed by the hub.
    std::function<void(const Contracts::DeviceDto&)> Apply;
    // The organisation's device access changed: an open access window reloads.
    std::function<QCoro::Task<void>()> AccessChangedAsync;

    // The link to a devices section that outlives the panel's calls or goes with its parent; once the
    // section is gone every function does nothing.
    static SupportDevicesLink Of(DevicesViewModel& devices);

    // Takes the hub's device pushes from the connection, and adds the device list and its tabs to each of
    // its reloads (after what was added before). `run` runs a task nobody waits for. Nothing arrives once
    // the subscriptions are gone.
    [[nodiscard]] std::vector<Core::Subscription> Follow(WorkspaceConnection& connection,
                                                         std::function<void(QCoro::Task<void>)> run) const;
};

} // namespace Tarnivex::Workspace
