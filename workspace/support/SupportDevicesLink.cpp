#include "SupportDevicesLink.h"

#include "workspace/devices/DeviceAccessViewModel.h"
#include "workspace/devices/DevicesViewModel.h"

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
    link.AccessChangedAsync = [section] {
        DeviceAccessViewModel* access = section ? section->AccessModel() : nullptr;
        return access ? access->ReloadAfterRemoteChangeAsync() : Nothing();
    };
    return link;
}

} // namespace Tarnivex::Workspace
