#pragma once

#include "server/securitykeys/ISecurityKeyPlatform.h"

namespace Tarnivex::Server {

// The platform of a composition that supplies none: no key can be used.
class UnavailableSecurityKeys final : public ISecurityKeyPlatform {
public:
    QCoro::Task<SecurityKeyOutcome> SignAsync(SecurityKeyRequest request, std::uintptr_t ownerWindow,
                                              std::optional<QString> pin, std::stop_token stop) override;
    bool IsAvailable() override { return false; }
    bool OffersKeys() const override { return false; }
    bool AsksForPin() const override { return false; }
};

} // namespace Tarnivex::Server
