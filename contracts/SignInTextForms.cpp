// The text forms that keep secrets out of logs: set secrets print "***", absent ones "null".

#include "contracts/SignInContracts.h"
#include "contracts/StoreFiles.h"

namespace Tarnivex::Contracts {
namespace {

// Capitalised, unlike the lower-case true and false of the JSON writer: this text is for reading,
// not for parsing.
QString Flag(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Takes only whether the secret is set, never the secret, so neither its characters nor its length
// can reach the result.
QString Mask(bool set)
{
    return set ? QStringLiteral("***") : QStringLiteral("null");
}

// An absent value gives an empty string, not "null", so the text shows nothing after the equals
// sign. A present value is printed by its own ToString, and what gets masked inside it is decided
// there.
template <class T> QString TextOrNothing(const std::optional<T>& value)
{
    return value ? value->ToString() : QString();
}

// The shared tail of both login texts. It starts with a comma and writes the closing brace, so it
// must come last and follow at least one member. The strings are tested with isNull, not isEmpty:
// an empty but non-null code counts as set and prints "***", while a null one prints "null".
QString SecondFactorMasks(const QString& twoFactorCode, const QString& recoveryCode,
                          const std::optional<SecurityKeyAssertion>& securityKey)
{
    return QStringLiteral(", TwoFactorCode = ") + Mask(!twoFactorCode.isNull()) +
           QStringLiteral(", RecoveryCode = ") + Mask(!recoveryCode.isNull()) +
           QStringLiteral(", SecurityKey = ") + Mask(securityKey.has_value()) + QStringLiteral(" }");
}

} // namespace

// Constant text that reads no field, so a member added later stays out of the logs until someone
// adds it here.
QString SealedDirectoryPassword::ToString() const
{
    return QStringLiteral("SealedDirectoryPassword { *** }");
}

QString SecurityKeyAssertion::ToString() const
{
    return QStringLiteral("SecurityKeyAssertion { CeremonyId = ***, Credential = *** }");
}

// Email, device name and method are printed as they are; a null string among them shows as
// nothing. Only the three second-factor values go through the masks.
QString LoginRequest::ToString() const
{
    return QStringLiteral("LoginRequest { Email = ") + Email_ + QStringLiteral(", DeviceName = ") +
           DeviceName_ + QStringLiteral(", RememberMe = ") + Flag(RememberMe_) +
           QStringLiteral(", TwoFactorMethod = ") + TwoFactorMethod_ +
           QStringLiteral(", SupportsEmailCode = ") + Flag(SupportsEmailCode_) +
           QStringLiteral(", SupportsSecurityKey = ") + Flag(SupportsSecurityKey_) +
           SecondFactorMasks(TwoFactorCode_, RecoveryCode_, SecurityKey_);
}

QString DirectoryLoginRequest::ToString() const
{
    // Only the number of envelopes is printed, never their content. A null list leaves the place
    // empty and an empty list prints 0, so the two can be told apart in a log.
    return QStringLiteral("DirectoryLoginRequest { ChallengeId = ") + ChallengeId_ +
           QStringLiteral(", Envelopes = ") + (Envelopes_ ? QString::number(Envelopes_->size()) : QString()) +
           QStringLiteral(", DeviceName = ") + DeviceName_ + QStringLiteral(", RememberMe = ") +
           Flag(RememberMe_) + QStringLiteral(", SupportsSecurityKey = ") + Flag(SupportsSecurityKey_) +
           SecondFactorMasks(TwoFactorCode_, RecoveryCode_, SecurityKey_);
}

// The mask is part of the literal, so the text reads the same whether or not a token is set.
QString RefreshRequest::ToString() const
{
    return QStringLiteral("RefreshRequest { RefreshToken = *** }");
}

QString LogoutRequest::ToString() const
{
    return QStringLiteral("LogoutRequest { RefreshToken = *** }");
}

QString EmailLinkRequest::ToString() const
{
    return QStringLiteral("EmailLinkRequest { Token = *** }");
}

QString EmailCodeRequest::ToString() const
{
    return QStringLiteral("EmailCodeRequest { Token = ***, Code = *** }");
}

// Both tokens are fixed masks, while the lifetime, the session's end and the user stay readable.
// The user is optional and goes through TextOrNothing.
QString TokenResponse::ToString() const
{
    return QStringLiteral("TokenResponse { AccessToken = ***, AccessTokenExpiresIn = ") +
           QString::number(AccessTokenExpiresIn_) +
           QStringLiteral(", RefreshToken = ***, SessionExpiresAt = ") + SessionExpiresAt_.ToString() +
           QStringLiteral(", User = ") + TextOrNothing(User_) + QStringLiteral(" }");
}

QString TwoFactorSetupRequest::ToString() const
{
    return QStringLiteral("TwoFactorSetupRequest { SetupToken = *** }");
}

// Masks the whole content and names no member, so the text does not even show which parts the
// response carries.
QString TwoFactorSetupResponse::ToString() const
{
    return QStringLiteral("TwoFactorSetupResponse { *** }");
}

QString TwoFactorSetupConfirmRequest::ToString() const
{
    return QStringLiteral("TwoFactorSetupConfirmRequest { SetupToken = ***, Code = ***, DeviceName = ") +
           DeviceName_ + QStringLiteral(", RememberMe = ") + Flag(RememberMe_) + QStringLiteral(" }");
}

// The nested tokens print through their own ToString, so their masking is not repeated here. The
// recovery codes are a fixed mask that does not reveal how many there are.
QString TwoFactorSetupConfirmResponse::ToString() const
{
    return QStringLiteral("TwoFactorSetupConfirmResponse { Tokens = ") + TextOrNothing(Tokens_) +
           QStringLiteral(", RecoveryCodes = *** }");
}

// Version, origin and email stay readable, enough to tell which session a file belongs to; the
// refresh token is masked without being read.
QString SessionFile::ToString() const
{
    return QStringLiteral("SessionFile { Version = ") + QString::number(Version_) +
           QStringLiteral(", Origin = ") + Origin_ + QStringLiteral(", RefreshToken = ***, Email = ") +
           Email_ + QStringLiteral(" }");
}

} // namespace Tarnivex::Contracts
