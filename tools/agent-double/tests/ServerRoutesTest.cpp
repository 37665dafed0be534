// The server double hands the console's screen and file-link offers to the agent double and returns its
// answers; its ICE servers are the agent's; a refusal keeps its code; stopping the screen ends the link.
#include "RawConsole.h"
#include "ServerDouble.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <future>

using namespace Tarnivex::AgentDouble;
using namespace Kestova::Testing::AgentDouble;
using namespace std::chrono_literals;

namespace {

class ServerRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitGstreamer(RegistryFile()); }

    // A request to the server double from another thread, while this thread's event loop serves it.
    std::pair<int, std::string> Ask(const std::string& method, const std::string& path,
                                    const std::string& body = {})
    {
        auto reply = std::async(std::launch::async, [&] {
            return HttpRequest(port, method, "/api/app/v1/support-requests/" + request + path, body,
                               "Authorization: Bearer " + token + "\r\n");
        });
        while (reply.wait_for(5ms) != std::future_status::ready)
            QCoreApplication::processEvents();
        return reply.get();
    }

    // The server double with its sample data, an agent at that origin, a session and one support request.
    bool Start(const QString& agentOrigin)
    {
        server.Seed();
        server.State().AgentOrigin = agentOrigin;
        port = server.Listen();
        token = server.IssueTokens(server.State().Technicians.first().Id)
                    .value(u"accessToken")
                    .toString()
                    .toStdString();
        request = "5a2d6a40-8f7e-4f43-9d67-7f2b1e0c1111";
        server.State().SupportRequests.append(QJsonObject{{u"id"_qs, QString::fromStdString(request)}});
        return port > 0;
    }

    Tarnivex::ServerDouble::ServerDouble server;
    int port = 0;
    std::string token;
    std::string request;
};

TEST_F(ServerRoutes, HandTheOffersToTheAgentDouble)
{
    AgentProcess agent({KESTOVA_AGENT_DOUBLE});
    ASSERT_GT(agent.Port(), 0);
    ASSERT_TRUE(Start(QStringLiteral("http://127.0.0.1:%1").arg(agent.Port())));

    const auto ice = Ask("GET", "/ice-servers");
    EXPECT_EQ(ice.first, 200);
    EXPECT_NE(ice.second.find("\"urls\":[]"), std::string::npos) << ice.second;

    Console console;
    const std::string offer = console.Offer();
    ASSERT_FALSE(offer.empty());
    const auto [status, body] = Ask("POST", "/screen", "{\"sdp\":" + JsonString(offer) + "}");
    ASSERT_EQ(status, 200) << body;
    const std::string session = Member(body, "sessionId");
    ASSERT_TRUE(console.Apply(Member(body, "sdp")));
    EXPECT_TRUE(console.WaitFor([&] { return console.Buffers[96] > 10 && console.Buffers[111] > 10; }));
    EXPECT_NE(agent.Http("GET", "/script/received").second.find(session), std::string::npos);

    ASSERT_EQ(agent.Http("POST", "/script/refuse-file-link", "{\"refuse\":true}").first, 200);
    const auto refused = Ask("POST", "/file-link", "{\"sdp\":\"v=0\\r\\n\"}");
    EXPECT_EQ(refused.first, 409);
    EXPECT_NE(refused.second.find("screen_unavailable"), std::string::npos) << refused.second;

    EXPECT_EQ(Ask("DELETE", "/screen/" + session).first, 204);
    EXPECT_EQ(agent.Http("GET", "/script/received").second.find(session), std::string::npos);
}

TEST_F(ServerRoutes, AnAgentOutOfReachAnswersAgentUnavailable)
{
    ASSERT_TRUE(Start(u"http://127.0.0.1:1"_qs));
    const auto [status, body] = Ask("POST", "/screen", "{\"sdp\":\"v=0\\r\\n\"}");
    EXPECT_EQ(status, 502);
    EXPECT_NE(body.find("agent_unavailable"), std::string::npos) << body;
}

} // namespace
