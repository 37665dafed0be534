#include "HubTestSupport.h"
#include "ServerDoubleFixture.h"

#include "server/hubclient/TechnicianHubClient.h"

#include "TechnicianHubDouble.h"

#include <AwaitTask.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace Tarnivex::Server;
using Kestova::Testing::WaitUntil;
using Tarnivex::HubDouble::TechnicianHubDouble;
using Tarnivex::Server::Hub::HubConnectionState;

namespace {

// The hub accepts exactly the access tokens that the REST double issued.
void AcceptSessionTokens(TechnicianHubDouble& hub, Tarnivex::ServerDouble::ServerDouble& server)
{
    hub.SetTokenCheck([&server](const QByteArray& token) {
        Tarnivex::ServerDouble::DoubleRequest request;
        request.Headers.emplaceBack("Authorization", "Bearer " + token);
        return !token.isEmpty() && server.Authorize(request) != nullptr;
    });
}

// Starts the client's loop; `log` receives what it reports, in order: "up", "down", "resync".
// The log is written while the returned subscriptions live.
[[nodiscard]] std::vector<Tarnivex::Core::Subscription> StartLogged(TechnicianHubClient& client,
                                                                    std::vector<std::string>& log)
{
    std::vector<Tarnivex::Core::Subscription> subscriptions;
    subscriptions.push_back(
        client.ConnectionChanged.Subscribe([&log](bool up) { log.push_back(up ? "up" : "down"); }));
    subscriptions.push_back(client.Resynchronize.Subscribe([&log] { log.push_back("resync"); }));
    client.TryStartLoop();
    return subscriptions;
}

// The hub client on the token manager of a signed-in session; the hub accepts the access tokens that the
// REST double issued.
TEST(TechnicianHubClientSession, ConnectsWithTheSessionTokenAndOutlivesTheSession)
{
    Kestova::Testing::ManualTimeSource sessionTime;
    Kestova::Testing::DoubleServices services(std::chrono::seconds(5), sessionTime);
    services.SignIn();
    TechnicianHubDouble hub;
    ASSERT_NE(hub.Listen(), 0);
    AcceptSessionTokens(hub, services.server);
    TechnicianHubClient client(ServerEndpoint::Parse(hub.Origin()), services.client, services.tokens);
    std::vector<std::string> log;
    const auto logged = StartLogged(client, log);
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(log, (std::vector<std::string>{"up", "resync"}));
    const QByteArray sessionToken = services.tokens->CurrentAccessToken()->Value.toUtf8();
    EXPECT_TRUE(hub.TokensSeen().contains(sessionToken));

    // The session ends while the link is down: the hub client goes on without a token, refused, and never
    // fails.
    bool ended = false;
    QObject::connect(services.tokens.get(), &TokenManager::SessionEnded, [&] { ended = true; });
    services.server.RevokeRefreshTokens();
    sessionTime.Advance(std::chrono::hours(12)); // the cached token is due for its refresh
    hub.DropAll();
    ASSERT_TRUE(WaitUntil([&] { return ended && hub.TokensSeen().contains(QByteArray()); }));
    EXPECT_EQ(log, (std::vector<std::string>{"up", "resync", "down", "resync"}));
    EXPECT_EQ(client.ConnectionState(), HubConnectionState::Reconnecting);
    Kestova::Testing::Await(client.DisposeAsync());
    EXPECT_EQ(client.ConnectionState(), HubConnectionState::Disconnected);
}

// The REST double serves the hub at "/hubs/technician" on its own origin, as the server does.
TEST(TechnicianHubClientSession, ReachesTheHubOnTheServersOwnOrigin)
{
    Kestova::Testing::ManualTimeSource sessionTime;
    Kestova::Testing::DoubleServices services(std::chrono::seconds(5), sessionTime);
    services.SignIn();
    AcceptSessionTokens(services.server.Hub(), services.server);
    TechnicianHubClient client(ServerEndpoint::Parse(services.server.Origin()), services.client,
                               services.tokens);
    std::vector<std::string> log;
    const auto logged = StartLogged(client, log);
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(log, (std::vector<std::string>{"up", "resync"}));
    Kestova::Testing::Await(client.DisposeAsync());
}

} // namespace
