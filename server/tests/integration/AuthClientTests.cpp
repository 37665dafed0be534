/*
 * Drives the sign-in client against a double of the server and checks what each answer turns into:
 * tokens, a second-factor challenge, an error code or no response. The fixture holds the services,
 * so sign-ins within a test share the double's state, and a later step can build on a link, key or
 * token that an earlier one obtained. Some tests let the double answer by its own rules. Others
 * script its next answer or fault for a path first and then make the call that consumes it.
 */
#include "ServerDoubleFixture.h"

#include "core/OperationCanceledException.h"
#include "server/auth/DirectoryPasswords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Tarnivex::Server;
using namespace Tarnivex::Core;
using namespace Kestova::Testing;
using namespace Tarnivex::ServerDouble;
using namespace Tarnivex::Contracts;
using namespace std::chrono_literals;

namespace {

const QString LoginPath = u"/api/app/v1/auth/login"_qs;

class AuthClientTest : public ::testing::Test {
protected:
    // Runs one password sign-in to its end. Code and recovery default to null strings, so a call
    // with the technician alone is the first step of a sign-in, before a second factor is given.
    AuthResult Login(const Technician& who, QString code = {}, QString recovery = {})
    {
        return Kestova::Testing::Await(s.auth->LoginAsync(
            LoginRequest(who.Email, who.Password, code, recovery, s.client.DeviceName(), false, {}, true)));
    }
    QByteArray Json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

    DoubleServices s{3s}; // short enough for the stalls, long enough for a busy machine
};

TEST_F(AuthClientTest, PasswordSignInSendsTheRequestAndReadsTheTokens)
{
    const AuthResult result = Login(s.Tech(0));
    ASSERT_TRUE(result.Tokens());
    EXPECT_EQ(result.StatusCode(), 200);
    EXPECT_EQ(result.Tokens()->User()->Email(), s.Tech(0).Email);
    // The body must be read here, before the wrong-password sign-in below becomes the last
    // request.
    const auto body = QJsonDocument::fromJson(s.server.Requests().last().Body).object();
    EXPECT_EQ(body.value(u"deviceName").toString(), u"poste-test"_qs);
    EXPECT_TRUE(body.value(u"supportsEmailCode").toBool());
    // Only the presence of the member is checked: it is sent even though this sign-in gave no
    // code.
    EXPECT_TRUE(body.contains(u"twoFactorCode"_qs));
    EXPECT_EQ(Login(Technician{.Email = s.Tech(0).Email, .Password = u"faux"_qs}).ErrorCode(),
              u"invalid_credentials"_qs);
}

TEST_F(AuthClientTest, TokensThatAreNotWellFormedCountAsAnUnavailableServer)
{
    // A well-formed user, so that the bodies using it are wrong in one other member only.
    const QJsonObject user{{u"id"_qs, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                           {u"email"_qs, u"a@b.c"_qs}};
    auto tokens = [&](QString access, int life, QJsonValue who) {
        return QJsonObject{{u"accessToken"_qs, access},
                           {u"accessTokenExpiresIn"_qs, life},
                           {u"refreshToken"_qs, u"rt_1"_qs},
                           {u"user"_qs, who}};
    };
    // The first four bodies are valid JSON with one bad member each: an access token of 513
    // characters, one with a space, a lifetime of 0, and a null user. The others are cut-off JSON,
    // a JSON null, an empty body, and an array where an object is needed.
    const QByteArray bodies[] = {
        Json(tokens(QString(513, u'a'), 60, user)),
        Json(tokens(u"a b"_qs, 60, user)),
        Json(tokens(u"at"_qs, 0, user)),
        Json(tokens(u"at"_qs, 60, QJsonValue())),
        "{\"accessToken\":",
        "null",
        "",
        "[1,2]",
    };
    for (const QByteArray& body : bodies) {
        // A scripted answer serves one request, so it is set again for each body.
        s.server.AnswerNext(LoginPath, 200, "application/json", body);
        const AuthResult result = Login(s.Tech(0));
        EXPECT_FALSE(result.Tokens()) << body.toStdString();
        // The double answered 200; the 502 is the client's own verdict on a body it cannot use,
        // and it comes without an error code.
        EXPECT_EQ(result.StatusCode(), 502) << body.toStdString();
        EXPECT_TRUE(result.ErrorCode().isNull());
    }
}

TEST_F(AuthClientTest, TwoFactorChallengesAreReadMemberByMember)
{
    // One challenge body and what must be read from it. An empty lifeSeconds means that no
    // lifetime may be reported, which is different from a lifetime of zero.
    struct Case {
        QJsonObject extra;
        QStringList methods;
        std::optional<std::int64_t> lifeSeconds;
        bool linkToken;
        bool key;
    };
    const QJsonObject completeKey{
        {u"ceremonyId"_qs, u"c1"_qs}, {u"optionsJson"_qs, u"{}"_qs}, {u"origin"_qs, u"o"_qs}};
    // The first case shows the filter on methods: from email, sms, email, authenticator and the
    // number 3, only email and authenticator remain, in their order of arrival and without the
    // repeat. The lifetimes 0, -5, 3.5 and the text "60" all count as absent, and a bad member
    // never spoils the challenge itself.
    const Case cases[] = {
        {{{u"twoFactorMethods"_qs, QJsonArray{u"email"_qs, u"sms"_qs, u"email"_qs, u"authenticator"_qs, 3}}},
         {u"email"_qs, u"authenticator"_qs},
         {},
         false,
         false},
        {{{u"twoFactorMethod"_qs, u"authenticator"_qs}}, {u"authenticator"_qs}, {}, false, false},
        {{}, {}, {}, false, false},
        {{{u"emailLinkExpiresIn"_qs, 600}, {u"emailLinkToken"_qs, u"mail_abcdef"_qs}}, {}, 600, true, false},
        {{{u"emailLinkExpiresIn"_qs, 0}, {u"emailLinkToken"_qs, u"mail"_qs}}, {}, {}, false, false},
        {{{u"emailLinkExpiresIn"_qs, -5}, {u"emailLinkToken"_qs, u"xxxx_abcdef"_qs}}, {}, {}, false, false},
        {{{u"emailLinkExpiresIn"_qs, 3.5}}, {}, {}, false, false},
        {{{u"emailLinkExpiresIn"_qs, u"60"_qs}}, {}, {}, false, false},
        {{{u"securityKey"_qs, completeKey}}, {}, {}, false, true},
        {{{u"securityKey"_qs, QJsonObject{{u"ceremonyId"_qs, u""_qs}}}}, {}, {}, false, false},
    };
    for (const Case& c : cases) {
        QJsonObject body = c.extra;
        // Each case needs this code, even the one with no extra members, because the loop expects
        // it back as the error code whatever else the body holds.
        body.insert(u"code"_qs, u"two_factor_required"_qs);
        s.server.AnswerNext(LoginPath, 401, "application/problem+json", Json(body));
        const AuthResult result = Login(s.Tech(0));
        const auto text = Json(body).toStdString();
        EXPECT_EQ(result.ErrorCode(), u"two_factor_required"_qs) << text;
        EXPECT_EQ(result.StatusCode(), 401);
        EXPECT_EQ(result.AvailableTwoFactorMethods(), c.methods) << text;
        EXPECT_EQ(result.EmailLinkExpiresIn().has_value(), c.lifeSeconds.has_value()) << text;
        // The line above already reports a mismatch; this guard keeps either optional from being
        // read while empty.
        if (c.lifeSeconds && result.EmailLinkExpiresIn()) {
            // The duration counts units of 100 nanoseconds, ten million to the second: 600 seconds
            // must give 6,000,000,000.
            EXPECT_EQ(result.EmailLinkExpiresIn()->count(), *c.lifeSeconds * 10'000'000);
        }
        EXPECT_EQ(!result.EmailLinkToken().isNull(), c.linkToken) << text;
        EXPECT_EQ(result.SecurityKey().has_value(), c.key) << text;
    }
    // A body that is not JSON still gives the challenge, without members.
    s.server.AnswerNext(LoginPath, 401, "application/json", "{\"code\":\"two_factor_required\"");
    // The closing brace is left out, so the body does not parse and its code is not picked up. A
    // null and an empty QString compare equal, so either one satisfies this check.
    EXPECT_EQ(Login(s.Tech(0)).ErrorCode(), QString()) << "an unreadable problem has no code";
}

// The steps run in order on one double and change its technicians as they go: the enrolment
// switches on SetupRequired for the first technician, and the last step gives the second one
// another factor. Moving a step can therefore change what a later sign-in is asked for.
TEST_F(AuthClientTest, SecondFactorsCompleteTheSignInOnTheDouble)
{
    // Authenticator.
    const AuthResult challenge = Login(s.Tech(1));
    EXPECT_EQ(challenge.TwoFactorMethod(), u"authenticator"_qs);
    // A wrong code does not lock the account on the double: the right one is accepted straight
    // after.
    EXPECT_EQ(Login(s.Tech(1), u"000000"_qs).ErrorCode(), u"invalid_two_factor_code"_qs);
    EXPECT_TRUE(Login(s.Tech(1), s.Tech(1).AuthenticatorCode).Tokens());

    // E-mail link: pending, then approved; and the code path.
    const AuthResult link = Login(s.Tech(2));
    ASSERT_FALSE(link.EmailLinkToken().isNull());
    EXPECT_EQ(Kestova::Testing::Await(s.auth->PollEmailLinkAsync(link.EmailLinkToken())).ErrorCode(),
              u"email_link_pending"_qs);
    // Approval happens on the server's side, as if the link had been opened. The same token that
    // was pending a moment ago now yields tokens.
    s.server.ApproveEmailLink(link.EmailLinkToken());
    EXPECT_TRUE(Kestova::Testing::Await(s.auth->PollEmailLinkAsync(link.EmailLinkToken())).Tokens());
    const AuthResult second = Login(s.Tech(2));
    // The code would reach the technician by mail; here it is looked up in the double's state
    // under the link's token.
    const QString code = s.server.State().EmailLinks.value(second.EmailLinkToken()).Code;
    // A wrong code leaves the link usable, since the right code is then accepted for the same
    // token.
    EXPECT_EQ(
        Kestova::Testing::Await(s.auth->SubmitEmailCodeAsync(second.EmailLinkToken(), u"1"_qs)).ErrorCode(),
        u"invalid_email_code"_qs);
    EXPECT_TRUE(
        Kestova::Testing::Await(s.auth->SubmitEmailCodeAsync(second.EmailLinkToken(), code)).Tokens());
    const AuthResult third = Login(s.Tech(2));
    EXPECT_TRUE(Kestova::Testing::Await(s.auth->CancelEmailLinkAsync(third.EmailLinkToken())));
    // Cancelling must remove the link from the server, not just make the client forget it.
    EXPECT_FALSE(s.server.State().EmailLinks.contains(third.EmailLinkToken()));

    // Enrolment inside the console.
    s.Tech(0).SetupRequired = true;
    // The password is right, but the answer carries a setup token, which the next two calls both
    // present.
    const AuthResult setup = Login(s.Tech(0));
    ASSERT_FALSE(setup.TwoFactorSetupToken().isNull()) << setup.ToString().toStdString();
    const TwoFactorSetupResult key =
        Kestova::Testing::Await(s.auth->StartTwoFactorSetupAsync(setup.TwoFactorSetupToken()));
    ASSERT_TRUE(key.Key);
    // The text form may end up in logs, so it must not contain the shared key.
    EXPECT_FALSE(key.ToString().contains(key.Key->SharedKey()));
    const auto [confirmed, codes] =
        Kestova::Testing::Await(s.auth->ConfirmTwoFactorSetupAsync(TwoFactorSetupConfirmRequest(
            setup.TwoFactorSetupToken(), s.Tech(0).AuthenticatorCode, s.client.DeviceName(), false)));
    EXPECT_TRUE(confirmed.Tokens());
    EXPECT_EQ(codes.size(), 2);
    // The first code from the confirmation is passed as the recovery argument, with the two-factor
    // code left null.
    EXPECT_TRUE(Login(s.Tech(0), {}, codes[0]).Tokens()) << "a recovery code replaces the second factor";

    // A security key alone.
    s.Tech(1).TwoFactor = u"security-key"_qs;
    // No technician is named when asking for the challenge. The assertion ties the sign-in to it
    // by returning its ceremony identifier.
    const SecurityKeyChallengeResult options =
        Kestova::Testing::Await(s.auth->GetSecurityKeyChallengeAsync());
    ASSERT_TRUE(options.Challenge);
    EXPECT_TRUE(Kestova::Testing::Await(s.auth->SecurityKeyLoginAsync(SecurityKeyLoginRequest(
                                            SecurityKeyAssertion(options.Challenge->CeremonyId(), u"{}"_qs),
                                            s.client.DeviceName(), false)))
                    .Tokens());
}

TEST_F(AuthClientTest, DirectorySignInSealsForEveryConnector)
{
    s.server.AddDirectoryConnector();
    // The method is asked for by address first, because its challenge identifier and connectors
    // are needed to seal the password and to sign in.
    const SignInMethodResult method = Kestova::Testing::Await(s.auth->GetSignInMethodAsync(s.Tech(3).Email));
    ASSERT_TRUE(method.Method) << (method.Failure ? method.Failure->ToString().toStdString() : "");
    ASSERT_EQ(method.Method->Connectors()->size(), 2u);
    const auto envelopes = DirectoryPasswords::Seal(*method.Method, s.Tech(3).Password);
    // The request's list holds optional envelopes, so the sealed ones are wrapped before the list
    // is built.
    std::vector<std::optional<DirectoryPasswordEnvelope>> list(envelopes.begin(), envelopes.end());
    const AuthResult result = Kestova::Testing::Await(s.auth->DirectoryLoginAsync(DirectoryLoginRequest(
        method.Method->ChallengeId(), MakeList(std::move(list)), {}, {}, s.client.DeviceName(), false)));
    EXPECT_TRUE(result.Tokens()) << result.ToString().toStdString();

    EXPECT_EQ(Kestova::Testing::Await(s.auth->GetSignInMethodAsync(s.Tech(0).Email)).Method->Method(),
              u"password"_qs);
    const QString methodPath = u"/api/app/v1/auth/sign-in-method"_qs;
    // This is valid JSON, but the method it names is not one the client takes here, so the 200
    // becomes a failure with status 502.
    s.server.AnswerNext(methodPath, 200, "application/json", R"({"method":"security-key"})");
    EXPECT_EQ(Kestova::Testing::Await(s.auth->GetSignInMethodAsync(u"x"_qs)).Failure->StatusCode(), 502);
    // Base64 of 31 bytes is 44 characters long, just as it is for 32, so the length of the text
    // does not show that a byte is lacking.
    const QByteArray shortNonce = QByteArray(31, 'n').toBase64();
    s.server.AnswerNext(
        methodPath, 200, "application/json",
        R"({"method":"directory","challengeId":"c","issuedAt":"2026-03-01T10:00:00Z","connectors":[],"nonce":")" +
            shortNonce + "\"}");
    EXPECT_EQ(Kestova::Testing::Await(s.auth->GetSignInMethodAsync(u"x"_qs)).Failure->StatusCode(), 502);
}

TEST_F(AuthClientTest, RefreshRotatesAndLogoutEnds)
{
    const AuthResult first = Login(s.Tech(0));
    const QString refresh = first.Tokens()->RefreshToken();
    const AuthResult rotated = Kestova::Testing::Await(s.auth->RefreshAsync(refresh));
    ASSERT_TRUE(rotated.Tokens());
    // A refresh token works once: after the rotation the old one is an invalid grant, and only the
    // new one can be used for the logout below.
    EXPECT_TRUE(Kestova::Testing::Await(s.auth->RefreshAsync(refresh)).IsInvalidGrant());
    EXPECT_TRUE(Kestova::Testing::Await(s.auth->LogoutAsync(rotated.Tokens()->RefreshToken())));
    EXPECT_TRUE(
        Kestova::Testing::Await(s.auth->RefreshAsync(rotated.Tokens()->RefreshToken())).IsInvalidGrant());
    // A null token or code is a caller's mistake and throws, rather than coming back as a result
    // like a refusal by the server.
    EXPECT_THROW(Kestova::Testing::Await(s.auth->RefreshAsync(QString())), std::invalid_argument);
    EXPECT_THROW(Kestova::Testing::Await(s.auth->SubmitEmailCodeAsync(u"mail_x"_qs, QString())),
                 std::invalid_argument);
}

TEST_F(AuthClientTest, MissingAnswersAreNoResponseButTheCallersStopPropagates)
{
    s.server.MisbehaveNext(LoginPath, Fault::Partial);
    EXPECT_EQ(Login(s.Tech(0)), AuthResult::NoResponse());
    // Nothing stops this call from outside, so it ends at the fixture's time limit and must equal
    // the result of the broken answer above.
    s.server.MisbehaveNext(LoginPath, Fault::Stall);
    const AuthResult timedOut = Login(s.Tech(0));
    EXPECT_EQ(timedOut, AuthResult::NoResponse());

    s.server.MisbehaveNext(LoginPath, Fault::Stall);
    std::stop_source caller;
    auto call = s.auth->LoginAsync(s.Login(s.Tech(0)), caller.get_token());
    // The stop comes after 50 ms, long before the 3 s limit; otherwise the call would end as no
    // response and the exception would not be seen. The timer fires from the event loop while the
    // call is awaited.
    QTimer::singleShot(50ms, [&] { caller.request_stop(); });
    EXPECT_THROW(Kestova::Testing::Await(std::move(call)), OperationCanceledException);
}

} // namespace
