/*
 * Checks the parts of sign-in that need neither a page nor a server: how answers become messages
 * and outcomes, how typed input is normalised, and when a directory challenge can be used. Answers
 * are built with the AuthResult factories, the failures mostly through the Fail helper, then
 * passed to the functions under test and compared with exact English texts. The tests share no
 * state and can run in any order.
 */
#include "server/auth/AuthResult.h"
#include "server/auth/DirectoryPasswords.h"
#include "views/signin/LoginInput.h"
#include "views/signin/LoginMessages.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Server;
using namespace Tarnivex::Core;
using namespace Tarnivex::Contracts;

namespace {

// Ticks in one second. The text form checked below confirms the scale: 600 * Second prints as
// 00:10:00.
constexpr std::int64_t Second = 10'000'000;

// Builds a failed answer from plain values. A missing code becomes a null string and a missing
// delay stays empty; 61 seconds become 610,000,000 ticks.
AuthResult Fail(std::optional<int> status, const char* code = nullptr,
                std::optional<std::int64_t> retrySeconds = {})
{
    return AuthResult::Failure(status, code ? QString::fromLatin1(code) : QString(),
                               retrySeconds ? std::optional<Ticks>(Ticks(*retrySeconds * Second))
                                            : std::nullopt);
}

// Each row gives an answer, whether it came from a directory sign-in, and the expected outcome and
// text. A null text demands that there be no message at all, which is different from an empty one.
TEST(LoginMessages, CodesAndStatusesGiveTheirTextAndOutcome)
{
    struct Case {
        AuthResult result;
        bool directory;
        LoginOutcome outcome;
        const char* text; // null: no message
    };
    // The rows pin the edges. Codes are case-sensitive, so LOCKED_OUT falls back to the text for
    // status 401. Waiting times round up: 61 seconds read as 2 minutes, 60 as a minute, and no
    // delay at all also as a minute. An e-mail challenge without a link token means the mail was
    // not sent, a key challenge without its data falls back to the authenticator code, and a setup
    // answer without a token points to the portal.
    const Case cases[] = {
        {Fail(401, "invalid_credentials"), false, LoginOutcome::Failed,
         "Incorrect email address or password."},
        {Fail(401, "invalid_credentials"), true, LoginOutcome::Failed,
         "Incorrect Windows username or password."},
        {Fail(401, "LOCKED_OUT"), false, LoginOutcome::Failed, "Incorrect email address or password."},
        {Fail(302), false, LoginOutcome::Failed, "Unexpected response from the server (HTTP 302)."},
        {Fail(std::nullopt), false, LoginOutcome::Failed,
         "The server cannot be reached. Check your internet connection, then try again."},
        {Fail(502), false, LoginOutcome::Failed,
         "The server is temporarily unavailable. Try again in a moment."},
        {Fail(409, "email_link_pending"), false, LoginOutcome::EmailLinkPending, nullptr},
        {Fail(401, "invalid_two_factor_code"), false, LoginOutcome::InvalidTwoFactorCode,
         "Incorrect code. Check the time on your phone."},
        {Fail(429, "rate_limited", 61), false, LoginOutcome::Failed,
         "Too many attempts. Try again in 2 minutes."},
        {Fail(429, "rate_limited", 60), false, LoginOutcome::Failed,
         "Too many attempts. Try again in a minute."},
        {Fail(429), false, LoginOutcome::Failed, "Too many attempts. Try again in a minute."},
        {AuthResult::TwoFactorChallenge(401, u"email"_qs, u"mail_abc"_qs, {}, {}, {}, {}), false,
         LoginOutcome::EmailLinkSent, nullptr},
        {AuthResult::TwoFactorChallenge(401, u"email"_qs, {}, {}, {}, {}, {}), false,
         LoginOutcome::EmailLinkUnavailable,
         "The sign-in code could not be sent by email. Use a recovery code, or ask your administrator to "
         "reset your "
         "two-factor authentication."},
        {AuthResult::TwoFactorChallenge(401, u"security-key"_qs, {}, {}, {}, {}, {}), false,
         LoginOutcome::TwoFactorRequired, nullptr},
        {AuthResult::TwoFactorSetup(403, u"setp_x"_qs), false, LoginOutcome::TwoFactorSetupInApp, nullptr},
        {AuthResult::TwoFactorSetup(403, {}), false, LoginOutcome::TwoFactorSetupRequired,
         "Two-factor authentication is required. Sign in to the portal once to set it up (authenticator app "
         "or "
         "email), then come back here."},
    };
    for (const Case& c : cases) {
        const auto [message, outcome] = LoginMessages::Describe(c.result, c.directory);
        EXPECT_EQ(outcome, c.outcome) << c.result.ToString().toStdString();
        // In the second branch the message is dereferenced only when the expectation fails, which
        // is exactly when it has a value.
        if (c.text)
            EXPECT_EQ(message.value_or(u"<none>"_qs).toStdString(), c.text);
        else
            EXPECT_FALSE(message) << message->toStdString();
    }
}

// A sign-in whose answer never came (AuthClient's time limit) reads as a server out of reach.
TEST(LoginMessages, NoResponseIsAServerOutOfReach)
{
    // Must read the same as a failure without a status, which the table above covers.
    EXPECT_EQ(LoginMessages::DescribeStatus(AuthResult::NoResponse()),
              u"The server cannot be reached. Check your internet connection, then try again."_qs);
}

TEST(AuthResult, FactoriesAndMaskedTextForm)
{
    // No list of methods is passed, so the challenge's own method becomes the only one available.
    // The link token is filled in to check that the text form hides it.
    const auto challenge = AuthResult::TwoFactorChallenge(
        401, u"authenticator"_qs, u"mail_secret"_qs, Ticks(600 * Second), std::nullopt, {}, std::nullopt);
    EXPECT_EQ(challenge.AvailableTwoFactorMethods(), QStringList{u"authenticator"_qs});
    EXPECT_TRUE(challenge.CanUseTwoFactorMethod(u"authenticator"_qs));
    // Method names are compared case-sensitively.
    EXPECT_FALSE(challenge.CanUseTwoFactorMethod(u"Authenticator"_qs));
    // With neither a list nor a method there is nothing to fall back on, and the list is empty.
    EXPECT_TRUE(
        AuthResult::TwoFactorChallenge(401, {}, {}, {}, {}, {}, {}).AvailableTwoFactorMethods().isEmpty());
    const QString text = challenge.ToString();
    // The text form may end up in logs or test output, so the token must appear only as asterisks.
    EXPECT_FALSE(text.contains(u"mail_secret"_qs));
    EXPECT_TRUE(text.contains(u"EmailLinkToken = ***, EmailLinkExpiresIn = 00:10:00"_qs))
        << text.toStdString();
    EXPECT_TRUE(text.contains(u"AvailableTwoFactorMethods = [authenticator]"_qs));
    // "invalid_grant" counts only with status 401. An outdated client is recognised by its code,
    // or by status 426 without any code.
    EXPECT_TRUE(Fail(401, "invalid_grant").IsInvalidGrant());
    EXPECT_FALSE(Fail(400, "invalid_grant").IsInvalidGrant());
    EXPECT_TRUE(Fail(400, "client_outdated").IsClientOutdated());
    EXPECT_TRUE(Fail(426).IsClientOutdated());
}

TEST(LoginInput, NormalisesWhatIsTyped)
{
    // Spaces and hyphens are dropped, then exactly six digits must remain.
    EXPECT_EQ(LoginInput::TryNormalizeTwoFactorCode(u" 123-456 "_qs), u"123456"_qs);
    // The last sample has six Arabic-Indic digits: they are digits in Unicode, but only 0 to 9 are
    // accepted.
    for (const QString& bad : {u"12345"_qs, u"1234567"_qs, u"12a456"_qs, u"١٢٣٤٥٦"_qs})
        EXPECT_FALSE(LoginInput::TryNormalizeTwoFactorCode(bad)) << bad.toStdString();
    // Unlike the six-digit code, a recovery code keeps its hyphen and loses only the space. 33
    // characters are too many.
    EXPECT_EQ(LoginInput::TryNormalizeRecoveryCode(u"ab-cd ef"_qs), u"ab-cdef"_qs);
    EXPECT_FALSE(LoginInput::TryNormalizeRecoveryCode(QString(33, u'x')));
    EXPECT_EQ(LoginInput::TryNormalizeEmail(u"  a@b.c "_qs), u"a@b.c"_qs);
    EXPECT_FALSE(LoginInput::TryNormalizeEmail(u"   "_qs));
    // A password is not trimmed, so a single space is valid; 257 characters are too long.
    EXPECT_TRUE(LoginInput::IsAcceptablePassword(u" "_qs));
    EXPECT_FALSE(LoginInput::IsAcceptablePassword(QString(257, u'x')));
}

TEST(DirectoryPasswords, ChallengeChecksAndWindowsLogins)
{
    // The nonce must decode to 32 bytes; the second one is valid Base64 but a byte short.
    const QString nonce32 = QString::fromLatin1(QByteArray(32, 'n').toBase64());
    const QString nonce31 = QString::fromLatin1(QByteArray(31, 'n').toBase64());
    const auto issued = DateTimeOffset::FromUnixMilliseconds(1'700'000'000'000);
    auto method = [&](QString nonce, List<std::optional<DirectoryConnectorKey>> keys) {
        return SignInMethodResponse(u"directory"_qs, u"challenge-1"_qs, nonce, issued, keys);
    };
    const auto empty = MakeList<std::optional<DirectoryConnectorKey>>({});
    // An empty connector list is well formed and seals to an empty result, whereas a null list
    // makes the method unusable.
    EXPECT_TRUE(DirectoryPasswords::IsUsable(method(nonce32, empty)));
    EXPECT_TRUE(DirectoryPasswords::Seal(method(nonce32, empty), u"pw"_qs).isEmpty());
    EXPECT_FALSE(DirectoryPasswords::IsUsable(method(nonce31, empty)));
    EXPECT_FALSE(DirectoryPasswords::IsUsable(method(nonce32, nullptr)));
    // One connector key that is not Base64 is enough to make the whole method unusable.
    EXPECT_FALSE(DirectoryPasswords::IsUsable(method(
        nonce32, MakeList<std::optional<DirectoryConnectorKey>>({DirectoryConnectorKey({}, u"%%"_qs, {})}))));
    // Callers must check IsUsable first: sealing for an unusable method throws instead of
    // returning an empty result.
    EXPECT_THROW(DirectoryPasswords::Seal(method(nonce31, empty), u"pw"_qs), std::invalid_argument);

    // A backslash or a missing @ marks a Windows login. With both a backslash and an @, the
    // backslash decides.
    EXPECT_TRUE(DirectoryPasswords::IsWindowsLogin(u"ACME\\marc"_qs));
    EXPECT_TRUE(DirectoryPasswords::IsWindowsLogin(u"marc"_qs));
    EXPECT_FALSE(DirectoryPasswords::IsWindowsLogin(u"marc@acme.fr"_qs));
    EXPECT_TRUE(DirectoryPasswords::IsWindowsLogin(u"ACME\\marc@acme.fr"_qs));
    // "abc" has three characters, and Base64 comes in groups of four. "YWJj" decodes to the three
    // bytes of "abc", so it passes for an expected length of 3 and fails for 4.
    EXPECT_FALSE(DirectoryPasswords::IsBase64(u"abc"_qs));
    EXPECT_TRUE(DirectoryPasswords::IsBase64(u"YWJj"_qs, 3));
    EXPECT_FALSE(DirectoryPasswords::IsBase64(u"YWJj"_qs, 4));
}

} // namespace
