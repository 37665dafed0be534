// The screen session against the server double and a remote side written straight on webrtcbin (the binding
// tests' raw agent behind a loopback interface in the agent double's form): pictures, the layout and its
// resends, show, pointer order, the report tick and pings on a clock driven by hand, clipboard gating, the
// screen sound's concealment, the peer states, start failures and the disposal.
#include "AwaitTask.h"
#include "ManualTimeSource.h"
#include "RawAgentServer.h"
#include "ServerDoubleFixture.h"

#include "core/Errors.h"
#include "localization/ViewerTexts.h"
#include "media/audio/PlaybackBuffer.h"
#include "session/ScreenViewer.h"
#include "transport/files/FileTransferEngine.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <atomic>
#include <mutex>

using namespace Tarnivex;
using namespace Tarnivex::Session;
using namespace std::chrono_literals;
using Contracts::Screen::PointerPosition;
using Contracts::Screen::PointerShape;
using Contracts::Screen::ScreenInfo;
using Kestova::Testing::Rtc::RawAgentOptions;
using Kestova::Testing::Rtc::RawWebrtcAgent;
using Kestova::Testing::Session::RawAgentServer;
using Transport::PeerState;

namespace {

constexpr auto Limit = 60s;

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = Limit)
{
    return Kestova::Testing::WaitUntil(condition, limit);
}

// Ids travel without braces; the support request and the ended session's id are written and
// compared in this form.
QString IdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

std::string Json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The envelope shared by all messages the tests send: "v" is 1 and "t" names the type. Callers
// insert the remaining fields.
QJsonObject Message(const char* type)
{
    return QJsonObject{{u"v"_qs, 1}, {u"t"_qs, QString::fromLatin1(type)}};
}

// Text that is not a JSON object gives an empty object rather than an error. A search by type then
// passes over it, while a search without a type still counts it.
QJsonObject Read(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// The messages of one type that the remote side received on one channel, read with Qt's JSON reader.
std::vector<QJsonObject> Received(RawWebrtcAgent& agent, const std::string& label, const QString& type = {})
{
    // Built anew from the agent's whole record on each call and kept in order of arrival. Tests
    // therefore remember a count and look at what lies beyond it.
    std::vector<QJsonObject> found;
    for (const auto& m : agent.Messages()) {
        if (m.label != label)
            continue;
        const QJsonObject object = Read(m.data);
        if (type.isEmpty() || object.value(u"t").toString() == type)
            found.push_back(object);
    }
    return found;
}

// A player that plays nothing: the test reads its playback buffer.
struct ProbePlayers {
    // Holds a reference to its owner, so ProbePlayers has to outlive the players made from it.
    struct Player final : Tarnivex::Media::IAudioPlayer {
        explicit Player(ProbePlayers& owner) : owner(owner) {}
        void SetVolume(float volume) override { owner.volume.store(volume); }
        void OnFaulted(Tarnivex::Media::AudioFaultHandler) override {}
        void Dispose() override { owner.disposed.fetch_add(1); }
        ProbePlayers& owner;
    };
    // The fault handler is left aside, so a probe player never reports a fault. The buffer is kept
    // instead, and as nothing drains it, its fill level shows exactly what the viewer wrote.
    ScreenViewer::PlayerFactory Factory()
    {
        return [this](std::shared_ptr<Tarnivex::Media::PlaybackBuffer> buffer,
                      Tarnivex::Media::AudioFaultHandler) {
            std::lock_guard lock(mutex);
            buffers.push_back(std::move(buffer));
            return std::make_unique<Player>(*this);
        };
    }
    // Null until the viewer has asked for its first player.
    std::shared_ptr<Tarnivex::Media::PlaybackBuffer> Last()
    {
        std::lock_guard lock(mutex);
        return buffers.empty() ? nullptr : buffers.back();
    }
    // Buffers are never removed, so this counts the players ever made, including disposed ones.
    std::size_t Created()
    {
        std::lock_guard lock(mutex);
        return buffers.size();
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<Tarnivex::Media::PlaybackBuffer>> buffers;
    // Starts at a value that no test sets, which tells "never set" apart from silence.
    std::atomic<float> volume{-1};
    std::atomic<int> disposed{0};
};

struct Traces {
    ScreenStreamOwner::TraceSink Sink()
    {
        return [this](const QString& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        };
    }
    // Matches only the start of a line, so the variable detail after the prefix does not matter.
    bool Has(const QString& start)
    {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
    }
    std::mutex mutex;
    std::vector<QString> lines;
};

// One payload type stands for one screen, so {96, 97} gives two. Without a sound type the remote
// side offers no sound.
RawAgentOptions ScreenOptions(std::vector<int> payloadTypes, std::optional<int> sound = std::nullopt)
{
    RawAgentOptions options;
    options.videoPayloadTypes = std::move(payloadTypes);
    options.soundPayloadType = sound;
    options.echo = false;
    return options;
}
// One signed-in technician, a support request and the remote side behind the server double.
struct ViewerSession {
    // With withAgent false the server knows no agent and the start fails at the answer. The peer
    // and the file engine exist by then, so tests can raise the peer's events by hand without a
    // network.
    explicit ViewerSession(RawAgentOptions options = ScreenOptions({96}), bool withAgent = true)
        : remote(std::move(options))
    {
        services.SignIn();
        if (withAgent)
            services.server.State().AgentOrigin = remote.Origin();
        services.server.State().SupportRequests.append(QJsonObject{{u"id"_qs, IdText(request)}});
        ScreenViewer::Options o;
        // The viewer's factory and trace sink point into players and traces, which are declared
        // before it and so outlive it.
        o.Players = players.Factory();
        o.Trace = traces.Sink();
        viewer = std::make_shared<ScreenViewer>(services.api, request, time, o);
        subscriptions.push_back(viewer->StateChanged.Subscribe([this](const PeerState& state) {
            std::lock_guard lock(mutex);
            states.push_back(state);
        }));
    }
    ~ViewerSession()
    {
        if (viewer)
            Kestova::Testing::Await(viewer->DisposeAsync());
    }
    // Looks through all states seen so far, not just the latest one.
    bool Saw(PeerState state)
    {
        std::lock_guard lock(mutex);
        return std::find(states.begin(), states.end(), state) != states.end();
    }
    // Starts and waits for the connection and the remote side's screen-feedback channel.
    std::shared_ptr<RawWebrtcAgent> Connect()
    {
        // GoogleTest's ASSERT macros cannot be used in a function that returns a value, so
        // failures are recorded with EXPECT and the caller asserts on the returned pointer, which
        // is null when no agent was made.
        Kestova::Testing::Await(viewer->StartAsync());
        EXPECT_TRUE(WaitFor([&] { return Saw(PeerState::Connected); })) << "no connection";
        const auto agent = remote.Newest();
        EXPECT_TRUE(agent);
        if (agent) {
            // Tests send shapes and count refresh requests on pointer-shape, so the remote side
            // must list that channel before they go on.
            EXPECT_TRUE(WaitFor([&] { return agent->Channels().count("pointer-shape") == 1; }));
        }
        return agent;
    }

    RawAgentServer remote;
    Kestova::Testing::DoubleServices services{std::chrono::seconds(30)};
    const QUuid request = QUuid::createUuid();
    Kestova::Testing::ManualTimeSource time;
    ProbePlayers players;
    Traces traces;
    std::shared_ptr<ScreenViewer> viewer;
    std::mutex mutex;
    std::vector<PeerState> states;
    // Last in the order, so the subscriptions are released before the state list and its mutex.
    std::vector<Tarnivex::Core::Subscription> subscriptions;
};

// Screens of 1920x1080 stand side by side: Layout(2) puts them at x 0 and 1920, with "p" set to 1
// on the first only. The flags are sent as 0 or 1, not as JSON booleans.
QJsonObject Layout(int screens, bool guide = false, bool res = false)
{
    QJsonArray list;
    for (int i = 0; i < screens; ++i)
        list.append(QJsonObject{{u"i"_qs, i},
                                {u"x"_qs, i * 1920},
                                {u"y"_qs, 0},
                                {u"w"_qs, 1920},
                                {u"h"_qs, 1080},
                                {u"p"_qs, i == 0 ? 1 : 0}});
    QJsonObject layout = Message("layout");
    layout.insert(u"screens"_qs, list);
    layout.insert(u"guide"_qs, guide ? 1 : 0);
    layout.insert(u"res"_qs, res ? 1 : 0);
    return layout;
}

// The place is the same each time; only the sequence differs, so the tests can tell positions
// apart by it alone.
QJsonObject Position(std::int64_t sequence)
{
    QJsonObject pos = Message("pos");
    for (const auto& [key, value] : {std::pair{"x", 10}, {"y", 20}, {"w", 1920}, {"h", 1080}, {"vis", 1}})
        pos.insert(QString::fromLatin1(key), value);
    // On Linux std::int64_t and qint64 are different types, and the cast picks QJsonValue's 64-bit
    // integer form. As a double, the largest sequence would be rounded.
    pos.insert(u"s"_qs, static_cast<qint64>(sequence));
    return pos;
}

// Makes real Opus packets of a 440 Hz tone in stereo. One frame is 960 samples per channel, 20 ms
// at 48 kHz, so consecutive frames are 960 apart in timestamp.
std::vector<QByteArray> OpusFrames(int count)
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    std::vector<QByteArray> frames;
    std::vector<float> pcm(960 * 2);
    for (int f = 0; f < count; ++f) {
        // The phase runs on from frame to frame through f * 960 + i: frame 1 starts at sample 960.
        // Restarting at zero would put a jump at each frame's edge.
        for (int i = 0; i < 960; ++i)
            pcm[2 * i] = pcm[2 * i + 1] = 0.3f * std::sin(2 * 3.14159265 * 440 * (f * 960 + i) / 48000.0);
        unsigned char packet[1500];
        const int size = opus_encode_float(encoder, pcm.data(), 960, packet, sizeof packet);
        frames.emplace_back(reinterpret_cast<const char*>(packet), size);
    }
    opus_encoder_destroy(encoder);
    return frames;
}

} // namespace

TEST(ScreenViewerRules, RefusesANullClientAndStartsOnce)
{
    // Caught by hand because the name of the refused parameter is checked as well as the type of
    // the error.
    try {
        ScreenViewer viewer(nullptr, QUuid::createUuid());
        FAIL() << "a null client was taken";
    } catch (const Core::ArgumentError& e) {
        EXPECT_EQ(e.Parameter(), "api");
    }

    ViewerSession session(ScreenOptions({96}), false);
    // Without an agent the server's answer is no description: the start fails at the answer, with the
    // peer and the engine made, and a second start is refused.
    auto start = session.viewer->StartAsync();
    EXPECT_ANY_THROW(Kestova::Testing::Await(std::move(start)));
    // A failed start leaves its parts in place: the peer, the engine and the session id can all
    // still be read, and the disposal has to deal with them.
    EXPECT_TRUE(session.viewer->Peer());
    EXPECT_TRUE(session.viewer->FileEngine());
    EXPECT_TRUE(session.viewer->SessionId());
    // The refusal comes from the call itself and not through the task, which is why nothing is
    // awaited here.
    try {
        (void)session.viewer->StartAsync();
        FAIL() << "a second start was taken";
    } catch (const Tarnivex::Core::InvalidOperationError& e) {
        EXPECT_STREQ(e.what(), "Affichage déjà démarré.");
    }
    Kestova::Testing::Await(session.viewer->DisposeAsync());
    // The engine stays reachable after the disposal, but closed.
    EXPECT_TRUE(session.viewer->FileEngine()->IsClosed());
    // After a disposal the error changes: being disposed takes precedence over having been
    // started.
    EXPECT_THROW((void)session.viewer->StartAsync(), Tarnivex::Core::ObjectDisposedError);
}

TEST(ScreenViewerRules, DisposalBeforeTheStartCompletesAndCancellationFailsTheStart)
{
    // A viewer that was never started has no peer to close, and its disposal must still complete.
    ViewerSession idle;
    Kestova::Testing::Await(idle.viewer->DisposeAsync());
    EXPECT_FALSE(idle.viewer->Peer());

    ViewerSession cancelled;
    std::stop_source stop;
    // Requested before the start, so the token is already cancelled when the viewer first looks at
    // it and no peer is made.
    stop.request_stop();
    // The call must return a task normally; the cancellation is expected only when that task is
    // awaited.
    auto start = cancelled.viewer->StartAsync(stop.get_token());
    EXPECT_THROW(Kestova::Testing::Await(std::move(start)), Core::OperationCanceledException);
    EXPECT_FALSE(cancelled.viewer->Peer());
}

TEST(ScreenViewerRules, AServerThatRefusesFailsTheStartAndTheDisposalSendsNoStop)
{
    ViewerSession session;
    // The agent is reachable here but turns the offer down, unlike the sessions without an agent.
    session.remote.RefuseOffers(409);
    auto start = session.viewer->StartAsync();
    EXPECT_ANY_THROW(Kestova::Testing::Await(std::move(start)));
    // No session id was received, so the disposal has no session to end and the remote side's list
    // of deletions stays empty.
    EXPECT_FALSE(session.viewer->SessionId());
    Kestova::Testing::Await(session.viewer->DisposeAsync());
    EXPECT_TRUE(session.remote.Deleted().empty());
}

TEST(ScreenViewerRules, ShowSortsAndSendsNothingBeforeALayout)
{
    ViewerSession session(ScreenOptions({96}), false);
    const std::vector<std::int32_t> empty;
    // An empty choice is kept as an empty list, which is not the same as having no choice.
    session.viewer->Show(empty);
    EXPECT_TRUE(session.viewer->ShownScreens()->empty());
    // The list is sorted and freed of duplicates: {2, 0, 2} becomes {0, 2}. The viewer has not
    // been started, so only the stored choice can change.
    const std::vector<std::int32_t> screens{2, 0, 2};
    session.viewer->Show(screens);
    EXPECT_EQ(*session.viewer->ShownScreens(), (std::vector<std::int32_t>{0, 2}));
}

// Sound frames raised on the peer's own event, as its receiving track raises them.
TEST(ScreenViewerSound, ConcealsUpToFiveFramesResetsOnLongerGapsAndStopsWhenTurnedOff)
{
    // The failed start is wanted: it leaves a peer whose event the test can raise with timestamps
    // of its own choosing.
    ViewerSession session(ScreenOptions({96}), false);
    auto start = session.viewer->StartAsync();
    EXPECT_ANY_THROW(Kestova::Testing::Await(std::move(start)));
    const auto peer = session.viewer->Peer();
    ASSERT_TRUE(peer);
    const auto frames = OpusFrames(6);
    // The buffer is checked right after each call without waiting, so the viewer has to handle a
    // frame within Raise.
    const auto feed = [&](int index, std::uint32_t timestamp) {
        peer->AudioReceived.Raise(*peer, Transport::ReceivedFrame{frames[std::size_t(index)], timestamp, 0});
    };
    // Stored counts floats, not samples per channel: a stereo frame of 960 samples is 1920 floats.
    constexpr std::int32_t FrameFloats = 960 * 2;

    // Set before a player exists and applied once the first frame brings one. The player gets the
    // square of the setting: 0.5 becomes 0.25.
    session.viewer->SetVolume(0.5);
    feed(0, 0);
    ASSERT_EQ(session.players.Created(), 1u);
    EXPECT_FLOAT_EQ(session.players.volume.load(), 0.25f);
    const auto buffer = session.players.Last();
    EXPECT_EQ(buffer->Stored(), FrameFloats);
    // Exactly one frame after timestamp 0, so there is no gap and only this frame is added.
    feed(1, 960);
    EXPECT_EQ(buffer->Stored(), 2 * FrameFloats);
    // The next timestamp due was 1920. 3840 lies 1920 beyond it, which is two frames of 960, so
    // three frames are added and the total goes from two to five.
    feed(2, 3840); // two frames missing: concealed before this one
    EXPECT_EQ(buffer->Stored(), 5 * FrameFloats);
    // 4800 was due and 11520 came: 6720 beyond it, or seven frames. That is over the limit of
    // five, so only the frame itself is added.
    feed(3, 3840 + 960 * 8); // seven missing: the decoder starts afresh, nothing concealed
    EXPECT_EQ(buffer->Stored(), 6 * FrameFloats);
    // 100 lies behind the 12480 that was due, and must not be taken for an enormous gap to fill.
    feed(4, 100); // backwards: the same
    EXPECT_EQ(buffer->Stored(), 7 * FrameFloats);

    // Turning the sound off disposes the player at once, without waiting for another frame.
    session.viewer->SetAudio(false);
    EXPECT_EQ(session.players.disposed.load(), 1);
    // In order after timestamp 100, so it is the switch and not the gap rule that keeps this frame
    // from making a player.
    feed(5, 1060);
    EXPECT_EQ(session.players.Created(), 1u);
    EXPECT_FALSE(session.viewer->Audio());
    session.viewer->SetAudio(true);
    // The disposed player is not used again; sound after the switch is turned back on needs a
    // second one.
    feed(5, 2020);
    EXPECT_EQ(session.players.Created(), 2u);
}

TEST(ScreenViewerStates, FailedAndClosedCloseTheFileEngineDisconnectedDoesNot)
{
    // Both states are final for a session, so each gets a session of its own.
    for (const PeerState state : {PeerState::Failed, PeerState::Closed}) {
        ViewerSession session(ScreenOptions({96}), false);
        auto start = session.viewer->StartAsync();
        EXPECT_ANY_THROW(Kestova::Testing::Await(std::move(start)));
        const auto peer = session.viewer->Peer();
        ASSERT_TRUE(peer);
        // A disconnected link may still recover, so file transfers must survive it. The same
        // session then gets the final state, which shows that the engine was open until that
        // moment.
        peer->StateChanged.Raise(*peer, PeerState::Disconnected);
        EXPECT_FALSE(session.viewer->FileEngine()->IsClosed());
        peer->StateChanged.Raise(*peer, state);
        EXPECT_TRUE(session.viewer->FileEngine()->IsClosed());
        EXPECT_TRUE(session.Saw(PeerState::Disconnected));
        EXPECT_TRUE(session.Saw(state));
    }
}

TEST(ScreenViewerLink, ShowsPicturesAnswersLayoutsOrdersPointersReportsAndEndsCleanly)
{
    // Two payload types, so the remote side has two screens to send.
    ViewerSession session(ScreenOptions({96, 97}));
    std::atomic<int> images0{0}, images1{0};
    // Declared after the counters that its handler writes, so it is released before they go out of
    // scope. The session, declared first, is destroyed last.
    auto imageSubscription = session.viewer->ImageReady().Subscribe([&](const ScreenImage& image) {
        (image.Screen == 0 ? images0 : images1).fetch_add(1);
        session.viewer->ReturnImageBuffer(image.Image.Bgra);
    });
    std::atomic<int> layouts{0};
    auto layoutSubscription = session.viewer->LayoutChanged.Subscribe(
        [&](const std::vector<ScreenInfo>&) { layouts.fetch_add(1); });
    std::mutex pointerMutex;
    std::vector<std::int64_t> pointers;
    auto pointerSubscription = session.viewer->PointerMoved.Subscribe([&](const PointerPosition& p) {
        std::lock_guard lock(pointerMutex);
        pointers.push_back(p.Sequence);
    });
    const auto agent = session.Connect();
    ASSERT_TRUE(agent);
    // Both ends run on the same machine and reach each other without a relay.
    EXPECT_EQ(session.viewer->Route(), u"direct"_qs);
    EXPECT_EQ(session.viewer->RouteText(), Localization::ViewerTexts::PathDirect());

    // Screen 0 is asked for at the connection; screen 1 once shown.
    EXPECT_TRUE(WaitFor([&] { return images0.load() > 0; })) << "no picture of screen 0";
    // Given out of order on purpose: the resend checked further down must carry the sorted list 0,
    // 1.
    const std::vector<std::int32_t> both{1, 0};
    session.viewer->Show(both);
    EXPECT_TRUE(WaitFor([&] { return images1.load() > 0; })) << "no picture of screen 1";

    // A layout: the five resends in order, and one LayoutChanged; the same again resends without the event;
    // "res" alone changes the capability without the event.
    session.viewer->SetQuality(2);
    session.viewer->SetControl(false);
    const auto feedback = [&] { return Received(*agent, "screen-feedback").size(); };
    // The control message is waited for before the count is taken; arriving later, it would be
    // mistaken for one of the five resends.
    ASSERT_TRUE(WaitFor([&] { return !Received(*agent, "screen-feedback", u"control"_qs).empty(); }));
    const std::size_t before = feedback();
    ASSERT_TRUE(agent->Send("screen-feedback", Json(Layout(2, true))));
    ASSERT_TRUE(WaitFor([&] { return feedback() >= before + 5; }));
    const auto sent = Received(*agent, "screen-feedback");
    std::vector<QString> types;
    // Only the messages beyond the remembered count are looked at, so what was sent during the
    // connection does not matter.
    for (std::size_t i = before; i < before + 5; ++i)
        types.push_back(sent[i].value(u"t").toString());
    EXPECT_EQ(types, (std::vector<QString>{u"show"_qs, u"audio"_qs, u"control"_qs, u"background"_qs,
                                           u"quality"_qs}));
    EXPECT_EQ(sent[before].value(u"screens").toArray(), (QJsonArray{0, 1}));
    // Third of the five is "control", and it must carry the choice made before the layout came:
    // off, so 0.
    EXPECT_EQ(sent[before + 2].value(u"on").toInt(-1), 0);
    EXPECT_TRUE(WaitFor([&] { return layouts.load() == 1; }));
    EXPECT_TRUE(session.viewer->GuideAvailable());
    EXPECT_EQ(session.viewer->Screens().size(), 2u);

    // Every layout is answered with five resends, so the totals of 10 and 15 show that the second
    // and third were handled. Neither changes the screens or "guide", and the event count
    // therefore has to stay at one.
    ASSERT_TRUE(agent->Send("screen-feedback", Json(Layout(2, true))));
    ASSERT_TRUE(WaitFor([&] { return feedback() >= before + 10; }));
    ASSERT_TRUE(agent->Send("screen-feedback", Json(Layout(2, true, true))));
    ASSERT_TRUE(WaitFor([&] { return feedback() >= before + 15; }));
    EXPECT_TRUE(session.viewer->ResolutionAvailable());
    EXPECT_EQ(layouts.load(), 1);

    // Pointer order: 5, then 7, then 6 (dropped), then 8; a jump to the largest sequence does not hold the
    // pointer still: 9, far behind it, starts the order again, and 8 after it is stale.
    constexpr std::int64_t Largest = std::numeric_limits<std::int64_t>::max();
    // The flag says whether PointerMoved is expected. A small step back, such as 7 to 6, is a late
    // position and is dropped; the huge step from the largest value to 9 counts as a new
    // beginning.
    const std::pair<std::int64_t, bool> positions[] = {{5, true},       {7, true}, {6, false}, {8, true},
                                                       {Largest, true}, {9, true}, {8, false}, {10, true}};
    for (const auto& [sequence, moves] : positions) {
        ASSERT_TRUE(agent->Send("pointer-motion", Json(Position(sequence))));
        // A dropped position raises nothing that could be waited for, so the loop goes straight
        // on. If one were passed on, it would show in the comparison of the whole list below.
        if (moves) {
            ASSERT_TRUE(WaitFor([&] {
                std::lock_guard lock(pointerMutex);
                return !pointers.empty() && pointers.back() == sequence;
            }));
        }
    }
    {
        std::lock_guard lock(pointerMutex);
        EXPECT_EQ(pointers, (std::vector<std::int64_t>{5, 7, 8, Largest, 9, 10}));
    }

    // The report tick: a report, a ping and, while no shape came, a pointer refresh.
    session.time.Advance(1s);
    ASSERT_TRUE(WaitFor([&] { return !Received(*agent, "screen-feedback", u"ping"_qs).empty(); }));
    // Read without waiting, which relies on the report going out ahead of the ping on the same
    // channel.
    const auto reports = Received(*agent, "screen-feedback", u"report"_qs);
    ASSERT_EQ(reports.size(), 1u);
    // Pictures of both screens have already arrived, so the figures for this first report cannot
    // be zero.
    EXPECT_GT(reports[0].value(u"rx").toDouble(), 0);
    EXPECT_GT(reports[0].value(u"f").toInt(), 0);
    EXPECT_TRUE(WaitFor([&] { return !Received(*agent, "pointer-shape", u"refresh"_qs).empty(); }));

    // The pong of that ping: a round trip and the encoder figures; "rr" 50 gives 0.2 s, 5000 gives 1 s; an
    // unknown ping still applies its "rr".
    const int pingId = Received(*agent, "screen-feedback", u"ping"_qs)[0].value(u"id").toInt();
    QJsonObject pong = Message("pong");
    pong.insert(u"id"_qs, pingId);
    pong.insert(u"s"_qs, QJsonArray{QJsonObject{{u"i"_qs, 0}, {u"r"_qs, 1000}, {u"enc"_qs, u"openh264"_qs}}});
    pong.insert(u"rr"_qs, 50);
    ASSERT_TRUE(agent->Send("screen-feedback", Json(pong)));
    // TimeSpan counts 100 ns ticks and "rr" is in milliseconds. 50 is raised to the lower bound of
    // 200 ms, which is 2,000,000 ticks.
    ASSERT_TRUE(WaitFor([&] { return session.viewer->ReportInterval() == TimeSpan(2'000'000); }));
    const LatencyReport latency = session.viewer->Latency();
    EXPECT_TRUE(latency.RoundTrip);
    ASSERT_EQ(latency.Encoders.size(), 1u);
    EXPECT_EQ(latency.Encoders[0].Encoder, u"openh264"_qs);
    // The same id is answered a second time, and the new interval must still be taken: 5000 is cut
    // to 1000 ms, or 10,000,000 ticks.
    pong.insert(u"rr"_qs, 5000);
    ASSERT_TRUE(agent->Send("screen-feedback", Json(pong)));
    ASSERT_TRUE(WaitFor([&] { return session.viewer->ReportInterval() == TimeSpan(10'000'000); }));
    // No ping with this id was sent. 300 lies within the bounds and is taken as it is, 3,000,000
    // ticks.
    pong.insert(u"id"_qs, pingId + 1000);
    pong.insert(u"rr"_qs, 300);
    pong.insert(u"s"_qs, QJsonArray{});
    ASSERT_TRUE(agent->Send("screen-feedback", Json(pong)));
    ASSERT_TRUE(WaitFor([&] { return session.viewer->ReportInterval() == TimeSpan(3'000'000); }));
    // The unknown pong carried an empty list, which must not wipe the encoder figures of the one
    // that matched.
    EXPECT_EQ(session.viewer->Latency().Encoders.size(), 1u);

    // The next tick after the new interval; no second ping within the second.
    ASSERT_TRUE(WaitFor([&] {
        // One step is one interval at the current 300 ms. The loop may step more than once before
        // the report arrives, so later checks compare counts instead of expecting fixed ones.
        session.time.Advance(300ms);
        return Received(*agent, "screen-feedback", u"report"_qs).size() >= 2;
    }));

    // A pointer shape ends the refresh requests of the ticks.
    std::atomic<int> shapes{0};
    auto shapeSubscription = session.viewer->PointerShapeChanged.Subscribe([&](const PointerShape& shape) {
        // Two by two pixels at four bytes each make the 16 bytes expected after decoding and
        // unpacking.
        if (shape.Width == 2 && shape.Height == 2 && shape.Bgra.size() == 16)
            shapes.fetch_add(1);
    });
    QJsonObject shape = Message("shape");
    for (const auto& [key, value] : {std::pair{"w", 2}, {"h", 2}, {"hx", 1}, {"hy", 0}})
        shape.insert(QString::fromLatin1(key), value);
    // qCompress puts the length before the zlib stream.
    shape.insert(u"px"_qs, QString::fromLatin1(qCompress(QByteArray(16, '\x7f')).mid(4).toBase64()));
    // Every tick so far asked for the shape once; none may still be on its way.
    ASSERT_TRUE(WaitFor([&] {
        return Received(*agent, "pointer-shape", u"refresh"_qs).size() ==
               Received(*agent, "screen-feedback", u"report"_qs).size();
    }));
    ASSERT_TRUE(agent->Send("pointer-shape", Json(shape)));
    ASSERT_TRUE(WaitFor([&] { return shapes.load() == 1; }));
    const std::size_t refreshes = Received(*agent, "pointer-shape", u"refresh"_qs).size();
    const std::size_t reportsBefore = Received(*agent, "screen-feedback", u"report"_qs).size();
    // Waits for a report newer than the shape, which proves that a tick has run; without it an
    // unchanged refresh count would say nothing.
    ASSERT_TRUE(WaitFor([&] {
        session.time.Advance(300ms);
        return Received(*agent, "screen-feedback", u"report"_qs).size() > reportsBefore;
    }));
    EXPECT_EQ(Received(*agent, "pointer-shape", u"refresh"_qs).size(), refreshes);

    // Clipboard texts while control is off are dropped; with control on they arrive. Each channel is its
    // own stream, so the dropped text is waited for on its own: the session's handler, subscribed first,
    // has had it once the peer's next handler sees it.
    std::mutex clipMutex;
    std::vector<QString> clips;
    auto clipSubscription = session.viewer->ClipboardReceived.Subscribe([&](const QString& text) {
        std::lock_guard lock(clipMutex);
        clips.push_back(text);
    });
    // Shared with the handler, which the peer (it outlives this body) may still call.
    const auto reliableInputs = std::make_shared<std::atomic<int>>(0);
    // Subscribed after the session's own handler, which is what lets this counter show that the
    // session has already dealt with the message.
    auto inputSubscription =
        session.viewer->Peer()->MessageReceived.Subscribe([reliableInputs](auto&, const auto& message) {
            if (message.Label == u"input-reliable"_qs)
                ++*reliableInputs;
        });
    QJsonObject clip = Message("clipboard");
    clip.insert(u"text"_qs, u"caché"_qs);
    // Control has been off since before the first layout, so this text must vanish.
    ASSERT_TRUE(agent->Send("input-reliable", Json(clip)));
    ASSERT_TRUE(WaitFor([&] { return reliableInputs->load() == 1; }));
    QJsonObject resolutions = Message("resolutions");
    for (const auto& [key, value] : {std::pair{"s", 0}, {"w", 1920}, {"h", 1080}})
        resolutions.insert(QString::fromLatin1(key), value);
    // Each mode is a pair of width and height. The screen's modes must be known before a
    // resolution is asked for below.
    resolutions.insert(u"m"_qs, QJsonArray{QJsonArray{1280, 720}, QJsonArray{1920, 1080}});
    ASSERT_TRUE(agent->Send("screen-feedback", Json(resolutions)));
    ASSERT_TRUE(WaitFor([&] { return session.viewer->ResolutionsOf(0).has_value(); }));
    session.viewer->SetControl(true);
    clip.insert(u"text"_qs, u"visible"_qs);
    ASSERT_TRUE(agent->Send("input-reliable", Json(clip)));
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(clipMutex);
        return !clips.empty();
    }));
    {
        std::lock_guard lock(clipMutex);
        // Exactly one text: the first was dropped for good and not held back until control came
        // on.
        EXPECT_EQ(clips, (std::vector<QString>{u"visible"_qs}));
    }
    EXPECT_TRUE(session.viewer->SetResolution(0, {1280, 720}));
    EXPECT_TRUE(WaitFor([&] { return !Received(*agent, "screen-feedback", u"resolution"_qs).empty(); }));

    // Disposal: the engine closes, the decode loops end, the server hears the end of the session.
    const auto engine = session.viewer->FileEngine();
    // Copied before the disposal, as it is needed to check which session the server was told to
    // end.
    const QUuid id = *session.viewer->SessionId();
    Kestova::Testing::Await(session.viewer->DisposeAsync());
    EXPECT_TRUE(engine->IsClosed());
    // The whole list is compared, so a second stop for the same session would fail here too.
    EXPECT_EQ(session.remote.Deleted(), (std::vector<std::string>{IdText(id).toStdString()}));
    EXPECT_FALSE(session.traces.Has(u"Décodage de l'écran 1 arrêté sur erreur : "_qs));
    // After the disposal a clipboard text is refused with false, not with an exception.
    EXPECT_FALSE(session.viewer->SendClipboard(u"{}"_qs));
}

TEST(ScreenViewerLink, TheComputersSoundIsPlayedAndARemoteThatVanishesFailsTheLink)
{
    // 111 is the payload type for the sound, which makes the remote side send an audio track
    // beside the screen.
    ViewerSession session(ScreenOptions({96}, 111));
    auto agent = session.Connect();
    ASSERT_TRUE(agent);
    ASSERT_TRUE(WaitFor([&] {
        // The viewer asks for a player only when there is sound, so the buffer may be null during
        // the first polls.
        const auto buffer = session.players.Last();
        return buffer && buffer->Stored() > 0;
    })) << "no sound";

    // The remote side vanishes without a word: the binding's liveness checks fail the link (about 51 s).
    const auto engine = session.viewer->FileEngine();
    // The test's own reference has to go first; otherwise the agent would live on after DropAll
    // and keep answering the checks.
    agent.reset();
    session.remote.DropAll();
    // The limit is twice the usual one, because the loss is noticed only after most of a minute.
    EXPECT_TRUE(
        WaitFor([&] { return session.Saw(PeerState::Failed) || session.Saw(PeerState::Closed); }, 120s));
    EXPECT_TRUE(engine->IsClosed());

    // The server cannot end the session: a trace line, and the disposal goes on.
    session.remote.RefuseStops(500);
    Kestova::Testing::Await(session.viewer->DisposeAsync());
    EXPECT_TRUE(session.traces.Has(u"Fin de l'affichage non transmise : "_qs));
}

// An answer that asks for recording: the screens are recorded and uploaded, and a recording the server
// spoils is reported through RecordingInterrupted.
TEST(ScreenViewerLink, AnAnswerThatAsksForRecordingRecordsAndForwardsAnInterruption)
{
    {
        // The scope ends this session, with its server double and recordings, before the second
        // one begins.
        ViewerSession session;
        // Set before the connection, because the request to record comes with the answer to the
        // offer.
        session.services.server.State().RecordScreens = true;
        std::atomic<int> images{0};
        auto imageSubscription = session.viewer->ImageReady().Subscribe([&](const ScreenImage& image) {
            images.fetch_add(1);
            session.viewer->ReturnImageBuffer(image.Image.Bgra);
        });
        ASSERT_TRUE(session.Connect());
        // Enough pictures to give the recording some content before it is ended.
        ASSERT_TRUE(WaitFor([&] { return images.load() >= 30; }));
        // The disposal also finishes the recording and its upload, so the server's state is read
        // only after it has been awaited.
        Kestova::Testing::Await(session.viewer->DisposeAsync());
        const auto& state = session.services.server.State();
        ASSERT_FALSE(state.RecordingLog.isEmpty());
        EXPECT_FALSE(state.CompletedRecordings.isEmpty());
        EXPECT_GT(state.Recordings.value(state.RecordingLog.first().Id).size(), 0);
    }
    ViewerSession session;
    session.services.server.State().RecordScreens = true;
    // Queued before the connection so that it meets an early append: the server answers with an
    // offset of -1, which cannot match what was sent.
    session.services.server.State().RecordingAppendFaults.append(
        {ServerDouble::RecordingAppendFault::Kind::AnswerOffset, -1});
    std::atomic<int> interrupted{0};
    auto interruptedSubscription =
        session.viewer->RecordingInterrupted.Subscribe([&] { interrupted.fetch_add(1); });
    ASSERT_TRUE(session.Connect());
    ASSERT_TRUE(WaitFor([&] { return interrupted.load() == 1; })) << "no interruption";
    Kestova::Testing::Await(session.viewer->DisposeAsync());
    // Counted again after the disposal, which must not report the same interruption a second time.
    EXPECT_EQ(interrupted.load(), 1);
    // An interrupted recording is not completed, not even by the disposal.
    EXPECT_TRUE(session.services.server.State().CompletedRecordings.isEmpty());
}
