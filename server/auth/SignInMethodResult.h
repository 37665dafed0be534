#pragma once

#include "server/auth/AuthResult.h"

namespace Tarnivex::Server {

// The sign-in method of a login, or why it is not known: exactly one member is set.
struct SignInMethodResult {
    std::optional<Contracts::SignInMethodResponse> Method;
    std::optional<AuthResult> Failure;

    bool operator==(const SignInMethodResult&) const = default;
};

} // namespace Tarnivex::Server
