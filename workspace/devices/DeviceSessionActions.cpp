/*
 * Maps a device's active request and its holder to the session action a row offers.
 */
#include "DeviceSessionActions.h"

#include "core/Errors.h"

namespace Tarnivex::Workspace {

DeviceSessionAction DeviceSessionActions::For(const Contracts::DeviceDto* device, const QUuid& technicianId)
{
    if (!device)
        throw Core::ArgumentError("device");
    if (!device->ActiveRequestId())
        return DeviceSessionAction::None;
    const auto& holder = device->ActiveTechnicianId();
    // The holder is tested before it is read; an unnamed one falls through to OtherSession.
    return holder && *holder == technicianId ? DeviceSessionAction::OwnSession
                                             : DeviceSessionAction::OtherSession;
}

} // namespace Tarnivex::Workspace
