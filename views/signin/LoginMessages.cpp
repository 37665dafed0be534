/*
 * Maps a sign-in result to a message and the page's next step. Describe tries the most specific
 * evidence first: tokens, then the error codes that need other parts of the result, then the table
 * of fixed codes, and last the HTTP status. An outcome without a message means that the step
 * speaks for itself. Every message comes from the localised texts, and an unknown code ends as
 * Failed with a message chosen by its status.
 */
#include "views/signin/LoginMessages.h"

#include "localization/AuthTexts.h"

#include <QHash>

#include <functional>
#include <limits>

namespace Tarnivex::Server {

using Localization::AuthTexts;

namespace {

using Described = std::pair<std::optional<QString>, LoginOutcome>;

// For errors that give the page no special step, only a message to show.
Described Fail(QString message)
{
    return {std::move(message), LoginOutcome::Failed};
}

// Chooses the step by the method the server named, and falls back to the authenticator step for
// anything it cannot serve.
Described DescribeTwoFactor(const AuthResult& result)
{
    if (result.TwoFactorMethod() == u"email") {
        // A link token shows that there is a link to wait for. Without one the mail step cannot
        // run, and the error only decides which explanation is shown.
        if (!result.EmailLinkToken().isNull())
            return {std::nullopt, LoginOutcome::EmailLinkSent};
        if (result.EmailLinkError() == u"email_sign_in_suspended")
            return {AuthTexts::EmailSignInSuspended(), LoginOutcome::EmailLinkUnavailable};
        return {AuthTexts::EmailLinkUnavailable(), LoginOutcome::EmailLinkUnavailable};
    }
    // The method name alone is not enough: without the key data the result falls through to
    // TwoFactorRequired.
    if (result.TwoFactorMethod() == u"security-key" && result.SecurityKey())
        return {std::nullopt, LoginOutcome::SecurityKeyRequired};
    return {std::nullopt, LoginOutcome::TwoFactorRequired};
}

// Codes whose message and outcome do not depend on the rest of the result.
const QHash<QString, std::function<Described()>>& FixedCodes()
{
    // Built once, on first use. The entries are functions rather than finished texts, so each
    // message is fetched when it is needed and not frozen in the language of the first call.
    static const QHash<QString, std::function<Described()>> table{
        {u"locked_out"_qs, [] { return Fail(AuthTexts::LockedOut()); }},
        {u"not_allowed"_qs, [] { return Fail(AuthTexts::NotAllowed()); }},
        {u"client_outdated"_qs, [] { return Fail(AuthTexts::ClientOutdated()); }},
        {u"sign_in_expired"_qs, [] { return Fail(AuthTexts::SignInExpired()); }},
        {u"email_link_denied"_qs,
         [] {
             return Described{AuthTexts::EmailLinkDenied(), LoginOutcome::EmailLinkDenied};
         }},
        {u"password_required"_qs, [] { return Fail(AuthTexts::SecurityKeyPasswordRequired()); }},
        {u"validation_failed"_qs, [] { return Fail(AuthTexts::ValidationFailed()); }},
        {u"email_link_expired"_qs,
         [] {
             return Described{AuthTexts::EmailLinkExpired(), LoginOutcome::EmailLinkExpired};
         }},
        {u"invalid_email_code"_qs,
         [] {
             return Described{AuthTexts::InvalidEmailCode(), LoginOutcome::InvalidEmailCode};
         }},
        {u"email_link_pending"_qs,
         [] {
             // Still waiting is not an error, so there is no message.
             return Described{std::nullopt, LoginOutcome::EmailLinkPending};
         }},
        {u"invalid_setup_token"_qs, [] { return Fail(AuthTexts::InvalidSetupToken()); }},
        {u"directory_clock_skew"_qs, [] { return Fail(AuthTexts::DirectoryClockSkew()); }},
        {u"invalid_security_key"_qs,
         [] {
             return Described{AuthTexts::InvalidSecurityKey(), LoginOutcome::InvalidSecurityKey};
         }},
        {u"directory_unavailable"_qs, [] { return Fail(AuthTexts::DirectoryUnavailable()); }},
        {u"invalid_two_factor_code"_qs,
         [] {
             return Described{AuthTexts::InvalidTwoFactorCode(), LoginOutcome::InvalidTwoFactorCode};
         }},
        {u"directory_account_locked"_qs, [] { return Fail(AuthTexts::DirectoryAccountLocked()); }},
        {u"directory_attempts_limited"_qs, [] { return Fail(AuthTexts::DirectoryAttemptsLimited()); }},
        {u"directory_password_expired"_qs, [] { return Fail(AuthTexts::DirectoryPasswordExpired()); }},
        {u"directory_sign_in_required"_qs, [] { return Fail(AuthTexts::DirectorySignInRequired()); }},
        {u"directory_account_restricted"_qs, [] { return Fail(AuthTexts::DirectoryAccountRestricted()); }},
    };
    return table;
}

} // namespace

std::pair<std::optional<QString>, LoginOutcome> LoginMessages::Describe(const AuthResult& result,
                                                                        bool directory)
{
    // Tokens settle the matter, whatever error code the result may also carry.
    if (result.Tokens())
        return {std::nullopt, LoginOutcome::SignedIn};
    const QString& code = result.ErrorCode();
    if (code == u"rate_limited")
        return Fail(RateLimited(result.RetryAfter()));
    // `directory` only changes the wording here; the outcome is Failed either way.
    if (code == u"invalid_credentials")
        return Fail(directory ? AuthTexts::DirectoryInvalidCredentials() : AuthTexts::InvalidCredentials());
    if (code == u"two_factor_required")
        return DescribeTwoFactor(result);
    if (code == u"two_factor_setup_required") {
        // With a setup token the enrolment can run on the page itself; without one the user gets a
        // message instead.
        if (!result.TwoFactorSetupToken().isNull())
            return {std::nullopt, LoginOutcome::TwoFactorSetupInApp};
        return {AuthTexts::TwoFactorSetupRequired(), LoginOutcome::TwoFactorSetupRequired};
    }
    // A null code means that the server named no error. It skips the table and is described by its
    // status, as is a code the table does not hold.
    if (const auto it = FixedCodes().constFind(code); !code.isNull() && it != FixedCodes().constEnd())
        return (*it)();
    return Fail(DescribeStatus(result));
}

QString LoginMessages::DescribeStatus(const AuthResult& result)
{
    // No status means that no HTTP answer was received.
    if (!result.StatusCode())
        return AuthTexts::ServerUnreachable();
    const int status = *result.StatusCode();
    // Tested before the switch so that the whole range, 500 and 503 alike, shares one message.
    if (status >= 500)
        return AuthTexts::ServerUnavailable();
    switch (status) {
    case 400:
        return AuthTexts::ValidationFailed();
    case 401:
        return AuthTexts::InvalidCredentials();
    case 423:
        return AuthTexts::LockedOut();
    case 426:
        return AuthTexts::ClientOutdated();
    case 429:
        // Reached when a 429 came without the "rate_limited" code; the waiting time is still used.
        return RateLimited(result.RetryAfter());
    default:
        // Also takes a success status that brought no tokens, such as 200, and shows the number.
        return AuthTexts::UnexpectedResponse(status);
    }
}

QString LoginMessages::RateLimited(std::optional<Core::Ticks> retryAfter)
{
    if (retryAfter && retryAfter->count() > 0) {
        constexpr std::int64_t TicksPerMinute = 600'000'000;
        // Rounds up, so that the user is not told to return too early: 61 seconds are 610,000,000
        // ticks and give 2 minutes.
        const std::int64_t minutes = (retryAfter->count() + TicksPerMinute - 1) / TicksPerMinute;
        // Capped before the cast, because a very long wait would not fit an int.
        const int count = minutes > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                    : static_cast<int>(minutes);
        // A wait of up to 60 seconds rounds to 1 and uses the general text, as does a missing or
        // non-positive wait.
        if (count > 1)
            return AuthTexts::RateLimitedMinutes(count);
    }
    return AuthTexts::RateLimited();
}

QString LoginMessages::ServerUnavailable()
{
    return AuthTexts::ServerUnavailable();
}

} // namespace Tarnivex::Server
