#pragma once

#include "server/securitykeys/SecurityKeySignature.h"
#include "server/securitykeys/SecurityKeyStatus.h"

#include <optional>

namespace Tarnivex::Server {

// The answer of a security-key platform; a signature only with Succeeded.
struct SecurityKeyOutcome {
    SecurityKeyOutcome(SecurityKeyStatus status = SecurityKeyStatus::Failed,
                       std::optional<SecurityKeySignature> signature = std::nullopt)
        : Status(status), Signature(std::move(signature))
    {
    }

    SecurityKeyStatus Status;
    std::optional<SecurityKeySignature> Signature;

    bool operator==(const SecurityKeyOutcome&) const = default;
};

} // namespace Tarnivex::Server
