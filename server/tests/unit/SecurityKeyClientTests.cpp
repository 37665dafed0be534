/*
 * Drives SecurityKeyClient with a scripted platform in place of a real key and checks the status,
 * the credential JSON and whether the platform was reached. A test scripts an outcome and hands a
 * challenge to Answer, which builds a client around the platform and waits for its coroutine. The
 * platform is shared with the test, so what it recorded can be read after the client is gone.
 * Server and the default challenge origin are the same address, so a challenge is refused as
 * foreign only when a test passes another origin. The last test covers the status texts alone.
 */
#include "AwaitTask.h"

#include "server/securitykeys/LinuxFido2.h"
#include "server/securitykeys/SecurityKeyClient.h"
#include "server/securitykeys/SecurityKeyPlatforms.h"
#include "server/securitykeys/UnavailableSecurityKeys.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using Tarnivex::Contracts::SecurityKeyChallenge;
using namespace Tarnivex::Server;

namespace {

// A platform that answers what the test says and remembers whether it was asked.
class ScriptedPlatform final : public ISecurityKeyPlatform {
public:
    explicit ScriptedPlatform(SecurityKeyOutcome outcome) : outcome_(std::move(outcome)) {}
    QCoro::Task<SecurityKeyOutcome> SignAsync(SecurityKeyRequest request, std::uintptr_t,
                                              std::optional<QString>, std::stop_token) override
    {
        // Set on entry, so it stays false when the client refuses a challenge before turning to
        // the platform.
        asked = true;
        // Kept because the client data is built inside the client: a test needs these very bytes
        // to work out the expected clientDataJSON.
        lastRequest = request.ClientData;
        co_return outcome_;
    }
    bool IsAvailable() override { return true; }
    // Available, yet no FIDO2 platform: the server is never told of keys for it.
    bool OffersKeys() const override { return false; }
    bool AsksForPin() const override { return false; }
    bool asked = false;
    QByteArray lastRequest;

private:
    SecurityKeyOutcome outcome_;
};

const ServerEndpoint Server = ServerEndpoint::Parse(QStringLiteral("https://support.example.com"));

// The default options are the smallest accepted ones: a challenge, here the base64url of the three
// bytes "cha", and no list of allowed credentials.
SecurityKeyChallenge Challenge(const QString& options = QStringLiteral(R"({"challenge":"Y2hh"})"),
                               const QString& origin = QStringLiteral("https://support.example.com"))
{
    return SecurityKeyChallenge(QStringLiteral("ceremony-9"), options, origin);
}

SecurityKeyResult Answer(const std::shared_ptr<ScriptedPlatform>& platform,
                         const SecurityKeyChallenge& challenge)
{
    // The client is a local that outlives the coroutine, since Await returns only once the answer
    // is there.
    SecurityKeyClient client(platform, Server);
    return Kestova::Testing::Await(client.AnswerAsync(challenge, 0, std::nullopt));
}

// The default user handle is given with its length and holds the bytes FF 01. They encode to "_wE"
// in base64url but to "/wE=" in plain base64, so a wrong alphabet or leftover padding would show
// in the JSON.
SecurityKeySignature Signature(const QByteArray& id,
                               std::optional<QByteArray> user = QByteArray("\xff\x01", 2))
{
    return SecurityKeySignature(id, QByteArray("auth"), QByteArray("sig"), std::move(user));
}

TEST(SecurityKeyClientTest, AnswersWithTheCredentialJson)
{
    // The id bytes 01 02 03 are "AQID" in base64url, the one id that the challenge below allows.
    auto platform = std::make_shared<ScriptedPlatform>(
        SecurityKeyOutcome(SecurityKeyStatus::Succeeded, Signature("\x01\x02\x03")));
    const auto result = Answer(
        platform, Challenge(QStringLiteral(R"({"challenge":"Y2hh","allowCredentials":[{"id":"AQID"}]})")));
    ASSERT_TRUE(result.Succeeded());
    EXPECT_EQ(result.Assertion->CeremonyId(), QStringLiteral("ceremony-9"));
    // The expected value comes from what the platform was given, which ties the reported client
    // data to the bytes that were to be signed.
    const QString clientData = QString::fromLatin1(
        platform->lastRequest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // Compared as one string, so the order of the members counts too. The scripted "auth" becomes
    // "YXV0aA" and "sig" becomes "c2ln", both without padding.
    EXPECT_EQ(
        result.Assertion->Credential(),
        QStringLiteral(R"({"id":"AQID","rawId":"AQID","type":"public-key","response":{"clientDataJSON":")") +
            clientData +
            QStringLiteral(R"(","authenticatorData":"YXV0aA","signature":"c2ln","userHandle":"_wE"},)"
                           R"("clientExtensionResults":{}})"));
    // The text form masks the ceremony id and the credential even on success, so printing a result
    // does not reveal them.
    EXPECT_EQ(result.ToString(),
              QStringLiteral("SecurityKeyResult { Status = Succeeded, Assertion = SecurityKeyAssertion "
                             "{ CeremonyId = ***, Credential = *** }, Succeeded = True }"));
}

TEST(SecurityKeyClientTest, AForeignChallengeNeverReachesAKey)
{
    // The platform would succeed if asked, so the refusal can only come from the client's own
    // check.
    auto platform =
        std::make_shared<ScriptedPlatform>(SecurityKeyOutcome(SecurityKeyStatus::Succeeded, Signature("x")));
    // This origin begins with our whole origin and goes on with another domain: comparing prefixes
    // would let it through.
    const auto result = Answer(platform, Challenge(QStringLiteral(R"({"challenge":"Y2hh"})"),
                                                   QStringLiteral("https://support.example.com.evil.test")));
    EXPECT_EQ(result.Status, SecurityKeyStatus::ForeignRequest);
    EXPECT_FALSE(platform->asked);
    EXPECT_EQ(
        result.ToString(),
        QStringLiteral("SecurityKeyResult { Status = ForeignRequest, Assertion = , Succeeded = False }"));
}

TEST(SecurityKeyClientTest, ChecksTheCredentialAgainstTheAllowedOnes)
{
    const QString allowed = QStringLiteral(R"({"challenge":"Y2hh","allowCredentials":[{"id":"AQID"}]})");
    // The byte 09 encodes to "CQ", which is not the allowed "AQID", so the platform's success is
    // turned into NotRecognized.
    auto stranger = std::make_shared<ScriptedPlatform>(
        SecurityKeyOutcome(SecurityKeyStatus::Succeeded, Signature("\x09")));
    EXPECT_EQ(Answer(stranger, Challenge(allowed)).Status, SecurityKeyStatus::NotRecognized);
    // With no allowed list any credential will do, and an empty user handle is written as null.
    auto any = std::make_shared<ScriptedPlatform>(
        SecurityKeyOutcome(SecurityKeyStatus::Succeeded, Signature("\x09", QByteArray())));
    const auto result = Answer(any, Challenge());
    ASSERT_TRUE(result.Succeeded());
    EXPECT_TRUE(result.Assertion->Credential().contains(QStringLiteral("\"userHandle\":null")));
}

TEST(SecurityKeyClientTest, PlatformStatusesPassThrough)
{
    auto pin = std::make_shared<ScriptedPlatform>(SecurityKeyOutcome(SecurityKeyStatus::PinInvalid));
    EXPECT_EQ(Answer(pin, Challenge()).Status, SecurityKeyStatus::PinInvalid);
    // Success without a signature leaves nothing to build a credential from, so it is reported as
    // Failed.
    auto noSignature = std::make_shared<ScriptedPlatform>(SecurityKeyOutcome(SecurityKeyStatus::Succeeded));
    EXPECT_EQ(Answer(noSignature, Challenge()).Status, SecurityKeyStatus::Failed);

    SecurityKeyClient unavailable(std::make_shared<UnavailableSecurityKeys>(), Server);
    EXPECT_FALSE(unavailable.IsAvailable());
    EXPECT_EQ(Kestova::Testing::Await(unavailable.AnswerAsync(Challenge(), 0, std::nullopt)).Status,
              SecurityKeyStatus::Failed);
    EXPECT_FALSE(UnavailableSecurityKeys().OffersKeys());
    // Ties the default platform to LinuxFido2; a different default has to change this check as
    // well.
    const auto platform = SecurityKeyPlatforms::CreateDefault();
    EXPECT_NE(dynamic_cast<LinuxFido2*>(platform.get()), nullptr);
    EXPECT_TRUE(platform->OffersKeys());
    // A missing platform is reported at construction, not at the first challenge.
    EXPECT_THROW(SecurityKeyClient(nullptr, Server), std::invalid_argument);
}

TEST(SecurityKeyClientTest, EveryStatusHasItsMessage)
{
    // The limit is in bytes, not characters: 32 accented letters of two bytes each make 64 and are
    // already too many.
    EXPECT_EQ(DescribeSecurityKeyStatus(SecurityKeyStatus::PinTooLong),
              QStringLiteral(
                  "PIN too long: a security key accepts at most 63 bytes (an accented letter counts as two). "
                  "Check what you entered."));
    EXPECT_EQ(DescribeSecurityKeyStatus(SecurityKeyStatus::ForeignRequest),
              QStringLiteral("Key request refused: it does not come from your Kestova server."));
    // Success has no text of its own and falls back to the one for Failed.
    EXPECT_EQ(DescribeSecurityKeyStatus(SecurityKeyStatus::Succeeded),
              DescribeSecurityKeyStatus(SecurityKeyStatus::Failed));
    EXPECT_EQ(DescribeSecurityKeyStatus(SecurityKeyStatus::Failed),
              QStringLiteral("The security key did not respond. Try again, or use another method."));
}

} // namespace
