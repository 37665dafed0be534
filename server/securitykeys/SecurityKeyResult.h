#pragma once

#include "server/securitykeys/SecurityKeyStatus.h"

#include "contracts/SignInContracts.h"

#include <optional>

namespace Tarnivex::Server {

// The answer of SecurityKeyClient.AnswerAsync.
struct SecurityKeyResult {
    SecurityKeyResult(SecurityKeyStatus status = SecurityKeyStatus::Failed,
                      std::optional<Contracts::SecurityKeyAssertion> assertion = std::nullopt)
        : Status(status), Assertion(std::move(assertion))
    {
    }

    SecurityKeyStatus Status;
    std::optional<Contracts::SecurityKeyAssertion> Assertion;

    bool Succeeded() const { return Status == SecurityKeyStatus::Succeeded && Assertion.has_value(); }

    bool operator==(const SecurityKeyResult&) const = default;

    // The assertion is never printed: only a fixed text stands for it.
    QString ToString() const;
};

} // namespace Tarnivex::Server
