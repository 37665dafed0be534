#pragma once

#include "server/securitykeys/ISecurityKeyPlatform.h"

#include <memory>

namespace Tarnivex::Server {

class SecurityKeyPlatforms {
public:
    // The platform of this console: libfido2 (LinuxFido2). A composition without a platform uses
    // UnavailableSecurityKeys.
    static std::shared_ptr<ISecurityKeyPlatform> CreateDefault();
};

} // namespace Tarnivex::Server
