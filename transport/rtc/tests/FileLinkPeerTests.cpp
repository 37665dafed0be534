#include "PeerFixture.h"

#include "transport/rtc/FileLinkPeer.h"

using namespace Kestova::Testing;
using namespace Tarnivex::Transport;

namespace {
const QStringList NoIceServers;

std::string MediaLine(const std::string& sdp, const std::string& mid)
{
    // The m-section that holds "a=mid:<mid>".
    const auto at = sdp.find("a=mid:" + mid + "\r\n");
    if (at == std::string::npos)
        return {};
    const auto begin = sdp.rfind("m=", at);
    const auto end = sdp.find("m=", at);
    return sdp.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}
} // namespace

TEST(FileLinkPeer, TheMediaDecideTheChannelsAndTracksOfTheOffer)
{
    struct Case {
        bool voice, camera;
        int videoLines, audioLines;
    };
    for (const Case c : {Case{false, false, 0, 0}, Case{true, false, 0, 2}, Case{true, true, 2, 2}}) {
        FileLinkPeer peer(NoIceServers, true, c.voice, c.camera);
        EXPECT_EQ(peer.HasVoice(), c.voice);
        EXPECT_EQ(peer.HasCamera(), c.camera);
        const std::vector<std::uint8_t> frame{1, 2, 3};
        EXPECT_FALSE(peer.SendVoice(frame, 960)); // not open before the answer
        const auto sdp = ToStd(Await(peer.CreateOfferAsync(std::stop_token{})));
        const auto count = [&](const std::string& what) {
            int n = 0;
            for (auto at = sdp.find(what); at != std::string::npos; at = sdp.find(what, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(count("m=video"), c.videoLines) << sdp;
        EXPECT_EQ(count("m=audio"), c.audioLines) << sdp;
        EXPECT_EQ(count("m=application"), 1);
        if (c.voice) {
            const auto tech = MediaLine(sdp, "voice-tech"), client = MediaLine(sdp, "voice-client");
            EXPECT_NE(tech.find("a=sendonly"), std::string::npos) << tech;
            EXPECT_NE(tech.find("a=rtpmap:111 OPUS/48000/2"), std::string::npos) << tech;
            EXPECT_NE(client.find("a=recvonly"), std::string::npos) << client;
            EXPECT_NE(client.find("a=rtpmap:112 OPUS/48000/2"), std::string::npos) << client;
        }
        if (c.camera) {
            const auto tech = MediaLine(sdp, "cam-tech"), client = MediaLine(sdp, "cam-client");
            EXPECT_NE(tech.find("a=sendonly"), std::string::npos) << tech;
            EXPECT_NE(tech.find("a=rtpmap:102 H264/90000"), std::string::npos) << tech;
            EXPECT_NE(tech.find("nack"), std::string::npos) << tech;
            EXPECT_NE(client.find("a=recvonly"), std::string::npos) << client;
            EXPECT_NE(client.find("a=rtpmap:103 H264/90000"), std::string::npos) << client;
        }
    }
}

TEST(FileLinkPeer, CameraTimestampsAndAPeerWithoutCamera)
{
    EXPECT_EQ(FileLinkPeer::CameraTimestamp(1000, 10'000'000), 91000u);
    EXPECT_EQ(FileLinkPeer::CameraTimestamp(0xFFFFFFF0u, 10'000'000), 90000u - 16u);
    FileLinkPeer peer(NoIceServers, true, false, false);
    peer.RequestCameraKeyFrame(); // no camera: nothing happens
    EXPECT_FALSE(peer.SendCamera({}, 0));
}

TEST(FileLinkPeer, VoiceAndCameraFlowBothWaysWithExactTimestampsAndKeyFrameRequests)
{
    RawAgentOptions options;
    options.videoPayloadTypes = {103};
    options.soundPayloadType = 112;
    RawWebrtcAgent agent(options);
    PeerLog log;
    std::atomic<int> voice{0}, camera{0}, keyFrames{0};
    FileLinkPeer peer(NoIceServers, true, true, true);
    log.Attach(peer);
    peer.VoiceReceived.Subscribe([&](auto&, const ReceivedFrame& f) {
        if (!f.Data.isEmpty())
            ++voice;
    });
    peer.CameraReceived.Subscribe([&](auto&, const ReceivedFrame& f) {
        if (f.Data.startsWith(QByteArray("\0\0\0\1", 4)))
            ++camera;
    });
    peer.CameraKeyFrameRequested.Subscribe([&](auto&, const NoEventData&) { ++keyFrames; });
    Connect(peer, agent);
    ASSERT_TRUE(WaitOpen(peer, log, QStringLiteral("files")));
    ASSERT_TRUE(WaitOpen(peer, log, QStringLiteral("voice")));
    ASSERT_TRUE(WaitUntil([&] { return voice >= 10 && camera >= 10; }, ConnectLimit));

    // The technician's voice and camera: every frame leaves with the RTP timestamp asked for.
    const auto voiceBase = peer.SendingVoice()->TimestampBase;
    const auto cameraBase = peer.SendingCamera()->TimestampBase;
    const std::vector<std::uint8_t> opus{0xFC, 0xFF, 0xFE};
    std::vector<std::uint8_t> unit{0, 0, 0, 1, 0x65, 0x88};
    unit.resize(3000, 0x5A); // a few packets per unit
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(peer.SendVoice(opus, static_cast<std::uint32_t>(i * 960)));
        ASSERT_TRUE(peer.SendCamera(unit, std::int64_t(i) * 333'333));
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            return agent.ReceivedTimestamps(111).size() >= 20 && agent.ReceivedTimestamps(102).size() >= 20;
        },
        ConnectLimit));
    const auto voiceTs = agent.ReceivedTimestamps(111);
    const auto cameraTs = agent.ReceivedTimestamps(102);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(voiceTs[i], voiceBase + i * 960u) << i;
        EXPECT_EQ(cameraTs[i], FileLinkPeer::CameraTimestamp(cameraBase, std::int64_t(i) * 333'333)) << i;
    }

    ASSERT_TRUE(agent.RequestKeyFrame(102));
    EXPECT_TRUE(WaitUntil([&] { return keyFrames > 0; }, ConnectLimit));
    peer.RequestCameraKeyFrame();
    EXPECT_TRUE(WaitUntil([&] { return agent.KeyFrameRequests(103) > 0; }, ConnectLimit));

    EXPECT_TRUE(peer.SendMicrophoneState(true));
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const auto& m : agent.Messages())
                if (m.label == "voice" && m.data == R"({"v":1,"t":"mic","on":1})")
                    return true;
            return false;
        },
        ConnectLimit));
    peer.Dispose();
    EXPECT_FALSE(peer.SendVoice(opus, 0));
}
