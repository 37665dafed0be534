/*
 * Connects the support panel with the devices section through plain functions. Of builds them
 * around a weak pointer to the section, and Follow hands them to the connection, as reload steps
 * and as subscribers to its device pushes. The caller holds the returned subscriptions, which end
 * the pushes when dropped.
 */
#include "SupportDevicesLink.h"

#include "workspace/devices/DeviceAccessViewModel.h"
#include "workspace/devices/DevicesViewModel.h"
#include "workspace/support/WorkspaceConnection.h"

#include <QPointer>

namespace Tarnivex::Workspace {

namespace {

QCoro::Task<void> Nothing()
{
    co_return;
}

} // namespace

SupportDevicesLink SupportDevicesLink::Of(DevicesViewModel& devices)
{
    // The functions are plain lambdas that hand back the section's own tasks: a coroutine lambda would
    // read its captures from a function object the panel may drop while the task waits.
    const QPointer<DevicesViewModel> section(&devices);
    SupportDevicesLink link;
    link.ReloadAsync = [section] { return section ? section->ReloadAsync() : Nothing(); };
    link.ReloadTabsAsync = [section] { return section ? section->ReloadTabsAsync() : Nothing(); };
    link.Apply = [section](const Contracts::DeviceDto& device) {
        if (section)
            section->Apply(&device);
    };
    // The access model is looked up at each call, since it can be null when there is nothing to
    // reload.
    link.AccessChangedAsync = [section] {
        DeviceAccessViewModel* access = section ? section->AccessModel() : nullptr;
        return access ? access->ReloadAfterRemoteChangeAsync() : Nothing();
    };
    return link;
}

std::vector<Core::Subscription> SupportDevicesLink::Follow(WorkspaceConnection& connection,
                                                           std::function<void(QCoro::Task<void>)> run) const
{
    connection.AddReloadStep(ReloadAsync);
    connection.AddReloadStep(ReloadTabsAsync);
    std::vector<Core::Subscription> subscriptions;
    if (Apply)
        subscriptions.push_back(connection.DeviceUpdated.Subscribe(Apply));
    // The subscriber keeps its own copies of run and the function, so it does not depend on this
    // link staying alive.
    if (AccessChangedAsync)
        subscriptions.push_back(
            connection.DeviceAccessChanged.Subscribe([run, reload = AccessChangedAsync] { run(reload()); }));
    if (ReloadTabsAsync)
        subscriptions.push_back(
            connection.DeviceTabsChanged.Subscribe([run, reload = ReloadTabsAsync] { run(reload()); }));
    return subscriptions;
}

} // namespace Tarnivex::Workspace
