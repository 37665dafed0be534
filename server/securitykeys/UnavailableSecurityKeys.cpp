/*
 * Ends each signing request with Failed and no signature, ignoring its arguments;
 * SecurityKeyClient passes that status on.
 */
#include "server/securitykeys/UnavailableSecurityKeys.h"

namespace Tarnivex::Server {

QCoro::Task<SecurityKeyOutcome> UnavailableSecurityKeys::SignAsync(SecurityKeyRequest, std::uintptr_t,
                                                                   std::optional<QString>, std::stop_token)
{
    co_return SecurityKeyOutcome(SecurityKeyStatus::Failed);
}

} // namespace Tarnivex::Server
