#pragma once

namespace Tarnivex::Server {

// The step the sign-in page shows. The view reads the numbers through the model's step flags and `step`.
enum class LoginStep {
    Credentials = 0,
    TwoFactorCode = 1,
    RecoveryCode = 2,
    EmailLink = 3,
    SecurityKey = 4,
    TwoFactorSetup = 5,
    RecoveryCodes = 6,
};

} // namespace Tarnivex::Server
