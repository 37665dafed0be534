/*
 * Checks which server addresses are accepted, the origin they are reduced to, and the French texts
 * given for the others. A table of cases runs through TryParse, and separate tests hold the full
 * refusal texts, the exception from Parse and the same-origin comparison.
 */
#include "server/http/ServerEndpoint.h"

#include <gtest/gtest.h>

using Tarnivex::Server::ServerEndpoint;

namespace {

// Each row fills either origin or errorStart and leaves the other null; the test branches on
// origin.
struct ParseCase {
    const char* text;
    const char* origin; // null: refused
    const char* errorStart;
};

class ServerEndpointParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ServerEndpointParse, GivesTheOriginOrTheRefusal)
{
    const ParseCase& c = GetParam();
    QString error;
    const auto endpoint = ServerEndpoint::TryParse(QString::fromUtf8(c.text), &error);
    if (c.origin) {
        ASSERT_TRUE(endpoint) << error.toStdString();
        EXPECT_EQ(endpoint->Origin().toStdString(), c.origin);
        EXPECT_EQ(endpoint->BaseAddress().toString().toStdString(), std::string(c.origin) + "/");
        EXPECT_TRUE(error.isEmpty());
    } else {
        EXPECT_FALSE(endpoint);
        // Only the start is compared, since the rest of the text repeats the address and explains
        // the rule.
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.errorStart))) << error.toStdString();
    }
}

// For text that is no full address, such as a bare host name or an empty string.
constexpr auto Invalid = "Adresse du serveur invalide : « ";
// For an address that can be read but breaks a rule. Despite the name, it also covers user info, a
// path, a query and a fragment on an HTTPS address.
constexpr auto Https = "Adresse du serveur refusée : « ";

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerEndpointParse,
    ::testing::Values(ParseCase{"https://Console.Example.com", "https://console.example.com", nullptr},
                      ParseCase{"https://console.example.com/", "https://console.example.com", nullptr},
                      ParseCase{"https://console.example.com:443/", "https://console.example.com", nullptr},
                      ParseCase{"https://console.example.com:8443", "https://console.example.com:8443",
                                nullptr},
                      ParseCase{"http://localhost:5000", "http://localhost:5000", nullptr},
                      ParseCase{"http://127.0.0.1:5000/", "http://127.0.0.1:5000", nullptr},
                      ParseCase{"http://[::1]:5000", "http://[::1]:5000", nullptr},
                      ParseCase{"http://console.example.com", nullptr, Https},
                      ParseCase{"http://10.0.0.1", nullptr, Https},
                      ParseCase{"https://user:pw@console.example.com", nullptr, Https},
                      ParseCase{"https://console.example.com/api", nullptr, Https},
                      ParseCase{"https://console.example.com/?a=1", nullptr, Https},
                      ParseCase{"https://console.example.com/#top", nullptr, Https},
                      ParseCase{"console.example.com", nullptr, Invalid}, ParseCase{"", nullptr, Invalid}));

TEST(ServerEndpoint, RefusalTextsNameTheRule)
{
    QString error;
    ServerEndpoint::TryParse(u"http://example.com"_qs, &error);
    EXPECT_EQ(error,
              u"Adresse du serveur refusée : « http://example.com ». HTTPS est obligatoire (HTTP n'est admis "
              u"que sur la boucle locale)."_qs);
    // The scheme is fine here, so the closing sentence asks for scheme, host and port only instead
    // of asking for HTTPS.
    ServerEndpoint::TryParse(u"https://example.com/x"_qs, &error);
    EXPECT_TRUE(error.endsWith(u"Indiquez seulement le schéma, l'hôte et le port."_qs));
    // Parse throws where TryParse returns nothing and fills the error.
    EXPECT_THROW(ServerEndpoint::Parse(u"nope"_qs), std::invalid_argument);
}

TEST(ServerEndpoint, SameOriginComparesSchemeHostAndPort)
{
    const auto endpoint = ServerEndpoint::Parse(u"https://console.example.com"_qs);
    // Letter case, an explicit default port and the path make no difference.
    EXPECT_TRUE(endpoint.IsSameOrigin(QUrl(u"HTTPS://CONSOLE.example.com:443/api/app/v1/me"_qs)));
    EXPECT_FALSE(endpoint.IsSameOrigin(QUrl(u"https://console.example.com:8443/x"_qs)));
    EXPECT_FALSE(endpoint.IsSameOrigin(QUrl(u"http://console.example.com/x"_qs)));
    EXPECT_FALSE(endpoint.IsSameOrigin(QUrl(u"https://other.example.com/x"_qs)));
    // A relative URL has no scheme or host to compare, so it does not count as the same origin.
    EXPECT_FALSE(endpoint.IsSameOrigin(QUrl(u"/api/app/v1/me"_qs)));
    EXPECT_TRUE(ServerEndpoint::Resolve().Origin().startsWith(u"https://"_qs));
}

} // namespace
