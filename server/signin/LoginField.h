#pragma once

namespace Tarnivex::Server {

// The input box that should receive the keyboard focus; QML receives the number.
enum class LoginField {
    Email = 0,
    Password = 1,
    TwoFactorCode = 2,
    RecoveryCode = 3,
    EmailCode = 4,
    SetupCode = 5,
    SecurityKeyPin = 6,
};

} // namespace Tarnivex::Server
