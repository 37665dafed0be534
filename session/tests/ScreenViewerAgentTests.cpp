// The screen session against the server double and the agent double (a separate program with its own
// WebRTC code): two screens with their pictures, the agent's layout, pointer positions and shape, the
// computer's sound into the test services' PulseAudio, the clock pings and their pongs; a screen whose
// agent stops sending, a killed agent, and the disposal in each case.
#include "AgentDoubleProcess.h"
#include "AwaitTask.h"
#include "ManualTimeSource.h"
#include "RawWebrtcAgent.h"
#include "ServerDoubleFixture.h"

#include "media/audio/AudioPlayers.h"
#include "media/audio/PlaybackBuffer.h"
#include "session/ScreenViewer.h"
#include "transport/files/FileTransferEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace Tarnivex;
using namespace Tarnivex::Session;
using namespace std::chrono_literals;
using Contracts::Screen::PointerPosition;
using Contracts::Screen::PointerShape;
using Contracts::Screen::ScreenInfo;
using Kestova::Testing::Session::AgentDouble;
using Transport::PeerState;

namespace {

// An upper bound, not a pause: WaitFor ends as soon as its condition holds, so a passing test
// spends only the time the agent needs.
constexpr auto Limit = 60s;

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = Limit)
{
    return Kestova::Testing::WaitUntil(condition, limit);
}

// One viewer joined to a running agent process through the server double. Handlers may run on
// other threads, so lists and the buffer are guarded by the mutex and counters are atomic.
struct AgentSession {
    // The screen count comes from the commas: "1280x720,1024x768" has one, so two screens are
    // expected.
    explicit AgentSession(const QString& screens = QStringLiteral("1280x720,1024x768"))
        : agent({QStringLiteral("--screens"), screens}), count(int(screens.count(u',')) + 1)
    {
        services.SignIn();
        // The agent's origin and the support request must be in the server's state before Connect
        // starts the viewer.
        services.server.State().AgentOrigin = agent.Origin();
        services.server.State().SupportRequests.append(
            QJsonObject{{u"id"_qs, request.toString(QUuid::WithoutBraces)}});
        ScreenViewer::Options options;
        // The sound server's own player, its buffer kept to look at.
        options.Players = [this](std::shared_ptr<Tarnivex::Media::PlaybackBuffer> buffer,
                                 Tarnivex::Media::AudioFaultHandler faulted) {
            {
                std::lock_guard lock(mutex);
                // Copied here because the parameter is moved into the real player below;
                // afterwards it would be null.
                soundBuffer = buffer;
            }
            return Tarnivex::Media::AudioPlayers::Create(std::move(buffer), std::move(faulted));
        };
        options.Trace = [this](const QString& line) {
            std::lock_guard lock(mutex);
            traces.push_back(line);
        };
        viewer = std::make_shared<ScreenViewer>(services.api, request, time, options);
        // All subscriptions are made before the start, so no early state or layout is missed.
        subscriptions.push_back(viewer->StateChanged.Subscribe([this](const PeerState& state) {
            std::lock_guard lock(mutex);
            states.push_back(state);
        }));
        subscriptions.push_back(viewer->ImageReady().Subscribe([this](const ScreenImage& image) {
            // Only the arrival is counted, and the buffer goes straight back to the viewer.
            images[std::size_t(image.Screen)].fetch_add(1);
            viewer->ReturnImageBuffer(image.Image.Bgra);
        }));
        subscriptions.push_back(
            viewer->PointerMoved.Subscribe([this](const PointerPosition&) { pointers.fetch_add(1); }));
        subscriptions.push_back(viewer->PointerShapeChanged.Subscribe([this](const PointerShape& shape) {
            if (shape.Width == 16 && shape.Height == 16)
                shapes.fetch_add(1);
        }));
        subscriptions.push_back(
            viewer->LayoutChanged.Subscribe([this](const std::vector<ScreenInfo>& screens) {
                std::lock_guard lock(mutex);
                layout = screens;
            }));
    }
    // Disposal is awaited while every member still exists, because the handlers capture this. Two
    // of the tests have already disposed the viewer themselves, so this is then a second call.
    ~AgentSession() { Kestova::Testing::Await(viewer->DisposeAsync()); }

    // Searches the history, not the current state: once Connected was seen, this stays true after
    // a later failure.
    bool Saw(PeerState state)
    {
        std::lock_guard lock(mutex);
        return std::find(states.begin(), states.end(), state) != states.end();
    }
    bool Traced(const QString& start)
    {
        std::lock_guard lock(mutex);
        return std::any_of(traces.begin(), traces.end(),
                           [&](const QString& l) { return l.startsWith(start); });
    }
    // ASSERT_TRUE leaves only this method, so a caller has to check HasFatalFailure before going
    // on.
    void Connect()
    {
        Kestova::Testing::Await(viewer->StartAsync());
        ASSERT_TRUE(WaitFor([&] { return Saw(PeerState::Connected); })) << "no connection";
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard lock(mutex);
            return int(layout.size()) == count;
        })) << "no layout";
        // Show needs the screen numbers, which run from 0 to count - 1. The pictures are then
        // awaited for each one, so a single silent screen fails the connection step.
        std::vector<std::int32_t> all;
        for (int i = 0; i < count; ++i)
            all.push_back(i);
        viewer->Show(all);
        ASSERT_TRUE(WaitFor([&] {
            for (int i = 0; i < count; ++i)
                if (images[std::size_t(i)].load() == 0)
                    return false;
            return true;
        })) << "no pictures";
    }

    AgentDouble agent;
    const int count;
    Kestova::Testing::DoubleServices services{std::chrono::seconds(30)};
    const QUuid request = QUuid::createUuid();
    Kestova::Testing::ManualTimeSource time;
    std::shared_ptr<ScreenViewer> viewer;
    std::mutex mutex;
    std::vector<PeerState> states;
    std::vector<QString> traces;
    std::vector<ScreenInfo> layout;
    std::shared_ptr<Tarnivex::Media::PlaybackBuffer> soundBuffer;
    // Indexed by screen number without a check, so four is the most screens a session can have
    // here.
    std::array<std::atomic<int>, 4> images{};
    std::atomic<int> pointers{0};
    std::atomic<int> shapes{0};
    // Declared last and so released first, before the counters and lists that the handlers write
    // to.
    std::vector<Tarnivex::Core::Subscription> subscriptions;
};

} // namespace

TEST(ScreenViewerAgainstAgentDouble, ShowsPicturesPointerSoundAndStatisticsAndAStoppedScreenGoesQuiet)
{
    AgentSession s;
    s.Connect();
    if (HasFatalFailure())
        return;
    // The second size in the default list is 1024x768, so this also checks that the layout keeps
    // the order given to the agent.
    EXPECT_EQ(s.layout[1].Width, 1024);
    EXPECT_TRUE(WaitFor([&] { return s.pointers.load() >= 5; })) << "no pointer positions";
    EXPECT_TRUE(WaitFor([&] { return s.shapes.load() >= 1; })) << "no pointer shape";
    // A kept buffer shows that the viewer went as far as asking for a player, not that samples
    // were heard.
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard lock(s.mutex);
        return s.soundBuffer != nullptr;
    })) << "no sound";
    EXPECT_FALSE(s.Traced(u"Lecture du son : "_qs));

    // A tick sends the ping; the agent's pong gives the round trip and one clock per screen.
    ASSERT_TRUE(WaitFor([&] {
        // The manual clock moves only here, while the pong takes real time to return, so each poll
        // advances it by another second.
        s.time.Advance(1s);
        const LatencyReport latency = s.viewer->Latency();
        return latency.RoundTrip.has_value() && latency.Encoders.size() == 2;
    })) << "no pong";

    // Screen 2 stops sending: its pictures stop while screen 1 goes on.
    const QString link = s.viewer->SessionId()->toString(QUuid::WithoutBraces);
    ASSERT_EQ(s.agent.Http("POST", "/script/stop-screen", {{u"link"_qs, link}, {u"screen"_qs, 1}}).first,
              200);
    ASSERT_TRUE(WaitFor([&] {
        // Each try takes fresh counts and lets a real second pass through a condition that is
        // never true. Pictures still on their way merely cost another try. Counts of 40 then 40
        // for the second screen and 52 then 70 for the first would pass; a stall of both would
        // not.
        const int second = s.images[1].load();
        const int first = s.images[0].load();
        Kestova::Testing::WaitUntil([] { return false; }, 1s);
        return s.images[1].load() == second && s.images[0].load() > first;
    })) << "the stopped screen still sends";
    EXPECT_TRUE(s.Saw(PeerState::Connected));
    EXPECT_FALSE(s.Saw(PeerState::Failed));

    // Taken before the disposal so that the engine can still be asked afterwards.
    const auto engine = s.viewer->FileEngine();
    Kestova::Testing::Await(s.viewer->DisposeAsync());
    EXPECT_TRUE(engine->IsClosed());
    EXPECT_FALSE(s.Traced(u"Fin de l'affichage non transmise : "_qs));
}

TEST(ScreenViewerAgainstAgentDouble, OneAndFourScreensAllShowPictures)
{
    // Each session is destroyed at the end of its round, so the two agents never run side by side.
    for (const char* screens : {"640x360", "640x360,800x600,1024x768,640x480"}) {
        SCOPED_TRACE(screens);
        AgentSession s{QString::fromLatin1(screens)};
        s.Connect();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(s.viewer->Screens().size(), s.layout.size());
    }
}

TEST(ScreenViewerAgainstAgentDouble, AKilledAgentFailsTheLinkAndTheDisposalStillEnds)
{
    AgentSession s;
    s.Connect();
    if (HasFatalFailure())
        return;
    const auto engine = s.viewer->FileEngine();
    // The answer is not checked, as the process may be gone before it can give one.
    s.agent.Http("POST", "/script/kill");
    // libnice's keep-alive checks see a vanished peer within about a minute.
    EXPECT_TRUE(WaitFor([&] { return s.Saw(PeerState::Failed) || s.Saw(PeerState::Closed); }, 120s));
    // Checked ahead of the disposal, so it is the lost link that has to have closed the engine.
    EXPECT_TRUE(engine->IsClosed());
    Kestova::Testing::Await(s.viewer->DisposeAsync());
    // The server could not reach the agent to end the session: a trace line, and the disposal went on.
    EXPECT_TRUE(s.Traced(u"Fin de l'affichage non transmise : "_qs));
}
