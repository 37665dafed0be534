#pragma once

#include "server/auth/AuthResult.h"

namespace Tarnivex::Server {

// A complete security-key challenge, or why there is none: exactly one member is set.
struct SecurityKeyChallengeResult {
    std::optional<Contracts::SecurityKeyChallenge> Challenge;
    std::optional<AuthResult> Failure;

    bool operator==(const SecurityKeyChallengeResult&) const = default;
};

} // namespace Tarnivex::Server
