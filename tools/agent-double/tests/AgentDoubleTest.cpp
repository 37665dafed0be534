// The agent double answers a raw webrtcbin offer made as the console makes it: screens and sound arrive
// on their payload types, the agent's side of the channel messages answers, and its scripting works.
#include "RawConsole.h"

#include <gtest/gtest.h>

using namespace Tarnivex::AgentDouble;
using namespace Kestova::Testing::AgentDouble;
using namespace std::chrono_literals;

namespace {

class AgentDouble : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitGstreamer(RegistryFile()); }
};

TEST_F(AgentDouble, AnswersAScreenOfferWithItsScreensSoundAndMessages)
{
    AgentProcess agent({KESTOVA_AGENT_DOUBLE, "--screens", "640x360,320x240"});
    ASSERT_GT(agent.Port(), 0);
    Console console;
    AgentAnswer answer;
    ASSERT_TRUE(OfferTo(agent, console, "/screen", answer));
    const std::string& link = answer.Link;
    EXPECT_EQ(AnnouncedMaxMessageSize(answer.Sdp), MaxMessageSize);

    // Both screens and the tone arrive, each on its payload type; the two unused screens stay silent.
    EXPECT_TRUE(console.WaitFor([&] {
        return console.Buffers[96] > 10 && console.Buffers[97] > 10 && console.Buffers[111] > 10;
    })) << console.Buffers[96]
        << " " << console.Buffers[97] << " " << console.Buffers[111];
    EXPECT_EQ(console.Buffers.count(98), 0u);

    ASSERT_TRUE(console.Open("screen-feedback"));
    EXPECT_TRUE(console.ReceivedContaining(
        "screen-feedback",
        R"({"v":1,"t":"layout","screens":[{"i":0,"x":0,"y":0,"w":640,"h":360,"p":1},{"i":1,"x":640,"y":0,"w":320,"h":240,"p":0}]})"));
    EXPECT_TRUE(console.ReceivedContaining("pointer-shape",
                                           R"({"v":1,"t":"shape","w":16,"h":16,"hx":0,"hy":0,"px":")"));
    EXPECT_TRUE(console.ReceivedContaining("pointer-motion", R"({"v":1,"t":"pos",)"));
    ASSERT_TRUE(console.Send("screen-feedback", R"({"v":1,"t":"ping","id":7})"));
    EXPECT_TRUE(
        console.ReceivedContaining("screen-feedback", R"({"v":1,"t":"pong","id":7,"s":[{"i":0,"r":)"));
    ASSERT_TRUE(console.Open("files"));
    ASSERT_TRUE(console.Send(
        "files", "\x01{\"v\":1,\"t\":\"hello\",\"id\":\"00112233-4455-6677-8899-aabbccddeeff\",\"caps\":6}"));
    EXPECT_TRUE(console.ReceivedContaining(
        "files", "\x01{\"v\":1,\"t\":\"hello\",\"id\":\"00112233-4455-6677-8899-aabbccddeeff\",\"caps\":6}"));

    // Scripting: a message on a given channel, what the agent received, a stopped screen.
    const std::string big(200000, 'x');
    ASSERT_EQ(agent
                  .Http("POST", "/script/send",
                        "{\"link\":\"" + link + "\",\"channel\":\"input-reliable\",\"text\":\"" + big + "\"}")
                  .first,
              200);
    EXPECT_TRUE(console.WaitFor([&] {
        for (const auto& m : console.Received["input-reliable"])
            if (m == big)
                return true;
        return false;
    }));
    const auto received = agent.Http("GET", "/script/received").second;
    EXPECT_NE(received.find("\"channel\":\"screen-feedback\""), std::string::npos);
    EXPECT_NE(received.find("eyJ2IjoxLCJ0IjoicGluZyIsImlkIjo3fQ=="), std::string::npos)
        << "the ping, in Base64";
    // A key-frame request reaches the agent's encoder.
    const auto requests = [&] {
        std::smatch m;
        const std::string report = agent.Http("GET", "/script/received").second;
        return std::regex_search(report, m, std::regex(R"("keyFrameRequests":(\d+))")) ? std::stoi(m[1]) : -1;
    };
    const int idrsBefore = [&] {
        const std::lock_guard lock(console.Lock);
        return console.Idrs[96];
    }();
    const int requestsBefore = requests();
    ASSERT_GE(requestsBefore, 0);
    ASSERT_TRUE(console.RequestKeyFrame(96));
    bool asked = false;
    for (int i = 0; i < 200 && !asked; ++i) {
        asked = requests() > requestsBefore;
        if (!asked)
            std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(asked);
    // ... and a new IDR follows (the encoder's own key-frame interval is 40 s).
    EXPECT_TRUE(console.WaitFor([&] { return console.Idrs[96] > idrsBefore; }));

    // A stopped screen is quiet while the other one sends another 30 packets (after what was in flight).
    ASSERT_EQ(agent.Http("POST", "/script/stop-screen", "{\"link\":\"" + link + "\",\"screen\":1}").first,
              200);
    bool quiet = false;
    for (int round = 0; round < 20 && !quiet; ++round) {
        int screen0 = 0;
        int screen1 = 0;
        {
            const std::lock_guard lock(console.Lock);
            screen0 = console.Buffers[96];
            screen1 = console.Buffers[97];
        }
        ASSERT_TRUE(console.WaitFor([&] { return console.Buffers[96] >= screen0 + 30; }))
            << "screen 0 stopped too";
        const std::lock_guard lock(console.Lock);
        quiet = console.Buffers[97] == screen1;
    }
    EXPECT_TRUE(quiet) << "screen 1 still sends";

    // Killed, the agent is gone at once.
    EXPECT_EQ(agent.Http("POST", "/script/kill").first, 200);
    EXPECT_TRUE(agent.Exited(10s));
}

TEST_F(AgentDouble, ItsLayoutOffersWhatItIsToldTo)
{
    AgentProcess agent({KESTOVA_AGENT_DOUBLE, "--screens", "640x360", "--offers", "guide,annot"});
    ASSERT_GT(agent.Port(), 0);
    Console console;
    AgentAnswer answer;
    ASSERT_TRUE(OfferTo(agent, console, "/screen", answer));
    ASSERT_TRUE(console.Open("screen-feedback"));
    EXPECT_TRUE(console.ReceivedContaining(
        "screen-feedback",
        R"({"v":1,"t":"layout","screens":[{"i":0,"x":0,"y":0,"w":640,"h":360,"p":1}],"guide":1,"annot":1})"));
}

TEST_F(AgentDouble, AnswersAFileLinkOfferWithVoiceAndCamera)
{
    AgentProcess agent({KESTOVA_AGENT_DOUBLE});
    ASSERT_GT(agent.Port(), 0);
    Console console(Console::Link::FileLink);
    AgentAnswer answer;
    ASSERT_TRUE(OfferTo(agent, console, "/file-link", answer));
    // The client's voice and camera arrive at the console ...
    EXPECT_TRUE(console.WaitFor([&] { return console.Buffers[112] > 10 && console.Buffers[103] > 10; }))
        << console.Buffers[112] << " " << console.Buffers[103];
    // ... and the technician's at the agent.
    bool both = false;
    for (int i = 0; i < 200 && !both; ++i) {
        const std::string report = agent.Http("GET", "/script/received").second;
        both = std::regex_search(report, std::regex(R"("102":[1-9]\d)")) &&
               std::regex_search(report, std::regex(R"("111":[1-9]\d)"));
        if (!both)
            std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(both) << agent.Http("GET", "/script/received").second.substr(0, 400);
}

TEST_F(AgentDouble, RefusesTheFileLinkWhenScripted)
{
    AgentProcess agent({KESTOVA_AGENT_DOUBLE, "--screens", "640x360"});
    ASSERT_GT(agent.Port(), 0);
    ASSERT_EQ(agent.Http("POST", "/script/refuse-file-link", "{\"refuse\":true}").first, 200);
    const auto [status, body] = agent.Http("POST", "/file-link", "{\"sdp\":\"v=0\\r\\n\"}");
    EXPECT_EQ(status, 409);
    EXPECT_EQ(Member(body, "code"), "screen_unavailable");
}

} // namespace
