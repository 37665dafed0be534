// The server double hands the console's screen and file-link offers to the agent double and returns its
// answers; its ICE servers are the agent's; a refusal keeps its code; stopping the screen ends the link.
#include "RawConsole.h"
#include "ServerDouble.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <vector>

using namespace Tarnivex::AgentDouble;
using namespace Kestova::Testing::AgentDouble;
using namespace std::chrono_literals;

namespace {

class ServerRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitGstreamer(RegistryFile()); }

    // A request to the server double from another thread, while this thread's event loop serves it; on
    // `of`, else on the support request.
    std::pair<int, std::string> Ask(const std::string& method, const std::string& path,
                                    const std::string& body = {}, const std::string& of = {})
    {
        auto reply = std::async(std::launch::async, [&] {
            return HttpRequest(port, method,
                               "/api/app/v1/support-requests/" + (of.empty() ? request : of) + path, body,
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

// The console's own stop of an ended request's screen answers 404 (the request is gone), so the end itself
// closes what the agent still holds for it, and nothing of another request.
TEST_F(ServerRoutes, EndingARequestEndsEveryLinkTheAgentHoldsForIt)
{
    AgentProcess agent({KESTOVA_AGENT_DOUBLE});
    ASSERT_GT(agent.Port(), 0);
    ASSERT_TRUE(Start(QStringLiteral("http://127.0.0.1:%1").arg(agent.Port())));
    const std::string other = "5a2d6a40-8f7e-4f43-9d67-7f2b1e0c2222";
    server.State().SupportRequests.append(QJsonObject{{u"id"_qs, QString::fromStdString(other)}});

    // Two screens and a file link of the request, one screen of the other request.
    struct Link {
        std::string Route, Of, Id;
    };
    std::vector<Link> links{{"/screen", request, {}},
                            {"/screen", request, {}},
                            {"/file-link", request, {}},
                            {"/screen", other, {}}};
    for (Link& link : links) {
        const bool screen = link.Route == "/screen";
        Console console(screen ? Console::Link::Screen : Console::Link::FileLink);
        const std::string offer = console.Offer();
        ASSERT_FALSE(offer.empty());
        const auto [status, body] = Ask("POST", link.Route, "{\"sdp\":" + JsonString(offer) + "}", link.Of);
        ASSERT_EQ(status, 200) << link.Route << body;
        link.Id = Member(body, screen ? "sessionId" : "linkId");
    }
    const std::vector<std::string> ended{links[0].Id, links[1].Id, links[2].Id};
    const std::string kept = links[3].Id;
    const auto held = [&](const std::string& id) {
        return agent.Http("GET", "/script/received").second.find(id) != std::string::npos;
    };
    for (const std::string& id : ended)
        ASSERT_TRUE(held(id)) << id;

    // One screen was stopped by its console before the end: the end has nothing more to ask of it.
    EXPECT_EQ(Ask("DELETE", "/screen/" + ended.front()).first, 204);
    EXPECT_EQ(Ask("DELETE", "").first, 204);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    const auto anyHeld = [&] { return std::any_of(ended.begin(), ended.end(), held); };
    while (anyHeld() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (const std::string& id : ended)
        EXPECT_FALSE(held(id)) << "the agent still holds " << id;
    EXPECT_TRUE(held(kept)) << "the other request's screen was ended too";
}

TEST_F(ServerRoutes, AnAgentOutOfReachAnswersAgentUnavailable)
{
    ASSERT_TRUE(Start(u"http://127.0.0.1:1"_qs));
    const auto [status, body] = Ask("POST", "/screen", "{\"sdp\":\"v=0\\r\\n\"}");
    EXPECT_EQ(status, 502);
    EXPECT_NE(body.find("agent_unavailable"), std::string::npos) << body;
}

} // namespace
