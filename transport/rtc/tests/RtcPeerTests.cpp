#include "ChildProcess.h"
#include "ManualTimeSource.h"
#include "PeerFixture.h"

#include "transport/rtc/RtcLoop.h"
#include "transport/rtc/RtpDepacketizer.h"
#include "transport/rtc/ScreenReceiverPeer.h"
#include "transport/rtc/TrackSetup.h"

#include "protocols/ScreenLayoutProtocol.h"

#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <future>
#include <pthread.h>
#include <thread>

using namespace Kestova::Testing;
using namespace Kestova::Testing::Rtc;
using namespace Tarnivex::Transport;
using namespace std::chrono_literals;

namespace {

// The binding starts GStreamer before the test's own peers do, so that its sctp plugin is the one loaded.
[[maybe_unused]] const bool BindingFirst = (Tarnivex::Transport::Native::RtcLoop::Instance(), true);

const QStringList NoIceServers;

const QStringList Labels{"input-reliable", "input-motion", "screen-feedback", "pointer-motion",
                         "pointer-shape",  "files",        "elevation"};

int CandidateCount(const QString& sdp)
{
    return static_cast<int>(sdp.count(QStringLiteral("a=candidate:")));
}

struct FrameLog {
    std::mutex mutex;
    std::vector<ReceivedFrame> video;
    std::vector<ReceivedFrame> sound;
    std::vector<Tarnivex::Core::Subscription> subscriptions;
    void Attach(ScreenReceiverPeer& peer)
    {
        subscriptions.push_back(peer.FrameReceived.Subscribe([this](auto&, const ReceivedFrame& f) {
            std::lock_guard lock(mutex);
            video.push_back(f);
        }));
        subscriptions.push_back(peer.AudioReceived.Subscribe([this](auto&, const ReceivedFrame& f) {
            std::lock_guard lock(mutex);
            sound.push_back(f);
        }));
    }
    std::vector<ReceivedFrame> Screen(int screen)
    {
        std::lock_guard lock(mutex);
        std::vector<ReceivedFrame> out;
        for (const auto& f : video)
            if (f.Screen == screen)
                out.push_back(f);
        return out;
    }
    std::size_t Sounds()
    {
        std::lock_guard lock(mutex);
        return sound.size();
    }
};

} // namespace

TEST(ScreenReceiverPeer, TheOfferDescribesTheTracksWithExactMidsAndCarriesCandidatesOnlyOnceGathered)
{
    ScreenReceiverPeer peer(NoIceServers);
    const QString offer = Await(peer.CreateOfferAsync(std::stop_token{}));
    const auto sdp = ToStd(offer);

    // Before gathering completes webrtcbin's description has no candidate at all; the wait is what adds them.
    EXPECT_GE(CandidateCount(offer), 1) << sdp;
    EXPECT_NE(sdp.find("a=group:BUNDLE video video1 video2 video3 audio"), std::string::npos) << sdp;
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(sdp.find("a=mid:" + ToStd(Tarnivex::Contracts::Screen::ScreenLayoutProtocol::TrackMid(i)) +
                           "\r\n"),
                  std::string::npos);
        EXPECT_NE(sdp.find("a=rtpmap:" + std::to_string(96 + i) + " H264/90000"), std::string::npos);
        EXPECT_NE(sdp.find("a=rtcp-fb:" + std::to_string(96 + i) + " nack pli"), std::string::npos);
    }
    EXPECT_NE(sdp.find("a=mid:audio\r\n"), std::string::npos);
    EXPECT_NE(sdp.find("a=rtpmap:111 OPUS/48000/2"), std::string::npos); // peers refuse Opus without the "/2"
    EXPECT_NE(sdp.find("transport-wide-cc-extensions-01"), std::string::npos);
    EXPECT_NE(sdp.find("a=rtcp-fb:96 transport-cc"), std::string::npos);
    EXPECT_NE(sdp.find("a=max-message-size:262144"), std::string::npos);
    EXPECT_EQ(offer.count(QStringLiteral("a=recvonly")), 5);
    EXPECT_FALSE(peer.IsRelayed()); // no pair selected yet
}

TEST(ScreenReceiverPeer, GatheringIsBoundedAtFiveSecondsAndACancellationEndsTheWait)
{
    ManualTimeSource time;
    {
        ScreenReceiverPeer peer(NoIceServers, time);
        auto offer = peer.CreateOfferAsync(std::stop_token{});
        // Time runs out before the completion (posted to this thread) is seen: the description comes anyway.
        time.Advance(std::chrono::seconds(5));
        const QString sdp = Await(std::move(offer));
        EXPECT_NE(sdp.indexOf(QStringLiteral("m=video")), -1);
    }
    {
        ScreenReceiverPeer peer(NoIceServers, time);
        std::stop_source stop;
        auto offer = peer.CreateOfferAsync(stop.get_token());
        stop.request_stop();
        EXPECT_THROW(Await(std::move(offer)), Tarnivex::Core::OperationCanceledException);
    }
}

TEST(ScreenReceiverPeer, ReceivesScreensBySoundAndExactAccessUnitsAndCarriesEveryChannelBothWays)
{
    RawAgentOptions options;
    options.videoPayloadTypes = {96, 97};
    options.soundPayloadType = 111;
    options.slices = 4; // SPS and PPS before every slice of an IDR picture
    RawWebrtcAgent agent(options);
    PeerLog log;
    FrameLog frames;
    ScreenReceiverPeer peer(NoIceServers);
    log.Attach(peer);
    frames.Attach(peer);
    Connect(peer, agent);

    for (const auto& label : Labels)
        ASSERT_TRUE(WaitOpen(peer, log, label)) << ToStd(label);
    EXPECT_TRUE(log.Saw(PeerState::Connected));
    const auto channels = agent.Channels();
    ASSERT_EQ(channels.size(), 7u);
    for (const auto& label : Labels) {
        const bool motion = label.endsWith(QStringLiteral("-motion"));
        EXPECT_EQ(channels.at(ToStd(label)).ordered, !motion) << ToStd(label);
        EXPECT_EQ(channels.at(ToStd(label)).maxRetransmits, motion ? 0 : -1) << ToStd(label);
    }

    // Tracks are told apart by payload type: screen 0 carries what was sent on 96, screen 1 what was sent
    // on 97, and every unit is whole (all its slices) under the exact RTP timestamp it was sent with.
    ASSERT_TRUE(WaitUntil([&] { return frames.Screen(0).size() >= 40 && frames.Screen(1).size() >= 40; },
                          ConnectLimit));
    ASSERT_TRUE(WaitUntil([&] { return frames.Sounds() >= 20; }, ConnectLimit));
    for (int screen = 0; screen < 2; ++screen) {
        const auto sent = agent.SentSlices(96 + screen);
        int matched = 0;
        for (const auto& frame : frames.Screen(screen)) {
            auto it = sent.find(frame.RtpTimestamp);
            ASSERT_NE(it, sent.end()) << "screen " << screen << " ts " << frame.RtpTimestamp;
            const auto* data = reinterpret_cast<const std::uint8_t*>(frame.Data.constData());
            ASSERT_EQ(frame.Data.left(4), QByteArray("\0\0\0\1", 4));
            EXPECT_EQ(RawWebrtcAgent::Slices(data, frame.Data.size()), it->second) << "screen " << screen;
            ++matched;
        }
        EXPECT_GE(matched, 40);
    }
    EXPECT_TRUE(frames.Screen(2).empty());
    EXPECT_GE(peer.ReceivedFrames(), 80);
    EXPECT_GT(peer.ReceivedBytes(), 0);

    // Both ways on every channel; the console sends binary messages only.
    for (const auto& label : Labels) {
        const std::string text = "hello " + ToStd(label) + " ü";
        ASSERT_TRUE(peer.SendOnChannel(label, QString::fromStdString(text)));
        ASSERT_TRUE(agent.Send(ToStd(label), "from agent " + ToStd(label)));
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& label : Labels) {
                const auto got = log.On(label);
                if (std::find(got.begin(), got.end(),
                              QByteArray::fromStdString("from agent " + ToStd(label))) == got.end())
                    return false;
            }
            return true;
        },
        ConnectLimit));
    for (const auto& m : agent.Messages())
        EXPECT_FALSE(m.text) << m.label;

    EXPECT_TRUE(peer.Send(peer.ReliableInputChannel(), QStringLiteral("key")));
    EXPECT_TRUE(peer.RequestPointerRefresh());
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& m : agent.Messages())
                if (m.label == "pointer-shape" && m.data == R"({"v":1,"t":"refresh"})")
                    return true;
            return false;
        },
        ConnectLimit));
    EXPECT_EQ(peer.MotionBuffered(), 0);

    EXPECT_FALSE(peer.IsRelayed());

    peer.Dispose();
    EXPECT_FALSE(peer.SendOnChannel(QStringLiteral("files"), QStringLiteral("late")));
    EXPECT_EQ(peer.BufferedAmount(QStringLiteral("files")), 0);
    EXPECT_EQ(peer.MotionBuffered(), 0);
    EXPECT_FALSE(peer.IsRelayed());
    peer.Dispose();
}

TEST(RtcPeerStats, TheSelectedPairIsReadByIdSoTheLocalCandidateIsOurs)
{
    RawAgentOptions options;
    options.videoPayloadTypes = {96};
    RawWebrtcAgent agent(options);
    PeerLog log;
    PathPeer peer;
    log.Attach(peer);
    const QString offer = Await(peer.CreateOfferAsync(std::stop_token{}));
    const std::string answer = agent.Answer(ToStd(offer));
    Await(peer.ApplyAnswerAsync(QString::fromStdString(answer)));
    ASSERT_TRUE(WaitOpen(peer, log, QStringLiteral("files")));
    std::pair<QString, QString> pair;
    ASSERT_TRUE(WaitUntil(
        [&] {
            pair = peer.ReadSelectedPair();
            return !pair.first.isEmpty();
        },
        ConnectLimit));
    // 1.22 types the entries the wrong way round: read by type, "local" would carry the agent's port.
    const QRegularExpression ours(
        QStringLiteral("a=candidate:\\S+ 1 \\S+ \\d+ \\S+ %1 typ").arg(PortOf(pair.first)));
    EXPECT_TRUE(ours.match(offer).hasMatch()) << ToStd(pair.first) << "\n" << ToStd(offer);
    const QRegularExpression theirs(
        QStringLiteral("a=candidate:\\S+ 1 \\S+ \\d+ \\S+ %1 typ").arg(PortOf(pair.second)));
    EXPECT_TRUE(theirs.match(QString::fromStdString(answer)).hasMatch()) << ToStd(pair.second);
    EXPECT_TRUE(pair.first.contains(QStringLiteral("typ host")));
}

TEST(ScreenReceiverPeer, KeyFrameRequestsReachTheSenderOfTheirScreen)
{
    RawAgentOptions options;
    options.videoPayloadTypes = {96, 97};
    RawWebrtcAgent agent(options);
    FrameLog frames;
    ScreenReceiverPeer peer(NoIceServers);
    frames.Attach(peer);
    Connect(peer, agent);
    ASSERT_TRUE(WaitUntil([&] { return frames.Screen(1).size() >= 5; }, ConnectLimit));
    peer.RequestKeyFrame(-1);
    peer.RequestKeyFrame(4);
    // Each request reaches the sender of its own screen, found by payload type. A webrtcbin sender ignores
    // a request that comes within two round trips of the last one from the same peer, whatever the
    // screen, so a request is repeated until it is seen, as the session does for a missing key frame.
    auto askUntilSeen = [&](int screen) {
        return WaitUntil(
            [&] {
                peer.RequestKeyFrame(screen);
                return WaitUntil([&] { return agent.KeyFrameRequests(96 + screen) >= 1; }, 500ms);
            },
            ConnectLimit);
    };
    ASSERT_TRUE(askUntilSeen(1));
    EXPECT_EQ(agent.KeyFrameRequests(96), 0);
    EXPECT_TRUE(askUntilSeen(0));
}

TEST(ScreenReceiverPeer, LostPacketsAreAskedForAgain)
{
    // webrtcbin as the offerer can make jitterbuffers that never send a NACK, even with NACK negotiated:
    // lost packets must be asked for whether or not the answer offers retransmissions.
    for (const bool retransmit : {true, false}) {
        RawAgentOptions options;
        options.videoPayloadTypes = {96};
        options.dropEveryNthVideoPacket = 25;
        options.retransmit = retransmit;
        RawWebrtcAgent agent(options);
        ScreenReceiverPeer peer(NoIceServers);
        Connect(peer, agent);
        EXPECT_TRUE(WaitUntil([&] { return agent.NackFeedback() > 0; }, ConnectLimit)) << retransmit;
        if (retransmit) {
            EXPECT_TRUE(WaitUntil([&] { return agent.RetransmissionRequests() > 0; }, ConnectLimit));
        }
    }
}

TEST(ScreenReceiverPeer, HandlersRunOnTheBindingsOwnLoopAndMayCallBackIntoThePeer)
{
    // Waiting on a webrtcbin promise inside webrtcbin's own callback thread hangs for good: the binding's
    // callbacks run on its own loop, so a handler may even ask for the statistics.
    RawAgentOptions options;
    RawWebrtcAgent agent(options);
    std::atomic<bool> askedInHandler{false};
    std::atomic<bool> onLoop{false};
    std::atomic<bool> onMain{false};
    PeerLog log;
    ScreenReceiverPeer peer(NoIceServers);
    auto stateSubscription = peer.StateChanged.Subscribe([&](RtcPeer& sender, PeerState state) {
        if (state != PeerState::Connected)
            return;
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        onLoop = std::string(name) == "rtc-boucle";
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        (void)sender.IsRelayed();
        askedInHandler = true;
    });
    auto messageSubscription = peer.MessageReceived.Subscribe(
        [](RtcPeer& sender, const DataChannelMessage&) { (void)sender.IsRelayed(); });
    Connect(peer, agent);
    ASSERT_TRUE(WaitUntil([&] { return askedInHandler.load(); }, ConnectLimit));
    EXPECT_TRUE(onLoop);
    EXPECT_FALSE(onMain);
    log.Attach(peer);
    EXPECT_TRUE(WaitOpen(peer, log, QStringLiteral("files")));
}

TEST(ScreenReceiverPeer, AThrowingHandlerStopsNeitherTheOthersNorTheNextCallback)
{
    RawAgentOptions options;
    RawWebrtcAgent agent(options);
    PeerLog log;
    ScreenReceiverPeer peer(NoIceServers);
    auto failing =
        peer.MessageReceived.Subscribe([](auto&, const auto&) { throw std::runtime_error("handler"); });
    log.Attach(peer);
    Connect(peer, agent);
    ASSERT_TRUE(WaitOpen(peer, log, QStringLiteral("files")));
    ASSERT_TRUE(peer.SendOnChannel(QStringLiteral("files"), QStringLiteral("second")));
    EXPECT_TRUE(WaitUntil([&] { return log.On(QStringLiteral("files")).size() >= 2; }, ConnectLimit));
}

TEST(ScreenReceiverPeer, DisposeWaitsForAHandlerInFlightOnTheBindingsLoop)
{
    // The channel's sink holds the peer weakly and runs through its connection's gate: Dispose on another
    // thread returns only once the handler in flight on the binding's loop is done (nothing of GStreamer's
    // waits for that thread), and no message reaches a handler after it.
    RawAgentOptions options;
    RawWebrtcAgent agent(options);
    ScreenReceiverPeer peer(NoIceServers);
    std::promise<void> release;
    const auto released = release.get_future().share();
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> disposed{false};
    std::atomic<bool> afterDispose{false};
    auto subscription = peer.MessageReceived.Subscribe([&](RtcPeer&, const DataChannelMessage&) {
        if (disposed)
            afterDispose = true;
        if (calls.fetch_add(1) != 0)
            return;
        inside = true;
        released.wait();
        inside = false;
    });
    Connect(peer, agent);
    // The echoing agent sends the probe back once the channel is open both ways.
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (inside)
                return true;
            peer.SendOnChannel(QStringLiteral("files"), QStringLiteral("probe"));
            return WaitUntil([&] { return inside.load(); }, 300ms);
        },
        ConnectLimit));
    std::atomic<bool> disposing{false};
    std::atomic<bool> returnedInside{false};
    std::thread disposer([&] {
        disposing = true;
        peer.Dispose();
        returnedInside = inside.load();
        disposed = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return disposing.load(); }, ConnectLimit));
    // A Dispose that did not wait would return while the handler is still held; one that waits is still
    // inside when the window ends, which is how the test passes (the window never fails a right one).
    EXPECT_FALSE(WaitUntil([&] { return disposed.load(); }, 2s));
    release.set_value();
    disposer.join();
    EXPECT_FALSE(returnedInside);
    EXPECT_FALSE(afterDispose);
}

TEST(RtcPeerMessages, EmptyMessagesAreRefusedAndTheChannelKeepsWorking)
{
    // webrtcbin reports an empty message as sent and then stalls the channel.
    RawAgentOptions options;
    RawWebrtcAgent agent(options);
    PeerLog log;
    ScreenReceiverPeer peer(NoIceServers);
    log.Attach(peer);
    Connect(peer, agent);
    ASSERT_TRUE(WaitOpen(peer, log, QStringLiteral("files")));
    EXPECT_FALSE(peer.SendBinary(QStringLiteral("files"), {}));
    EXPECT_FALSE(peer.SendOnChannel(QStringLiteral("files"), QString()));
    const std::vector<std::uint8_t> after{1, 2, 3};
    ASSERT_TRUE(peer.SendBinary(QStringLiteral("files"), after));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto got = log.On(QStringLiteral("files"));
            return !got.empty() && got.back() == QByteArray("\1\2\3", 3);
        },
        ConnectLimit));
    EXPECT_FALSE(peer.SendOnChannel(QStringLiteral("no-such-channel"), QStringLiteral("x")));
}

TEST(RtcPeerMessages, APeerThatAnnouncesNoSizeGetsAtMost65536BytesAndALargerSendFails)
{
    RawAgentOptions options;
    options.maxMessageSize.reset();
    options.echo = false;
    RawWebrtcAgent agent(options);
    PeerLog log;
    ScreenReceiverPeer peer(NoIceServers);
    log.Attach(peer);
    Connect(peer, agent);
    ASSERT_TRUE(WaitUntil([&] { return agent.Channels().size() == 7 && peer.SendOnChannel("files", "x"); },
                          ConnectLimit));
    const std::vector<std::uint8_t> fits(65536, 7), tooLarge(65537, 7);
    EXPECT_TRUE(peer.SendBinary(QStringLiteral("files"), fits));
    EXPECT_FALSE(peer.SendBinary(QStringLiteral("files"), tooLarge));
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& m : agent.Messages())
                if (m.data.size() == fits.size())
                    return true;
            return false;
        },
        ConnectLimit));
    for (const auto& m : agent.Messages())
        EXPECT_LE(m.data.size(), 65536u);
}

// While a large message is handed over in pieces, usrsctp may already hand over the next messages of the
// same stream whole: a message sent right after a large one on a busy association arrives inside it unless
// the sctp plugin keeps the stream's messages apart. Each round is such a chance.
TEST(RtcPeerMessages, MessagesUpTo262144BytesArriveWholeBothWaysUnderABulkTransfer)
{
    if (Tarnivex::Transport::Native::RtcLoop::SctpPluginFolder().empty())
        GTEST_SKIP() << "the sctp plugin that reassembles large messages is not built here";
    RawAgentOptions options;
    RawWebrtcAgent agent(options);
    PeerLog log;
    ScreenReceiverPeer peer(NoIceServers);
    log.Attach(peer);
    Connect(peer, agent);
    for (const auto& label : Labels)
        ASSERT_TRUE(WaitOpen(peer, log, label));
    GstPlugin* sctp = gst_registry_find_plugin(gst_registry_get(), "sctp");
    ASSERT_NE(sctp, nullptr);
    EXPECT_EQ(std::string(gst_plugin_get_filename(sctp)),
              Tarnivex::Transport::Native::RtcLoop::SctpPluginFolder() + "/libgstsctp.so");
    gst_object_unref(sctp);
    const std::vector<int> sizes{1, 65536, 65537, 200000, 262144};
    std::vector<std::uint8_t> bulk(60000, 0xEE);
    constexpr int Rounds = 24;
    for (int round = 0; round < Rounds; ++round)
        for (int size : sizes) {
            peer.SendBinary(QStringLiteral("files"), bulk);
            std::vector<std::uint8_t> message(size);
            for (int i = 0; i < size; ++i)
                message[i] = static_cast<std::uint8_t>((i * 7 + size + round) & 0xFF);
            ASSERT_TRUE(peer.SendBinary(QStringLiteral("input-reliable"), message)) << size;
        }
    // The agent echoes: what comes back must be the same messages, whole and in order.
    auto echoed = [&] {
        auto got = log.On(QStringLiteral("input-reliable"));
        std::erase_if(got, [](const QByteArray& m) { return m.startsWith("open?"); });
        return got;
    };
    const std::size_t expected = Rounds * sizes.size();
    ASSERT_TRUE(WaitUntil([&] { return echoed().size() >= expected; }, 60s));
    const auto got = echoed();
    ASSERT_EQ(got.size(), expected);
    for (int round = 0, n = 0; round < Rounds; ++round)
        for (int size : sizes) {
            ASSERT_EQ(got[n].size(), size) << "message " << n;
            for (int i = 0; i < size; i += 4099)
                ASSERT_EQ(static_cast<std::uint8_t>(got[n][i]),
                          static_cast<std::uint8_t>((i * 7 + size + round) & 0xFF));
            ++n;
        }
}

TEST(RtcPeerLiveness, AKilledRemoteProcessIsSeenAsFailedWithinAMinute)
{
    TestProcess agent;
    agent.start(QStringLiteral(KESTOVA_RAW_AGENT_PROCESS));
    ASSERT_TRUE(agent.waitForStarted(10000));
    PeerLog log;
    ScreenReceiverPeer peer(NoIceServers);
    log.Attach(peer);
    const QString offer = Await(peer.CreateOfferAsync(std::stop_token{}));
    agent.write(offer.toUtf8() + "\n.\n");
    QByteArray answer;
    ASSERT_TRUE(WaitUntil(
        [&] {
            answer += agent.readAllStandardOutput();
            return answer.contains("\n.\n");
        },
        ConnectLimit));
    Await(peer.ApplyAnswerAsync(QString::fromUtf8(answer.left(answer.indexOf("\n.\n")))));
    ASSERT_TRUE(WaitUntil([&] { return log.Saw(PeerState::Connected); }, ConnectLimit));

    agent.kill();
    agent.waitForFinished(10000);
    // Without keep-alive connectivity checks the connection stays "connected" for minutes.
    EXPECT_TRUE(WaitUntil([&] { return log.Saw(PeerState::Failed); }, 75s));
}

TEST(ScreenReceiverPeer, ASenderThatNeverEndsItsUnitIsCutOffAndAskedForAKeyFrame)
{
    // A hostile agent keeps one RTP timestamp and never marks a packet: the unit would grow without end.
    // The binding drops it at its bound and asks for a key frame; the next unit arrives whole.
    RawAgentOptions options;
    options.rtpPayloadType = 96;
    RawWebrtcAgent agent(options);
    FrameLog frames;
    ScreenReceiverPeer peer(NoIceServers);
    frames.Attach(peer);
    Connect(peer, agent);
    ASSERT_TRUE(WaitUntil([&] { return agent.ConnectionState() == "connected"; }, ConnectLimit));

    std::string slice(1200, '\x5A');
    slice[0] = 0x41; // a slice of a non-IDR picture
    // Written at the connection's pace; twice the bound allows for what the jitterbuffer or the socket lose.
    const auto packets = 2 * Tarnivex::Transport::Native::H264Depacketizer::MaxUnitBytes / (slice.size() + 4);
    for (std::size_t i = 0; i < packets && (i % 1024 != 0 || agent.KeyFrameRequests(96) == 0); ++i)
        ASSERT_TRUE(agent.SendRtp(3000, false, slice));
    EXPECT_TRUE(WaitUntil([&] { return agent.KeyFrameRequests(96) > 0; }, ConnectLimit));

    const std::string small{'\x41', '\x01', '\x02'};
    std::uint32_t timestamp = 3000;
    ASSERT_TRUE(WaitUntil(
        [&] {
            agent.SendRtp(timestamp += 3000, true, small);
            return WaitUntil([&] { return !frames.Screen(0).empty(); }, 300ms);
        },
        ConnectLimit));
    const auto first = frames.Screen(0).front();
    EXPECT_EQ(first.Data, QByteArray("\x00\x00\x00\x01\x41\x01\x02", 7)) << first.Data.size() << " bytes";
}
