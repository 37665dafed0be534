// The camera half of the voice link: its switch and failure texts, the end user's camera states, and the
// camera call over the file link against a raw webrtcbin remote side (our camera from a fake device out on
// 102, the remote camera in on 103 and decoded), a remote side that vanishes mid-call and one that never
// connects; and a call against the agent double, with voice both ways through the test services' sound
// server and both cameras.
#include "AgentDoubleProcess.h"
#include "FakeCamera.h"
#include "RawAgentServer.h"
#include "SoundServerTools.h"
#include "ToneAnalysis.h"

#include "core/Errors.h"
#include "localization/MediaTexts.h"
#include "media/camera/Cameras.h"
#include "media/video/OpenH264Encoder.h"
#include "media/video/OpenH264Library.h"
#include "session/DeviceSwitch.h"
#include "session/VoiceLink.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

using namespace Tarnivex;
using namespace Tarnivex::Session;
using namespace std::chrono_literals;
using Kestova::Testing::Session::EndUserSide;
using Kestova::Testing::Session::LinkUnderTest;
using Localization::MediaTexts;
using Tarnivex::Media::Video::CameraFrame;
using Tarnivex::Media::Video::CameraFrameHandler;
using Tarnivex::Media::Video::CameraProblem;
using Tarnivex::Media::Video::CameraUnavailableException;
using Tarnivex::Media::Video::ICameraCapture;
using Tarnivex::Media::Video::ICameraEncoder;

namespace {

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s)
{
    return Kestova::Testing::WaitUntil(condition, limit);
}

template <typename T> bool Finished(const QFuture<T>& future)
{
    return WaitFor([&] { return future.isFinished(); });
}

// A failure of its own kind that happens to derive from the camera's.
class ProbeFailure : public CameraUnavailableException {
public:
    ProbeFailure() : CameraUnavailableException(CameraProblem::Busy, QStringLiteral("sonde")) {}
};

} // namespace

TEST(CameraFailureTexts, EachProblemHasItsTextAndAnythingElseSaysWhatHappened)
{
    const auto describe = [](auto failure) {
        return DeviceSwitch::DescribeCamera(std::make_exception_ptr(failure));
    };
    const struct {
        CameraProblem problem;
        QString text;
    } rows[] = {
        {CameraProblem::NoCamera, MediaTexts::NoCamera()},
        {CameraProblem::AccessDenied, MediaTexts::CameraAccessDeniedLinux()},
        {CameraProblem::Busy, MediaTexts::CameraBusy()},
        {CameraProblem::FormatUnsupported, MediaTexts::CameraFormatUnsupported()},
        {CameraProblem::NotOnThisSystem, MediaTexts::CameraNotOnThisSystem()},
        {CameraProblem::Unavailable, MediaTexts::CameraUnavailable(u"VIDIOC_DQBUF : erreur 5"_qs)},
    };
    for (const auto& row : rows)
        EXPECT_EQ(describe(CameraUnavailableException(row.problem, u"VIDIOC_DQBUF : erreur 5"_qs)), row.text)
            << static_cast<int>(row.problem);
    EXPECT_EQ(describe(ProbeFailure()), MediaTexts::CameraUnavailable(u"sonde"_qs));
    EXPECT_EQ(describe(std::runtime_error("OpenH264 absent")),
              MediaTexts::CameraUnavailable(u"OpenH264 absent"_qs));
    EXPECT_EQ(MediaTexts::NoCamera(), u"No camera is connected or enabled on this computer. Camera off."_qs);
    EXPECT_THROW(DeviceSwitch::DescribeCamera(nullptr), Core::ArgumentError);
}

namespace {

// A camera the test drives by hand.
struct HandCameras {
    std::mutex Mutex;
    CameraFrameHandler OnFrame;
    Tarnivex::Media::Video::CameraFaultHandler OnFault;
    std::atomic<int> Opened{0};
    std::atomic<int> Disposed{0};
    std::function<void()> FailOpening; // throws when set

    class Camera final : public ICameraCapture {
    public:
        explicit Camera(HandCameras& owner) : owner_(owner) {}
        void SetFaulted(Tarnivex::Media::Video::CameraFaultHandler handler) override
        {
            std::lock_guard lock(owner_.Mutex);
            owner_.OnFault = std::move(handler);
        }
        void Dispose() override { ++owner_.Disposed; }

    private:
        HandCameras& owner_;
    };

    VoiceLink::CameraParts Parts()
    {
        VoiceLink::CameraParts parts;
        parts.Open = [this](CameraFrameHandler onFrame) -> std::unique_ptr<ICameraCapture> {
            if (FailOpening)
                FailOpening();
            std::lock_guard lock(Mutex);
            OnFrame = std::move(onFrame);
            ++Opened;
            return std::make_unique<Camera>(*this);
        };
        parts.Encoder = [](int, int, float, int) -> std::unique_ptr<ICameraEncoder> {
            struct Units final : ICameraEncoder {
                std::optional<QByteArray> Encode(const CameraFrame&, std::int64_t) override
                {
                    return QByteArray("\0\0\0\1\x65", 5);
                }
                void SetBitrate(int) override {}
                void ForceKeyFrame() override {}
                void Dispose() override {}
            };
            return std::make_unique<Units>();
        };
        return parts;
    }
    void Fault(const std::exception_ptr& failure)
    {
        Tarnivex::Media::Video::CameraFaultHandler handler;
        {
            std::lock_guard lock(Mutex);
            handler = OnFault;
        }
        handler(failure);
    }
};

// A voice link over a file-link peer that is not connected: what goes out is dropped, what comes in is
// raised on the peer by the test.
struct UnconnectedLink {
    explicit UnconnectedLink(bool camera)
        : peer(std::make_shared<Transport::FileLinkPeer>(QStringList{}, true, true, camera)),
          link(std::make_unique<VoiceLink>(peer, VoiceCall::Streams::Default(), cameras.Parts()))
    {
        subscriptions.push_back(link->ClientCameraChanged.Subscribe([this](VoiceLink&, bool on) {
            std::lock_guard lock(mutex);
            clientCamera.push_back(on);
        }));
        subscriptions.push_back(link->CameraFailed.Subscribe([this](VoiceLink&, const QString& text) {
            std::lock_guard lock(mutex);
            failures.push_back(text);
        }));
    }
    ~UnconnectedLink()
    {
        link->Dispose();
        peer->Dispose();
    }
    void Say(const char* state)
    {
        peer->MessageReceived.Raise(*peer, Transport::DataChannelMessage{u"voice"_qs, QByteArray(state)});
    }
    std::vector<bool> ClientCamera()
    {
        std::lock_guard lock(mutex);
        return clientCamera;
    }
    std::vector<QString> Failures()
    {
        std::lock_guard lock(mutex);
        return failures;
    }

    HandCameras cameras;
    std::shared_ptr<Transport::FileLinkPeer> peer;
    std::unique_ptr<VoiceLink> link;
    std::mutex mutex;
    std::vector<bool> clientCamera;
    std::vector<QString> failures;
    std::vector<Tarnivex::Core::Subscription> subscriptions;
};

} // namespace

TEST(CameraLinkRules, ALinkWithoutCameraTracksHasNoCameraAndIgnoresCamStates)
{
    UnconnectedLink t(false);
    EXPECT_EQ(t.link->Camera(), nullptr);
    const auto on = t.link->SetCameraAsync(true);
    ASSERT_TRUE(on.isFinished()) << "completes at once";
    EXPECT_FALSE(on.result());
    t.Say(R"({"v":1,"t":"cam","on":1})");
    EXPECT_FALSE(t.link->ClientCameraOn());
    EXPECT_TRUE(t.ClientCamera().empty());
    EXPECT_EQ(t.cameras.Opened.load(), 0);
}

TEST(CameraLinkRules, TheEndUsersCameraStateIsRaisedOncePerChange)
{
    UnconnectedLink t(true);
    ASSERT_NE(t.link->Camera(), nullptr);
    for (const char* state :
         {R"({"v":1,"t":"cam","on":0})", R"({"v":1,"t":"cam","on":1})", R"({"v":1,"t":"cam","on":1})",
          R"({"v":1,"t":"mic","on":1})", R"({"v":1,"t":"cam","on":0})", R"({"v":1,"t":"cam","on":"1"})"})
        t.Say(state);
    EXPECT_EQ(t.ClientCamera(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(t.link->ClientCameraOn());
    EXPECT_TRUE(t.link->ClientMicrophoneOn());
    // Another channel's message is not a voice state.
    t.peer->MessageReceived.Raise(
        *t.peer, Transport::DataChannelMessage{u"files"_qs, QByteArray(R"({"v":1,"t":"cam","on":1})")});
    EXPECT_EQ(t.ClientCamera().size(), 2u);
}

// The binding's callback thread reads no more of a "voice" message than a state can be.
TEST(CameraLinkRules, AVoiceMessageLargerThanAStateIsNotRead)
{
    UnconnectedLink t(true);
    const std::string padded = R"({"v":1,"t":"mic","on":1,"pad":")" + std::string(64 * 1024, 'x') + R"("})";
    t.Say(padded.c_str());
    EXPECT_FALSE(t.link->ClientMicrophoneOn());
    t.Say(R"({"v":1,"t":"cam","on":1})");
    EXPECT_TRUE(t.link->ClientCameraOn());
    EXPECT_FALSE(t.link->ClientMicrophoneOn());
}

TEST(CameraLinkRules, ACameraThatCannotBeOpenedIsReportedAndStaysOff)
{
    UnconnectedLink t(true);
    t.cameras.FailOpening = [] {
        throw CameraUnavailableException(CameraProblem::Busy, u"/dev/video0 : occupée"_qs);
    };
    const auto on = t.link->SetCameraAsync(true);
    ASSERT_TRUE(Finished(on));
    EXPECT_FALSE(on.result());
    EXPECT_EQ(t.Failures(), (std::vector<QString>{MediaTexts::CameraBusy()}));
    EXPECT_FALSE(t.link->Camera()->CameraOn());
}

TEST(CameraLinkRules, ACameraFaultWhileOnSwitchesItOffAndIsReportedOnce)
{
    UnconnectedLink t(true);
    std::atomic<int> previews{0};
    auto previewSubscription =
        t.link->CameraImage.Subscribe([&](VoiceLink&, const Tarnivex::Media::DecodedImage& image) {
            EXPECT_EQ(image.Width, 64);
            ++previews;
        });
    const auto on = t.link->SetCameraAsync(true);
    ASSERT_TRUE(Finished(on));
    ASSERT_TRUE(on.result());
    std::vector<std::uint8_t> picture(64 * 48 * 3 / 2, 120);
    t.cameras.OnFrame(
        CameraFrame{64, 48, Tarnivex::Media::Video::CameraPixelFormat::I420, picture.data(), picture.size()});
    EXPECT_EQ(previews.load(), 1) << "the technician's own picture";

    const auto unplugged = std::make_exception_ptr(
        CameraUnavailableException(CameraProblem::NoCamera, u"VIDIOC_DQBUF : erreur 19"_qs));
    t.cameras.Fault(unplugged);
    t.cameras.Fault(unplugged);
    ASSERT_TRUE(WaitFor([&] { return !t.link->Camera()->CameraOn(); })) << "switched off";
    EXPECT_EQ(t.cameras.Disposed.load(), 1);
    EXPECT_EQ(t.Failures(), (std::vector<QString>{MediaTexts::NoCamera()}));
    // The switch still works afterwards.
    const auto again = t.link->SetCameraAsync(true);
    ASSERT_TRUE(Finished(again));
    EXPECT_TRUE(again.result());
    EXPECT_EQ(t.cameras.Opened.load(), 2);
}

namespace {

// A camera whose opening holds until the test lets it go (for a minute at most, so that a caller's thread
// held meanwhile shows as a failure, not as a hang). Shared with the opener, which the link's switch calls.
struct HeldOpening {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Opening = false;
    bool Released = false;

    void Hold()
    {
        std::unique_lock lock(Mutex);
        Opening = true;
        Changed.notify_all();
        Changed.wait_for(lock, 60s, [this] { return Released; });
        Opening = false;
    }
    bool IsOpening()
    {
        std::lock_guard lock(Mutex);
        return Opening;
    }
    // True when the opening was still held: nothing had waited it out.
    bool Release()
    {
        std::lock_guard lock(Mutex);
        Released = true;
        Changed.notify_all();
        return Opening;
    }
};

} // namespace

// The link's closing waits for the camera switch under way, the call's threads and the devices: on a worker,
// while the caller's thread (the UI thread) goes on; it ends once the switch has.
TEST(CameraLinkClosing, ClosingWhileTheCameraOpensNeverHoldsTheCallersThread)
{
    HandCameras cameras;
    const auto held = std::make_shared<HeldOpening>();
    cameras.FailOpening = [held] { held->Hold(); };
    LinkUnderTest t(EndUserSide(true), false, cameras.Parts());
    ASSERT_TRUE(WaitFor([&] { return t.Voice() != nullptr; })) << "no open link";
    ASSERT_TRUE(t.Voice()->Camera());
    const auto on = t.Voice()->SetCameraAsync(true);
    ASSERT_TRUE(WaitFor([&] { return held->IsOpening(); }));

    bool disposed = false;
    auto disposal = [](FileLink& link, bool& done) -> QCoro::Task<void> {
        auto task = link.DisposeAsync();
        co_await task;
        done = true;
    }(*t.link, disposed);
    ASSERT_TRUE(WaitFor([&] { return t.Events().size() == 3; }));
    EXPECT_TRUE(held->Release()) << "the caller's thread waited for the camera";
    ASSERT_TRUE(WaitFor([&] { return disposed; }));
    EXPECT_EQ(t.Events(), (std::vector<std::string>{"opened", "voice-opened", "voice-closed", "closed"}));
    EXPECT_TRUE(Finished(on));
    EXPECT_EQ(cameras.Disposed.load(), cameras.Opened.load()) << "a camera stays open after the call";
}

namespace {

// A YUYV picture with a moving bar, so that the encoder has something to send.
std::vector<std::uint8_t> Picture(int width, int height, int frame)
{
    std::vector<std::uint8_t> yuyv(static_cast<std::size_t>(width) * height * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = yuyv.data() + (static_cast<std::size_t>(y) * width + x) * 2;
            p[0] = static_cast<std::uint8_t>(((x + frame * 8) % width) < 40 ? 235 : 16 + (y & 63));
            p[1] = static_cast<std::uint8_t>(x % 2 == 0 ? 90 : 160);
        }
    return yuyv;
}

// The fake device of the capture tests, fed at about a camera's rate by a thread of its own (the camera's
// own clock; the call paces what it sends against the real clock).
class FedCamera {
public:
    FedCamera()
    {
        system.AddNode("video0");
        thread_ = std::thread([this] {
            for (int frame = 0; !stop_.load(); ++frame) {
                system.Feed(Picture(640, 480, frame));
                std::this_thread::sleep_for(33ms);
            }
        });
    }
    ~FedCamera()
    {
        stop_ = true;
        thread_.join();
    }
    VoiceLink::CameraParts Parts()
    {
        VoiceLink::CameraParts parts;
        parts.Open = [this](CameraFrameHandler onFrame) {
            return Tarnivex::Media::Video::Cameras::Open(std::move(onFrame), system);
        };
        parts.Encoder = [this](int width, int height, float rate,
                               int bitRate) -> std::unique_ptr<ICameraEncoder> {
            // The system's encoder, counting the key frames the remote side asks for.
            struct Counting final : ICameraEncoder {
                Counting(std::unique_ptr<ICameraEncoder> inner, std::atomic<int>& forced)
                    : inner_(std::move(inner)), forced_(forced)
                {
                }
                std::optional<QByteArray> Encode(const CameraFrame& frame, std::int64_t ms) override
                {
                    return inner_->Encode(frame, ms);
                }
                void SetBitrate(int bitRate) override { inner_->SetBitrate(bitRate); }
                void ForceKeyFrame() override
                {
                    ++forced_;
                    inner_->ForceKeyFrame();
                }
                void Dispose() override { inner_->Dispose(); }
                std::unique_ptr<ICameraEncoder> inner_;
                std::atomic<int>& forced_;
            };
            return std::make_unique<Counting>(
                Tarnivex::Media::Video::CameraEncoders::Create(width, height, rate, bitRate),
                forcedKeyFrames);
        };
        return parts;
    }

    Kestova::Testing::Media::FakeCameraSystem system;
    std::atomic<int> forcedKeyFrames{0};

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The system's OpenH264, found the way the console finds it.
class CameraOverTheLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tarnivex::Media::Video::OpenH264Library::ResetForTest();
        Tarnivex::Media::Video::OpenH264Library::SetCandidatesForTest(
            Tarnivex::Media::Video::OpenH264Library::CandidateNames(), cache_.path());
        if (!Tarnivex::Media::Video::OpenH264Library::TryEnsureLoaded())
            GTEST_SKIP() << "no OpenH264 on this machine";
    }
    QTemporaryDir cache_;
};

std::vector<std::string> VoiceStates(const Kestova::Testing::Rtc::RawWebrtcAgent& agent)
{
    std::vector<std::string> states;
    for (const auto& m : agent.Messages())
        if (m.label == "voice")
            states.push_back(m.data);
    return states;
}

} // namespace

TEST_F(CameraOverTheLink, PicturesGoOutAndTheEndUsersCameraComesBackDecoded)
{
    FedCamera camera;
    // Before the link: its decoding thread may still call the handlers while the link goes.
    std::mutex mutex;
    std::vector<std::pair<int, int>> remoteSizes;
    std::atomic<int> previews{0};
    std::atomic<int> clientCamera{0};
    LinkUnderTest t(EndUserSide(true), false, camera.Parts());
    ASSERT_TRUE(WaitFor([&] { return t.Voice() != nullptr; })) << "no open link";
    const auto voice = t.Voice();
    const auto agent = t.remote.Newest();
    ASSERT_TRUE(voice->Camera());
    auto remoteSubscription =
        voice->ClientCameraImage.Subscribe([&](VoiceLink&, const Tarnivex::Media::DecodedImage& image) {
            std::lock_guard lock(mutex);
            remoteSizes.emplace_back(image.Width, image.Height);
        });
    auto previewSubscription =
        voice->CameraImage.Subscribe([&](VoiceLink&, const Tarnivex::Media::DecodedImage&) { ++previews; });
    auto cameraSubscription =
        voice->ClientCameraChanged.Subscribe([&](VoiceLink&, bool on) { clientCamera += on ? 1 : 100; });

    // The end user's camera arrives decoded, whatever we send.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return remoteSizes.size() > 5;
    })) << "no picture of the remote camera";
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(remoteSizes.front(), std::make_pair(320, 240));
    }

    // Our camera goes out on 102, with its state.
    const auto on = voice->SetCameraAsync(true);
    ASSERT_TRUE(Finished(on));
    ASSERT_TRUE(on.result());
    EXPECT_TRUE(WaitFor([&] { return agent->ReceivedTimestamps(102).size() > 15; }))
        << "no camera at the agent";
    EXPECT_GT(previews.load(), 0);
    EXPECT_EQ(VoiceStates(*agent), (std::vector<std::string>{R"({"v":1,"t":"cam","on":1})"}));
    // The remote receiver's key-frame request reaches our encoder.
    ASSERT_TRUE(agent->RequestKeyFrame(102));
    EXPECT_TRUE(WaitFor([&] { return camera.forcedKeyFrames.load() > 0; })) << "the request did not arrive";

    // The end user's camera goes off and on: its pictures start again from a key frame it is asked for.
    ASSERT_TRUE(agent->Send("voice", R"({"v":1,"t":"cam","on":1})"));
    ASSERT_TRUE(WaitFor([&] { return clientCamera.load() == 1; }));
    const int asked = agent->KeyFrameRequests(103);
    bool askedAgain = false;
    for (int round = 0; round < 5 && !askedAgain; ++round) {
        ASSERT_TRUE(agent->Send("voice", R"({"v":1,"t":"cam","on":0})"));
        ASSERT_TRUE(agent->Send("voice", R"({"v":1,"t":"cam","on":1})"));
        askedAgain = WaitFor([&] { return agent->KeyFrameRequests(103) > asked; }, 10s);
    }
    EXPECT_TRUE(askedAgain) << "no key-frame request after the remote camera went off";

    const auto off = voice->SetCameraAsync(false);
    ASSERT_TRUE(Finished(off));
    EXPECT_FALSE(off.result());
    EXPECT_TRUE(WaitFor([&] { return VoiceStates(*agent).size() == 2; }));
    EXPECT_EQ(VoiceStates(*agent).back(), R"({"v":1,"t":"cam","on":0})");
    EXPECT_TRUE(WaitFor([&] { return camera.system.OpenCount() == 0; })) << "the device stays open";
}

TEST_F(CameraOverTheLink, ARemoteSideThatVanishesMidCallEndsTheCall)
{
    FedCamera camera;
    LinkUnderTest t(EndUserSide(true), false, camera.Parts());
    ASSERT_TRUE(WaitFor([&] { return t.Voice() != nullptr; })) << "no open link";
    const auto voice = t.Voice();
    const auto on = voice->SetCameraAsync(true);
    ASSERT_TRUE(Finished(on));
    ASSERT_TRUE(on.result());
    ASSERT_TRUE(WaitFor([&] { return t.remote.Newest()->ReceivedTimestamps(102).size() > 5; }));
    t.remote.DropAll();
    // The binding's keep-alive checks see a vanished peer within about a minute.
    ASSERT_TRUE(WaitFor([&] { return t.Events().size() == 4; }, 90s)) << "the drop was not seen";
    EXPECT_EQ(t.Events(), (std::vector<std::string>{"opened", "voice-opened", "voice-closed", "closed"}));
    EXPECT_FALSE(voice->Camera()->CameraOn());
    EXPECT_EQ(camera.system.OpenCount(), 0u) << "the camera stays open after the call";
    const auto later = voice->SetCameraAsync(true);
    ASSERT_TRUE(Finished(later));
    EXPECT_FALSE(later.result()) << "a closed call opens no camera";
}

TEST_F(CameraOverTheLink, ARemoteSideThatNeverConnectsEndsTheAttemptAfter20Seconds)
{
    FedCamera camera;
    LinkUnderTest t(EndUserSide(true), true, camera.Parts());
    // The attempt waits for the connection on the link's clock.
    ASSERT_TRUE(WaitFor([&] { return t.remote.Count() == 1 && t.time.PendingTimers() > 0; }));
    t.time.Advance(19'900ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(t.Events().empty());
    t.time.Advance(100ms);
    // Then the retry delay after one failed attempt, 2 s, and the next offer.
    ASSERT_TRUE(WaitFor([&] { return t.time.PendingTimers() > 0; }));
    t.time.Advance(1'900ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(t.remote.Count(), 1u) << "an attempt before the retry delay";
    t.time.Advance(100ms);
    ASSERT_TRUE(WaitFor([&] { return t.remote.Count() == 2; })) << "no next attempt";
    EXPECT_TRUE(t.Events().empty()) << "an attempt that never opened raises nothing";
    EXPECT_EQ(camera.system.Opened().size(), 0u);
}

namespace {

// What the newest file link of the agent double received: buffers by payload type.
qint64 Received(Kestova::Testing::Session::AgentDouble& agent, int payloadType)
{
    return agent.FileLinkReport().value(u"media").toObject().value(QString::number(payloadType)).toInteger();
}

} // namespace

TEST_F(CameraOverTheLink, ACallAgainstTheAgentDoubleCarriesVoiceAndCameraBothWays)
{
    if (!Kestova::Testing::Media::SoundServerPresent())
        GTEST_SKIP() << "no sound server (run under scripts/with-services.sh)";
    Kestova::Testing::Media::RestoreNullSink();
    Kestova::Testing::Session::AgentDouble agent;
    ASSERT_FALSE(agent.Origin().isEmpty()) << "the agent double did not start";
    FedCamera camera;
    Kestova::Testing::DoubleServices services{std::chrono::seconds(30)};
    services.SignIn();
    const QUuid request = QUuid::createUuid();
    services.server.State().AgentOrigin = agent.Origin();
    services.server.State().SupportRequests.append(
        QJsonObject{{u"id"_qs, request.toString(QUuid::WithoutBraces)}});
    Kestova::Testing::ManualTimeSource time;
    auto link = std::make_shared<FileLink>(services.api, request,
                                           std::make_shared<Transport::Files::PartialReceipts>(), time,
                                           VoiceCall::Streams::Default(), camera.Parts());
    std::mutex mutex;
    std::shared_ptr<VoiceLink> voice;
    std::atomic<int> remotePictures{0};
    std::atomic<bool> remoteSize{true};
    Tarnivex::Core::Subscription remoteImages;
    auto voiceOpened = link->VoiceOpened.Subscribe([&](FileLink&, const std::shared_ptr<VoiceLink>& v) {
        remoteImages =
            v->ClientCameraImage.Subscribe([&](VoiceLink&, const Tarnivex::Media::DecodedImage& image) {
                remoteSize = remoteSize && image.Width == 320 && image.Height == 240;
                ++remotePictures;
            });
        std::lock_guard lock(mutex);
        voice = v;
    });
    link->Start();
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return voice != nullptr;
    })) << "no open link";

    // The end user's voice (the agent's 660 Hz tone) is played on the default output.
    {
        Kestova::Testing::Media::MonitorRecorder monitor;
        const auto heard = Kestova::Testing::Media::Channel(monitor.Record(96'000), 2, 0);
        const auto [from, to] = Kestova::Testing::Media::LoudestRun(heard, 0.05);
        EXPECT_GE(to - from, 24'000u) << "less than half a second of the end user's voice";
        EXPECT_NEAR(Kestova::Testing::Media::ToneFrequency(heard, from, to), 660.0, 10.0);
    }
    // The technician's voice goes out while the microphone is on.
    const qint64 voiceBefore = Received(agent, 111);
    Kestova::Testing::Media::SinkPlayer tone(
        Kestova::Testing::Media::Channel(Kestova::Testing::Media::Tone(600.0, 0.4f, 48'000 * 30, 1), 1, 0));
    const auto microphone = voice->Microphone().SetAsync(true);
    ASSERT_TRUE(Finished(microphone));
    ASSERT_TRUE(microphone.result());
    EXPECT_TRUE(WaitFor([&] { return Received(agent, 111) > voiceBefore + 20; })) << "no voice at the agent";

    // Both cameras.
    const auto on = voice->SetCameraAsync(true);
    ASSERT_TRUE(Finished(on));
    ASSERT_TRUE(on.result());
    EXPECT_TRUE(WaitFor([&] { return Received(agent, 102) > 15; })) << "no camera at the agent";
    EXPECT_TRUE(WaitFor([&] { return remotePictures.load() > 5; })) << "no picture of the agent's camera";
    EXPECT_TRUE(remoteSize.load());

    Kestova::Testing::Await(link->DisposeAsync());
}
