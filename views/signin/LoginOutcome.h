#pragma once

namespace Tarnivex::Server {

// What the sign-in page does next after a sign-in result.
enum class LoginOutcome {
    SignedIn,
    TwoFactorRequired,
    EmailLinkSent,
    EmailLinkUnavailable,
    EmailLinkPending,
    EmailLinkDenied,
    EmailLinkExpired,
    InvalidEmailCode,
    InvalidTwoFactorCode,
    SecurityKeyRequired,
    InvalidSecurityKey,
    TwoFactorSetupRequired,
    TwoFactorSetupInApp,
    Failed,
};

} // namespace Tarnivex::Server
