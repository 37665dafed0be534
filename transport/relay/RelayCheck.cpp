/*
 * Turns relay check results and relay servers into readable one-line text, with absent optional
 * values shown as empty. Both ToString methods build on the small helpers above them.
 */
#include "RelayCheck.h"

namespace Tarnivex::Transport {
namespace {

QString Optional(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// Spelled with a capital, unlike Qt's own "true" and "false".
QString Bool(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

QString OutcomeName(RelayCheckOutcome outcome)
{
    switch (outcome) {
    case RelayCheckOutcome::Reachable:
        return QStringLiteral("Reachable");
    case RelayCheckOutcome::NoResponse:
        return QStringLiteral("NoResponse");
    case RelayCheckOutcome::Unreachable:
        return QStringLiteral("Unreachable");
    case RelayCheckOutcome::UnexpectedResponse:
        return QStringLiteral("UnexpectedResponse");
    case RelayCheckOutcome::CredentialsRefused:
        return QStringLiteral("CredentialsRefused");
    case RelayCheckOutcome::AllocationForbidden:
        return QStringLiteral("AllocationForbidden");
    case RelayCheckOutcome::StaleNonce:
        return QStringLiteral("StaleNonce");
    case RelayCheckOutcome::QuotaReached:
        return QStringLiteral("QuotaReached");
    case RelayCheckOutcome::NoFreePort:
        return QStringLiteral("NoFreePort");
    case RelayCheckOutcome::AllocationNoResponse:
        return QStringLiteral("AllocationNoResponse");
    case RelayCheckOutcome::AllocationRefused:
        return QStringLiteral("AllocationRefused");
    }
    // Reached only by a value outside the enumeration, for example 42 cast to it, which prints as
    // "42".
    return QString::number(static_cast<int>(outcome));
}

QString RelayCheck::ToString() const
{
    // One arg call fills all places in a single pass, so a "%1" occurring inside Message or Host
    // stays as it is. Chained calls would replace it with a later value.
    return QStringLiteral("RelayCheck { Kind = %1, Host = %2, Succeeded = %3, Message = %4, Elapsed = %5, "
                          "Address = %6, Outcome = %7, Detail = %8 }")
        .arg(Kind, Host, Bool(Succeeded), Message, Core::FormatSpan(Elapsed), Optional(Address),
             OutcomeName(Outcome), Optional(Detail));
}

QString RelayServer::ToString() const
{
    // The port becomes a string first because this form of arg takes only strings.
    return QStringLiteral("Server { IsTurn = %1, Host = %2, Port = %3, Username = %4, Password = ***, "
                          "Display = %5 }")
        .arg(Bool(IsTurn), Host, QString::number(Port), Optional(Username), Display());
}

} // namespace Tarnivex::Transport
