/*
 * Checks how a challenge from the server, made of an options JSON and an origin, becomes a request
 * for a security key. Create runs TryCreate against one fixed endpoint, and an empty result means
 * the whole challenge was refused. Credentials writes options with a chosen number of allowed
 * credentials, for the limits and the id formats. The tests cover the accepted form, the refusals,
 * and the reading of ids and timeouts.
 */
#include "server/securitykeys/SecurityKeyRequest.h"

#include <gtest/gtest.h>

using Tarnivex::Contracts::SecurityKeyChallenge;
using Tarnivex::Server::SecurityKeyRequest;
using Tarnivex::Server::ServerEndpoint;

namespace {

// Built on first use and then shared; Create also calls it for its default origin.
const ServerEndpoint& Server()
{
    static const ServerEndpoint server = ServerEndpoint::Parse(QStringLiteral("https://support.example.com"));
    return server;
}

std::optional<SecurityKeyRequest> Create(const QString& options, const QString& origin = Server().Origin())
{
    return SecurityKeyRequest::TryCreate(SecurityKeyChallenge(QStringLiteral("c1"), options, origin),
                                         Server());
}

// Repeats the same id count times. Each template takes a single arg call, so percent signs inside
// an id, as in "AQ%%", are inserted as they stand and not read as place markers.
QString Credentials(int count, const QString& id = QStringLiteral("AQID"))
{
    QStringList entries;
    for (int i = 0; i < count; ++i) {
        entries << QStringLiteral("{\"id\":\"%1\",\"type\":\"public-key\"}").arg(id);
    }
    return QStringLiteral("{\"challenge\":\"Y2hh\",\"allowCredentials\":[%1]}")
        .arg(entries.join(QLatin1Char(',')));
}

TEST(SecurityKeyRequestTest, BuildsTheRequestOfOurOwnServer)
{
    // Case does not matter when the rpId and the origin are compared with the endpoint. The rpId
    // is then kept as it was sent, while the client data carries the endpoint's own lower-case
    // origin.
    const auto request =
        Create(QStringLiteral(R"({"challenge":"Y2hhbGxlbmdl","rpId":"Support.Example.com"})"),
               QStringLiteral("HTTPS://SUPPORT.EXAMPLE.COM"));
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->RpId, QStringLiteral("Support.Example.com"));
    // The options name no timeout, so the default of two minutes applies.
    EXPECT_EQ(request->Timeout, std::chrono::seconds(120));
    EXPECT_TRUE(request->AllowCredentials.empty());
    // Compared byte for byte, because these bytes are what gets signed: member order and the
    // absence of spaces are part of the contract.
    EXPECT_EQ(request->ClientData,
              QByteArray(R"({"type":"webauthn.get","challenge":"Y2hhbGxlbmdl",)"
                         R"("origin":"https://support.example.com","crossOrigin":false})"));
    // Without an rpId the host of the endpoint takes its place.
    EXPECT_EQ(Create(QStringLiteral(R"({"challenge":"Y2hh"})"))->RpId, QStringLiteral("support.example.com"));
}

TEST(SecurityKeyRequestTest, ForeignOrMalformedChallengesAreRefused)
{
    // Some rows are close to valid. The rpId "example.com" is refused although our host ends with
    // it, "+" and "/" belong to plain base64 and not to base64url, and a timeout in quotes is a
    // string. One bad entry in allowCredentials refuses the whole challenge, and 33 entries are
    // one more than the limit.
    const std::vector<std::pair<QString, QString>> refused = {
        {QStringLiteral(R"({"challenge":"Y2hh"})"), QStringLiteral("https://evil.example.com")},
        {QStringLiteral(R"({"challenge":"Y2hh","rpId":"example.com"})"), Server().Origin()},
        {QStringLiteral(R"([1,2])"), Server().Origin()},
        {QStringLiteral(R"({"challenge":"Y2hh",)"), Server().Origin()},
        {QStringLiteral(R"({"timeout":1000})"), Server().Origin()},
        {QStringLiteral(R"({"challenge":""})"), Server().Origin()},
        {QStringLiteral(R"({"challenge":"Y2h+aA"})"), Server().Origin()},
        {QStringLiteral(R"({"challenge":42})"), Server().Origin()},
        {QStringLiteral(R"({"challenge":"Y2hh","timeout":"30000"})"), Server().Origin()},
        {QStringLiteral(R"({"challenge":"Y2hh","allowCredentials":[{"id":""}]})"), Server().Origin()},
        {QStringLiteral(R"({"challenge":"Y2hh","allowCredentials":[{"type":"public-key"}]})"),
         Server().Origin()},
        {QStringLiteral(R"({"challenge":"Y2hh","allowCredentials":["AQID"]})"), Server().Origin()},
        {Credentials(1, QStringLiteral("AQ+/")), Server().Origin()},
        {Credentials(33), Server().Origin()},
    };
    for (const auto& [options, origin] : refused) {
        EXPECT_FALSE(Create(options, origin).has_value()) << options.toStdString();
    }
    // An rpId of another JSON kind is ignored; so is an allowCredentials that is not an array.
    EXPECT_TRUE(Create(QStringLiteral(R"({"challenge":"Y2hh","rpId":7,"allowCredentials":{}})")).has_value());
}

TEST(SecurityKeyRequestTest, ReadsCredentialsAndTimeouts)
{
    // The largest accepted count. The 32 entries share one id and all are kept, so duplicates are
    // not merged.
    const auto thirtyTwo = Create(Credentials(32));
    ASSERT_TRUE(thirtyTwo.has_value());
    ASSERT_EQ(thirtyTwo->AllowCredentials.size(), 32u);
    EXPECT_EQ(thirtyTwo->AllowCredentials[0], QByteArray("\x01\x02\x03"));
    // The id may come with its padding, with percent signs in place of the padding, or with none;
    // each form gives the single byte 01.
    for (const QString& padded : {QStringLiteral("AQ=="), QStringLiteral("AQ%%"), QStringLiteral("AQ")}) {
        const auto request = Create(Credentials(1, padded));
        ASSERT_TRUE(request.has_value()) << padded.toStdString();
        EXPECT_EQ(request->AllowCredentials[0], QByteArray("\x01"));
    }

    // Values are in milliseconds. 30000 is taken as it is, and 900000, or 900 seconds, is cut to
    // the maximum of 600. Zero, negative, fractional and too large numbers (4294967296 is 2 to the
    // power 32) fall back to the default instead of refusing the challenge.
    const std::vector<std::pair<QString, std::chrono::milliseconds>> timeouts = {
        {QStringLiteral("30000"), std::chrono::seconds(30)},
        {QStringLiteral("900000"), std::chrono::seconds(600)},
        {QStringLiteral("0"), std::chrono::seconds(120)},
        {QStringLiteral("-1"), std::chrono::seconds(120)},
        {QStringLiteral("1.5"), std::chrono::seconds(120)},
        {QStringLiteral("4294967296"), std::chrono::seconds(120)},
        {QStringLiteral("null"), std::chrono::seconds(120)},
    };
    for (const auto& [timeout, expected] : timeouts) {
        const auto request = Create(QStringLiteral(R"({"challenge":"Y2hh","timeout":%1})").arg(timeout));
        // Here the JSON kind is wrong rather than the number, so the challenge is refused where 0
        // or 1.5 would get the default.
        if (timeout == QLatin1String("null")) {
            EXPECT_FALSE(request.has_value()) << "a null timeout is not a number";
            continue;
        }
        ASSERT_TRUE(request.has_value()) << timeout.toStdString();
        EXPECT_EQ(request->Timeout, expected) << timeout.toStdString();
    }
}

} // namespace
