/*
 * Gives a status two kinds of text: its fixed member name, which SecurityKeyResult::ToString
 * prints, and a message for the user taken from AuthTexts. Both switches list every status and
 * have no default branch, so a compiler that warns about unhandled enumerators can point out a
 * status added to the enum but not here.
 */
#include "server/securitykeys/SecurityKeyStatus.h"

#include "localization/AuthTexts.h"

namespace Tarnivex::Server {

using Localization::AuthTexts;

// The names are literals and do not pass through AuthTexts, so they stay the same whatever the
// message texts say.
QString ToString(SecurityKeyStatus status)
{
    switch (status) {
    case SecurityKeyStatus::Succeeded:
        return QStringLiteral("Succeeded");
    case SecurityKeyStatus::Cancelled:
        return QStringLiteral("Cancelled");
    case SecurityKeyStatus::NotRecognized:
        return QStringLiteral("NotRecognized");
    case SecurityKeyStatus::NoDevice:
        return QStringLiteral("NoDevice");
    case SecurityKeyStatus::PinRequired:
        return QStringLiteral("PinRequired");
    case SecurityKeyStatus::PinInvalid:
        return QStringLiteral("PinInvalid");
    case SecurityKeyStatus::PinBlocked:
        return QStringLiteral("PinBlocked");
    case SecurityKeyStatus::PinNotSet:
        return QStringLiteral("PinNotSet");
    case SecurityKeyStatus::PinTooLong:
        return QStringLiteral("PinTooLong");
    case SecurityKeyStatus::UvInvalid:
        return QStringLiteral("UvInvalid");
    case SecurityKeyStatus::UvBlocked:
        return QStringLiteral("UvBlocked");
    case SecurityKeyStatus::ForeignRequest:
        return QStringLiteral("ForeignRequest");
    case SecurityKeyStatus::Failed:
        return QStringLiteral("Failed");
    }
    // Reached only by a number outside the enum, such as a cast from 42, which comes out as "42".
    return QString::number(static_cast<int>(status));
}

QString DescribeSecurityKeyStatus(SecurityKeyStatus status)
{
    switch (status) {
    case SecurityKeyStatus::Cancelled:
        return AuthTexts::SecurityKeyCancelled();
    case SecurityKeyStatus::NotRecognized:
        return AuthTexts::SecurityKeyNotRecognized();
    case SecurityKeyStatus::NoDevice:
        return AuthTexts::SecurityKeyNoDevice();
    case SecurityKeyStatus::PinRequired:
        return AuthTexts::SecurityKeyPinRequired();
    case SecurityKeyStatus::PinInvalid:
        return AuthTexts::SecurityKeyPinInvalid();
    case SecurityKeyStatus::PinBlocked:
        return AuthTexts::SecurityKeyPinBlocked();
    case SecurityKeyStatus::PinNotSet:
        return AuthTexts::SecurityKeyPinNotSet();
    case SecurityKeyStatus::PinTooLong:
        return AuthTexts::SecurityKeyPinTooLong();
    case SecurityKeyStatus::UvInvalid:
        return AuthTexts::SecurityKeyUvInvalid();
    case SecurityKeyStatus::UvBlocked:
        return AuthTexts::SecurityKeyUvBlocked();
    case SecurityKeyStatus::ForeignRequest:
        return AuthTexts::SecurityKeyForeignRequest();
    // Listed explicitly to keep the switch complete; both leave it for the shared text below. A
    // number outside the enum ends there too, so the function returns a text for whatever value it
    // gets.
    case SecurityKeyStatus::Succeeded:
    case SecurityKeyStatus::Failed:
        break;
    }
    return AuthTexts::SecurityKeyFailed();
}

} // namespace Tarnivex::Server
