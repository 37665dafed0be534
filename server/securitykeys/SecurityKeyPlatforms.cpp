/*
 * Selects LinuxFido2 as the console's key platform; each call creates a new instance.
 */
#include "server/securitykeys/SecurityKeyPlatforms.h"

#include "server/securitykeys/LinuxFido2.h"

namespace Tarnivex::Server {

std::shared_ptr<ISecurityKeyPlatform> SecurityKeyPlatforms::CreateDefault()
{
    return std::make_shared<LinuxFido2>();
}

} // namespace Tarnivex::Server
