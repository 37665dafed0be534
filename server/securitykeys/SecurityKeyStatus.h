#pragma once

#include <QString>

namespace Tarnivex::Server {

// The result of a security-key ceremony.
enum class SecurityKeyStatus {
    Succeeded = 0,
    Cancelled = 1,
    NotRecognized = 2,
    NoDevice = 3,
    PinRequired = 4,
    PinInvalid = 5,
    PinBlocked = 6,
    PinNotSet = 7,
    PinTooLong = 8,
    UvInvalid = 9,
    UvBlocked = 10,
    ForeignRequest = 11,
    Failed = 12,
};

// The member name ("Succeeded", "PinTooLong" ...).
QString ToString(SecurityKeyStatus status);

// The message the sign-in page shows for a status (AuthTexts); Succeeded and Failed share the
// "did not respond" text.
QString DescribeSecurityKeyStatus(SecurityKeyStatus status);

} // namespace Tarnivex::Server
