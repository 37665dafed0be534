// The console's own screen peer against the agent double, both on this machine: the peer gathers the
// machine's interfaces as it would at a technician's desk, the agent offers its host addresses as a remote
// computer does. Screens, sound and the agent's messages arrive, and key-frame requests for two screens at
// once both end in a key frame.
#include "PeerAgainstAgent.h"

#include <gtest/gtest.h>

using namespace Kestova::Testing::AgentDouble;
using namespace Tarnivex::Transport;
using namespace std::chrono_literals;

TEST(ScreenPeerAgainstTheAgentDouble, ConnectsAndReceivesScreensSoundAndTheAgentsMessages)
{
    ScreenLink link({KESTOVA_AGENT_DOUBLE, "--screens", "640x360,320x240"});
    auto& received = link.Seen;
    ASSERT_TRUE(link.Connect(20)) << received.Units[0] << " and " << received.Units[1] << " units";
    EXPECT_TRUE(received.Until([&] { return received.Sounds >= 20; }));
    {
        const std::lock_guard lock(received.Lock);
        EXPECT_EQ(received.Units[2] + received.Units[3], 0) << "the agent has two screens";
        EXPECT_GE(received.KeyFrames[0], 1) << "the first unit of a screen is a key frame";
    }
    EXPECT_TRUE(received.Until([&] { return received.Got(u"screen-feedback"_qs, R"("t":"layout")"); }));
    EXPECT_FALSE(link.Peer.IsRelayed());
}

TEST(ScreenPeerAgainstTheAgentDouble, AKeyFrameRequestTheSenderIgnoresIsAskedAgainUntilTheKeyFrameComes)
{
    ScreenLink link({KESTOVA_AGENT_DOUBLE, "--screens", "640x360,320x240"});
    auto& received = link.Seen;
    ASSERT_TRUE(link.Connect(10));

    // The encoder's own key-frame interval is 40 s: every key frame after the first answers a request. The
    // sender ignores the first request for screen 0 and the first two for screen 1, as a webrtcbin sender
    // ignores one within two round trips of its last: the peer asks again until a key frame comes.
    for (const auto& [screen, ignored] : {std::pair{0, 1}, std::pair{1, 2}})
        ASSERT_EQ(link.Agent
                      .Http("POST", "/script/ignore-key-frames",
                            "{\"link\":\"" + link.Id + "\",\"screen\":" + std::to_string(screen) +
                                ",\"count\":" + std::to_string(ignored) + "}")
                      .first,
                  200);
    std::array<int, 2> before{};
    {
        const std::lock_guard lock(received.Lock);
        before = {received.KeyFrames[0], received.KeyFrames[1]};
    }
    link.Peer.RequestKeyFrame(1);
    link.Peer.RequestKeyFrame(0);
    // Well before the encoder's own next key frame.
    const auto bothArrived = [&] {
        return received.KeyFrames[0] > before[0] && received.KeyFrames[1] > before[1];
    };
    EXPECT_TRUE(received.Until(bothArrived, 20s)) << received.KeyFrames[0] - before[0] << " and "
                                                  << received.KeyFrames[1] - before[1] << " new key frames";
}
