/*
 * Checks how relay URLs are turned into server records and how a list of checks becomes one
 * verdict, without opening a socket. Both table tests run their rows in a loop and attach the URL
 * or expected sentence to a failure, so that the row can be found. The middle test pins the
 * printed form of a parsed server, where the password is masked.
 */
#include "transport/relay/RelayProbe.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Transport;

namespace {

// One URL and what parsing it must give. The fields after `parses` have defaults, so a row for a
// refused URL stops there.
struct ParseCase {
    const char* url;
    bool parses;
    bool isTurn = false;
    const char* host = "";
    int port = 0;
    // Null means the server must have no user name at all, which is not the same as an empty one.
    const char* user = nullptr;
    const char* password = nullptr;
};

// Builds a check with the outcome that goes with `succeeded`. The kind is passed through as
// written, which lets a row try "turn" in lower case.
RelayCheck Check(const char* kind, bool succeeded)
{
    RelayCheck check;
    check.Kind = QString::fromLatin1(kind);
    check.Succeeded = succeeded;
    check.Outcome = succeeded ? RelayCheckOutcome::Reachable : RelayCheckOutcome::NoResponse;
    return check;
}

} // namespace

TEST(RelayProbeParseTest, ReadsTheServersUrlsAsTheProbeSpeaksThem)
{
    const ParseCase cases[] = {
        {"stun:stun.example.org", true, false, "stun.example.org", 3478},
        {"STUN:stun.example.org:19302", true, false, "stun.example.org", 19302},
        {"turn:alice:secret@relay.example.org:3479", true, true, "relay.example.org", 3479, "alice",
         "secret"},
        {"turn:a%40b.c:p:a:ss@relay:3478?transport=udp", true, true, "relay", 3478, "a@b.c", "p:a:ss"},
        {"turn:u:p@relay?transport=TCP", false},
        {"turn:relay.example.org:3478", false}, // no credentials
        {"turn:nocolon@relay", false},
        {"stuns:secure.example.org", false},
        {"turns:u:p@secure.example.org", false},
        {"http://example.org", false},
        {"stun:host:0", false},
        {"stun:host:65536", false},
        {"stun:host:port", false},
        {"stun:host: +42 ", true, false, "host", 42},
        {"stun:[::1]:3478", true, false, "[::1]", 3478},
        {"stun:[::1]", false},                      // an IPv6 literal needs its port
        {"stun::3478", true, false, ":3478", 3478}, // a leading colon is part of the host
        {"stun:", false},
        {"   ", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto server = RelayProbe::TryParse(QString::fromUtf8(c.url));
        ASSERT_EQ(server.has_value(), c.parses) << c.url;
        // A refused URL has no record to compare, and the assertion above has already confirmed
        // that refusal was expected.
        if (!server)
            continue;
        EXPECT_EQ(server->IsTurn, c.isTurn) << c.url;
        EXPECT_EQ(server->Host, QString::fromUtf8(c.host)) << c.url;
        EXPECT_EQ(server->Port, c.port) << c.url;
        EXPECT_EQ(server->Username, c.user ? std::optional(QString::fromUtf8(c.user)) : std::nullopt)
            << c.url;
        EXPECT_EQ(server->Password, c.password ? std::optional(QString::fromUtf8(c.password)) : std::nullopt)
            << c.url;
    }
}

TEST(RelayProbeParseTest, TheServerRecordNeverPrintsThePassword)
{
    const auto server = RelayProbe::TryParse(QStringLiteral("turn:alice:hunter2@relay:3479"));
    ASSERT_TRUE(server);
    EXPECT_EQ(server->ToString(),
              QStringLiteral("Server { IsTurn = True, Host = relay, Port = 3479, Username = alice, "
                             "Password = ***, Display = relay:3479 }"));
    // Looks for the password anywhere in the text, so it still fails if the expected string above
    // is updated carelessly.
    EXPECT_FALSE(server->ToString().contains(QStringLiteral("hunter2")));
}

TEST(RelayProbeParseTest, SummarizeTakesTheFirstRuleThatApplies)
{
    struct Case {
        QList<RelayCheck> checks;
        NetworkReachability verdict;
        const char* start;
    };
    // The row with a failed TURN and a working STUN expects DirectOnly, not Blocked: one success
    // of either kind shows that UDP gets through.
    const Case cases[] = {
        {{}, NetworkReachability::NotConfigured, "Aucun relais configuré"},
        {{Check("STUN", true), Check("TURN", true)},
         NetworkReachability::RelayAvailable,
         "Relais disponible"},
        {{Check("STUN", false)}, NetworkReachability::Blocked, "Aucune réponse en UDP"},
        {{Check("TURN", false), Check("STUN", true)}, NetworkReachability::DirectOnly, "Relais indisponible"},
        {{Check("STUN", true)}, NetworkReachability::DirectOnly, "Pas de relais TURN configuré"},
        {{Check("turn", true)},
         NetworkReachability::DirectOnly,
         "Pas de relais TURN configuré"}, // kind is exact
    };
    for (const auto& c : cases) {
        const auto [sentence, verdict] = RelayProbe::Summarize(c.checks);
        EXPECT_EQ(verdict, c.verdict) << c.start;
        // Compares only the beginning, so the rest of the sentence can change without touching the
        // table.
        EXPECT_TRUE(sentence.startsWith(QString::fromUtf8(c.start))) << sentence.toStdString();
    }
}
