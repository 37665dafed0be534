#pragma once

#include "server/auth/AuthResult.h"

namespace Tarnivex::Server {

// The enrolment data of an authenticator, or why there is none: exactly one member is set.
struct TwoFactorSetupResult {
    std::optional<Contracts::TwoFactorSetupResponse> Key;
    std::optional<AuthResult> Failure;

    bool operator==(const TwoFactorSetupResult&) const = default;
    // The key prints as "TwoFactorSetupResponse { *** }".
    QString ToString() const
    {
        return u"TwoFactorSetupResult { Key = "_qs +
               (Key ? u"TwoFactorSetupResponse { *** }"_qs : QString()) + u", Failure = "_qs +
               (Failure ? Failure->ToString() : QString()) + u" }"_qs;
    }
};

} // namespace Tarnivex::Server
