/*
 * Chooses the security key platform: each call creates a new LinuxFido2.
 */
#include "SecurityKeyPlatforms.h"

#include "LinuxFido2.h"

namespace Tarnivex::Server {

std::shared_ptr<ISecurityKeyPlatform> SecurityKeyPlatforms::CreateDefault()
{
    return std::make_shared<LinuxFido2>();
}

} // namespace Tarnivex::Server
