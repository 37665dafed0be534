/*
 * Tests the file link's peer: the offer it writes for each choice of media, the arithmetic of its
 * camera timestamps, and calls against a RawWebrtcAgent. The calls connect first, wait for the
 * channels to open, send frames and then compare the RTP timestamps the agent recorded with those
 * asked for. WrappingSender takes the real peer's place where a test has to choose the first
 * timestamp, so that the 32-bit wrap falls among a few frames.
 */
#include "PeerFixture.h"

#include "transport/rtc/FileLinkPeer.h"
#include "transport/rtc/RtcTrack.h"
#include "transport/rtc/TrackSetup.h"

using namespace Kestova::Testing;
using namespace Kestova::Testing::Rtc;
using namespace Tarnivex::Transport;

namespace {
const QStringList NoIceServers;

std::string MediaLine(const std::string& sdp, const std::string& mid)
{
    // The m-section that holds "a=mid:<mid>".
    const auto at = sdp.find("a=mid:" + mid + "\r\n");
    // The line end in the search text keeps a mid from matching a longer one that begins the same
    // way. An absent mid gives empty text, on which the callers' checks fail.
    if (at == std::string::npos)
        return {};
    // The search goes back to the "m=" that opens the section, then on to the next one; the last
    // section has none after it and runs to the end of the text.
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
    // Each medium takes a sending and a receiving section: voice alone gives two audio lines,
    // voice with camera two of each kind.
    for (const Case c : {Case{false, false, 0, 0}, Case{true, false, 0, 2}, Case{true, true, 2, 2}}) {
        FileLinkPeer peer(NoIceServers, true, c.voice, c.camera);
        EXPECT_EQ(peer.HasVoice(), c.voice);
        EXPECT_EQ(peer.HasCamera(), c.camera);
        const std::vector<std::uint8_t> frame{1, 2, 3};
        EXPECT_FALSE(peer.SendVoice(frame, 960)); // not open before the answer
        const auto sdp = ToStd(Await(peer.CreateOfferAsync(std::stop_token{})));
        const auto count = [&](const std::string& what) {
            int n = 0;
            // Each search restarts one character past the last match, which keeps the loop moving.
            for (auto at = sdp.find(what); at != std::string::npos; at = sdp.find(what, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(count("m=video"), c.videoLines) << sdp;
        EXPECT_EQ(count("m=audio"), c.audioLines) << sdp;
        // All data channels share one application section, however many there are.
        EXPECT_EQ(count("m=application"), 1);
        if (c.voice) {
            // The two directions have their own mids and payload types, 111 out and 112 in, so a
            // swapped pair fails here.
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
    // The time is in units of 100 ns: 10,000,000 is one second, or 90,000 ticks at 90 kHz, and
    // 1000 + 90,000 = 91,000.
    EXPECT_EQ(FileLinkPeer::CameraTimestamp(1000, 10'000'000), 91000u);
    // This base is 16 short of 2^32, so 16 of the 90,000 ticks bring it to 0 and 89,984 remain.
    EXPECT_EQ(FileLinkPeer::CameraTimestamp(0xFFFFFFF0u, 10'000'000), 90000u - 16u);
    // 13 h 15 min and one second after the base: the 90 kHz clock has run through 2^32 once.
    EXPECT_EQ(FileLinkPeer::CameraTimestamp(1000, 477'218'588'445 + 10'000'000), 91000u);
    FileLinkPeer peer(NoIceServers, true, false, false);
    peer.RequestCameraKeyFrame(); // no camera: nothing happens
    EXPECT_FALSE(peer.SendCamera({}, 0));
}

TEST(FileLinkPeer, VoiceAndCameraFlowBothWaysWithExactTimestampsAndKeyFrameRequests)
{
    RawAgentOptions options;
    // These are the payload types of the peer's two receiving sections, cam-client and
    // voice-client; what the peer sends is looked up under 102 and 111.
    options.videoPayloadTypes = {103};
    options.soundPayloadType = 112;
    RawWebrtcAgent agent(options);
    PeerLog log;
    // Declared before the peer, so the counters outlive it and the handlers that write to them;
    // atomic, as handlers may run on other threads while the test polls.
    std::atomic<int> voice{0}, camera{0}, keyFrames{0};
    FileLinkPeer peer(NoIceServers, true, true, true);
    log.Attach(peer);
    // The handlers are subscribed before Connect, so that no early frame or request is missed.
    auto voiceSubscription = peer.VoiceReceived.Subscribe([&](auto&, const ReceivedFrame& f) {
        if (!f.Data.isEmpty())
            ++voice;
    });
    auto cameraSubscription = peer.CameraReceived.Subscribe([&](auto&, const ReceivedFrame& f) {
        // The length is given because the text begins with a zero byte and would otherwise read as
        // empty.
        if (f.Data.startsWith(QByteArray("\0\0\0\1", 4)))
            ++camera;
    });
    auto keyFrameSubscription = peer.CameraKeyFrameRequested.Subscribe([&](auto&) { ++keyFrames; });
    Connect(peer, agent);
    ASSERT_TRUE(WaitOpen(peer, log, QStringLiteral("files")));
    ASSERT_TRUE(WaitOpen(peer, log, QStringLiteral("voice")));
    ASSERT_TRUE(WaitUntil([&] { return voice >= 10 && camera >= 10; }, ConnectLimit));

    // The technician's voice and camera: every frame leaves with the RTP timestamp asked for.
    const auto voiceBase = peer.SendingVoice()->TimestampBase;
    const auto cameraBase = peer.SendingCamera()->TimestampBase;
    const std::vector<std::uint8_t> opus{0xFC, 0xFF, 0xFE};
    // A start code, then 0x65, whose low five bits are 5: an IDR slice. The filler added below has
    // no zero byte, so no second start code appears in the unit.
    std::vector<std::uint8_t> unit{0, 0, 0, 1, 0x65, 0x88};
    unit.resize(3000, 0x5A); // a few packets per unit
    // 960 ticks are 20 ms at 48 kHz. 333,333 units of 100 ns are just under a thirtieth of a
    // second, not a whole number of 90 kHz ticks, so the expected camera values come from
    // CameraTimestamp, not from a fixed step.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(peer.SendVoice(opus, static_cast<std::uint32_t>(i * 960)));
        ASSERT_TRUE(peer.SendCamera(unit, std::int64_t(i) * 333'333));
    }
    // The comparison by index needs one entry per frame from the agent, although a camera unit
    // travels in several packets.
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

    // Requests are checked in both directions: the agent asks for the stream the peer sends (102),
    // then the peer asks for the one it receives (103).
    ASSERT_TRUE(agent.RequestKeyFrame(102));
    EXPECT_TRUE(WaitUntil([&] { return keyFrames > 0; }, ConnectLimit));
    peer.RequestCameraKeyFrame();
    EXPECT_TRUE(WaitUntil([&] { return agent.KeyFrameRequests(103) > 0; }, ConnectLimit));

    EXPECT_TRUE(peer.SendMicrophoneState(true));
    EXPECT_TRUE(WaitUntil(
        [&] {
            // The message is compared as exact text, so the order of the keys and the spacing
            // count too.
            for (const auto& m : agent.Messages())
                if (m.label == "voice" && m.data == R"({"v":1,"t":"mic","on":1})")
                    return true;
            return false;
        },
        ConnectLimit));
    peer.Dispose();
    // After Dispose, sending has to be refused with false rather than by an exception.
    EXPECT_FALSE(peer.SendVoice(opus, 0));
}

namespace {

// A peer with a voice and a camera track as the file link sends them, whose RTP timestamps start where the
// test says: just short of 2^32, as a call whose random base was high comes to after a while.
class WrappingSender final : public RtcPeer {
public:
    WrappingSender(std::uint32_t voiceStart, std::uint32_t cameraStart)
        : RtcPeer(NoIceServers, true, Tarnivex::Core::TimeSource::System())
    {
        // This channel gives the test something to wait on: once it is open, the connection is up.
        Track(CreateDataChannel(Connection(), "files", false));
        Voice = Add({Native::RtcDirection::SendOnly,
                     Native::RtcCodec::Opus,
                     111,
                     QStringLiteral("voice-tech"),
                     QStringLiteral("audio"),
                     {},
                     OpusProfile},
                    48000, voiceStart);
        Camera = Add({Native::RtcDirection::SendOnly,
                      Native::RtcCodec::H264,
                      102,
                      QStringLiteral("cam-tech"),
                      QStringLiteral("video"),
                      {},
                      H264Profile},
                     90000, cameraStart);
    }
    // Runs while Voice and Camera still exist; the members go away before the RtcPeer base does.
    ~WrappingSender() override { Dispose(); }
    using RtcPeer::ApplyAnswerAsync;
    using RtcPeer::CreateOfferAsync;

    static bool Send(const std::shared_ptr<Native::RtcTrack>& track, std::uint32_t timestamp,
                     const std::vector<std::uint8_t>& frame)
    {
        if (!track->IsOpen())
            return false;
        // Set before each Send, which takes only the bytes and has no timestamp of its own.
        track->SetRtpTimestamp(timestamp);
        return track->Send(frame);
    }

    std::shared_ptr<Native::RtcTrack> Voice;
    std::shared_ptr<Native::RtcTrack> Camera;

private:
    std::shared_ptr<Native::RtcTrack> Add(const TrackSpec& description, std::uint32_t clockRate,
                                          std::uint32_t start)
    {
        auto track = AddTrack(Connection(), description, DrawSsrc());
        Native::RtcPacketizerOptions packetizer;
        packetizer.ssrc = DrawSsrc();
        packetizer.cname = "wrapping";
        packetizer.payloadType = static_cast<std::uint8_t>(description.payloadType);
        packetizer.clockRate = clockRate;
        // The chosen start enters here; with a random one, the wrap would almost never fall within
        // a dozen frames.
        packetizer.timestamp = start;
        // At this limit the 3000-byte camera unit needs several packets, which all carry the same
        // timestamp.
        packetizer.maxFragmentSize = 1200;
        track->SetPacketizer(packetizer);
        return track;
    }
};

} // namespace

TEST(FileLinkPeer, SendingTimestampsWrapAtThirtyTwoBits)
{
    // Six frames of each kind before the timestamps wrap and six after: every one leaves with exactly the
    // timestamp asked for, modulo 2^32. (The time since the track's offset passing 2^32 itself, after 13 h
    // of camera or 24 h of voice, is RtpElapsed's test.)
    constexpr int Frames = 12;
    // Unsigned arithmetic gives 2^32 - 5760 = 4,294,961,536: frame 6 lands exactly on 0 and the
    // last, frame 11, on 4800.
    const std::uint32_t voiceStart = 0u - (Frames / 2) * 960u;
    // 3000 ticks are a thirtieth of a second at 90 kHz. The first frame is at 2^32 - 18,000 and
    // the last at 15,000.
    const std::uint32_t cameraStart = 0u - (Frames / 2) * 3000u;
    RawAgentOptions options;
    options.videoPayloadTypes = {103};
    options.soundPayloadType = 112;
    RawWebrtcAgent agent(options);
    PeerLog log;
    WrappingSender peer(voiceStart, cameraStart);
    log.Attach(peer);
    Connect(peer, agent);
    ASSERT_TRUE(WaitOpen(peer, log, QStringLiteral("files")));

    const std::vector<std::uint8_t> opus{0xFC, 0xFF, 0xFE};
    std::vector<std::uint8_t> unit{0, 0, 0, 1, 0x65, 0x88};
    unit.resize(3000, 0x5A);
    std::vector<std::uint32_t> wantVoice;
    std::vector<std::uint32_t> wantCamera;
    for (std::uint32_t i = 0; i < Frames; ++i) {
        wantVoice.push_back(voiceStart + i * 960u);
        wantCamera.push_back(cameraStart + i * 3000u);
        ASSERT_TRUE(WrappingSender::Send(peer.Voice, wantVoice.back(), opus));
        ASSERT_TRUE(WrappingSender::Send(peer.Camera, wantCamera.back(), unit));
    }
    // Checks the test's own premise: the last voice timestamp, 4800, is below the first only
    // because the sum wrapped.
    EXPECT_LT(wantVoice.back(), wantVoice.front()); // wrapped
    ASSERT_TRUE(WaitUntil(
        [&] {
            return agent.ReceivedTimestamps(111).size() >= std::size_t(Frames) &&
                   agent.ReceivedTimestamps(102).size() >= std::size_t(Frames);
        },
        ConnectLimit))
        << agent.ReceivedTimestamps(111).size() << " voice and " << agent.ReceivedTimestamps(102).size()
        << " camera frames";
    const auto voiceTs = agent.ReceivedTimestamps(111);
    const auto cameraTs = agent.ReceivedTimestamps(102);
    // Whole vectors are compared, so a lost, repeated or reordered frame among the first twelve
    // fails; entries past them are left out.
    EXPECT_EQ(std::vector<std::uint32_t>(voiceTs.begin(), voiceTs.begin() + Frames), wantVoice);
    EXPECT_EQ(std::vector<std::uint32_t>(cameraTs.begin(), cameraTs.begin() + Frames), wantCamera);
}
