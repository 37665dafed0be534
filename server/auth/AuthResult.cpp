/*
 * Builds the single result type that the sign-in calls return. Each factory fills only the fields
 * of its own outcome and leaves the rest at their defaults, so callers tell outcomes apart by the
 * tokens, the status and the error code. The predicates are computed from those stored fields.
 */
#include "server/auth/AuthResult.h"

namespace Tarnivex::Server {

AuthResult AuthResult::Success(Contracts::TokenResponse tokens)
{
    AuthResult r;
    r.tokens_ = std::move(tokens);
    r.statusCode_ = 200;
    return r;
}

AuthResult AuthResult::Failure(std::optional<int> statusCode, QString errorCode,
                               std::optional<Core::Ticks> retryAfter)
{
    AuthResult r;
    r.statusCode_ = statusCode;
    r.errorCode_ = std::move(errorCode);
    r.retryAfter_ = retryAfter;
    return r;
}

// The absent status is what marks this case; ApiResponses::IsTransient treats such a status as
// worth a retry.
AuthResult AuthResult::NoResponse()
{
    return Failure(std::nullopt, QString(), std::nullopt);
}

AuthResult AuthResult::TwoFactorChallenge(std::optional<int> statusCode, QString method,
                                          QString emailLinkToken,
                                          std::optional<Core::Ticks> emailLinkExpiresIn,
                                          std::optional<QStringList> methods, QString emailLinkError,
                                          std::optional<Contracts::SecurityKeyChallenge> securityKey)
{
    AuthResult r;
    r.statusCode_ = statusCode;
    r.errorCode_ = u"two_factor_required"_qs;
    r.twoFactorMethod_ = std::move(method);
    // A list that was sent wins, even when it is empty. Only without one does the single method
    // stand in: "email" and no list give ["email"], and a null method leaves the list empty.
    if (methods)
        r.availableTwoFactorMethods_ = std::move(*methods);
    else if (!r.twoFactorMethod_.isNull())
        r.availableTwoFactorMethods_ = {r.twoFactorMethod_};
    r.emailLinkToken_ = std::move(emailLinkToken);
    r.emailLinkExpiresIn_ = emailLinkExpiresIn;
    r.emailLinkError_ = std::move(emailLinkError);
    r.securityKey_ = std::move(securityKey);
    return r;
}

AuthResult AuthResult::TwoFactorSetup(std::optional<int> statusCode, QString setupToken)
{
    AuthResult r;
    r.statusCode_ = statusCode;
    r.errorCode_ = u"two_factor_setup_required"_qs;
    r.twoFactorSetupToken_ = std::move(setupToken);
    return r;
}

// Both parts must match, so a 401 with another code, or this code under another status, is not
// enough.
bool AuthResult::IsInvalidGrant() const
{
    return statusCode_ == 401 && errorCode_ == u"invalid_grant";
}

// Either sign suffices here, so a 426 without a readable body is still recognised.
bool AuthResult::IsClientOutdated() const
{
    return statusCode_ == 426 || errorCode_ == u"client_outdated";
}

bool AuthResult::CanUseTwoFactorMethod(const QString& method) const
{
    return availableTwoFactorMethods_.contains(method, Qt::CaseSensitive);
}

// The e-mail-link token, the set-up token and the security key challenge show only whether they
// are set, which keeps their values out of the text. How the sign-in tokens appear is left to
// TokenResponse::ToString(), and error codes and method names are printed as they are.
QString AuthResult::ToString() const
{
    auto text = [](const QString& value) { return value.isNull() ? QString() : value; };
    // Callers pass isNull() results, so a string that is empty but not null still prints as "***".
    auto mask = [](bool set) { return set ? u"***"_qs : u"null"_qs; };
    auto span = [](const std::optional<Core::Ticks>& value) {
        return value ? Core::FormatSpan(*value) : QString();
    };
    return u"AuthResult { Tokens = "_qs + (tokens_ ? tokens_->ToString() : QString()) +
           u", StatusCode = "_qs + (statusCode_ ? QString::number(*statusCode_) : QString()) +
           u", ErrorCode = "_qs + text(errorCode_) + u", RetryAfter = "_qs + span(retryAfter_) +
           u", TwoFactorMethod = "_qs + text(twoFactorMethod_) + u", AvailableTwoFactorMethods = ["_qs +
           availableTwoFactorMethods_.join(u", "_qs) + u"], EmailLinkToken = "_qs +
           mask(!emailLinkToken_.isNull()) + u", EmailLinkExpiresIn = "_qs + span(emailLinkExpiresIn_) +
           u", EmailLinkError = "_qs + text(emailLinkError_) + u", SecurityKey = "_qs +
           mask(securityKey_.has_value()) + u", TwoFactorSetupToken = "_qs +
           mask(!twoFactorSetupToken_.isNull()) + u" }"_qs;
}

} // namespace Tarnivex::Server
