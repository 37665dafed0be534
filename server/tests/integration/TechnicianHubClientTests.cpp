/*
 * Runs the hub client against a local double of the hub and compares the exact sequence of events
 * it raises. The fixture's Make wires each client to a switchable token callback and to one shared
 * log, where "up", "down" and "resync" land in the order they occur. Back-off waits run on a
 * manual clock, so a test decides when the next attempt may start, while WaitUntil lets the
 * network traffic happen. A test therefore starts the loop, waits for the log to reach a size, and
 * only then disturbs the hub or moves the clock.
 */
#include "HubTestSupport.h"
#include "ManualTimeSource.h"

#include "server/http/ServerHttp.h"
#include "server/http/ServerUnavailableException.h"
#include "server/http/SessionEndedException.h"
#include "server/hubclient/TechnicianHubClient.h"

#include "TechnicianHubDouble.h"

#include <AwaitTask.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>

using namespace Tarnivex::Server;
using Kestova::Testing::Await;
using Kestova::Testing::WaitUntil;
using Tarnivex::HubDouble::TechnicianHubDouble;
using Tarnivex::Server::Hub::HubConnectionState;
using Tarnivex::Server::Hub::HubJson;
using Tarnivex::Server::Hub::HubRetryContext;
using Tarnivex::Server::Hub::HubRetryPolicy;

namespace {

// The record fixtures of the contracts' own tests.
QByteArray Fixture(const char* name)
{
    // A file that can't be opened is recorded as a failure but does not stop the test, which goes
    // on with empty bytes. Trimming removes a final line break, so the text can be put between
    // brackets as a hub argument.
    const auto path = std::filesystem::path(KESTOVA_CONTRACTS_FIXTURES) / (std::string(name) + ".json");
    QFile file(QString::fromStdString(path.string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll().trimmed();
}

// The link's own reconnection, with the delays of the real policy but in milliseconds.
class FastForever final : public HubRetryPolicy {
public:
    std::optional<std::chrono::milliseconds> NextRetryDelay(const HubRetryContext& context) override
    {
        // The optional is never empty, so this policy puts no limit on the number of retries:
        // count 0 gives 0 ms, count 1 and above give 20 ms.
        return std::chrono::milliseconds(context.PreviousRetryCount == 0 ? 0 : 20);
    }
};

class TechnicianHubClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a listening hub.
        ASSERT_NE(hub.Listen(), 0);
        // Pings well within the client's server time-out, however slowly the test runs.
        hub.SetKeepAliveInterval(std::chrono::milliseconds(100));
        // The check reads validToken at each call and refuses an empty token outright, which is
        // what makes a connection without a token fail in the ended-session test.
        hub.SetTokenCheck([this](const QByteArray& t) { return !t.isEmpty() && t == validToken; });
    }

    // An empty origin selects the double's own address. The client keeps a pointer to the
    // fixture's clock and callbacks that use the fixture, so it must not outlive the fixture; the
    // tests hold it in a local variable.
    std::unique_ptr<TechnicianHubClient> Make(QString origin = {})
    {
        TechnicianHubClient::Settings settings;
        settings.ReconnectPolicy = std::make_shared<FastForever>();
        settings.Time = &time;
        // Zero jitter makes the delays exact. With a random part, the checks at one millisecond
        // before the end of a delay could not hold.
        settings.Jitter = [] { return 0.0; };
        settings.KeepAliveInterval = std::chrono::milliseconds(200);
        // The hub pings every 100 ms, so twenty pings fit into this time-out.
        settings.ServerTimeout = std::chrono::milliseconds(2000);
        auto client = std::make_unique<TechnicianHubClient>(
            ServerEndpoint::Parse(origin.isEmpty() ? hub.Origin() : origin),
            ClientInfo(u"2.5.0"_qs, u"poste"_qs),
            [this]() -> QCoro::Task<QString> {
                ++tokenRequests;
                // The flag is read for each token request, so a test can end the session or bring
                // it back between two attempts of the same client.
                if (sessionEnded)
                    throw SessionEndedException();
                co_return QString(validToken);
            },
            settings);
        // Both events write into the same vector, so the log also shows their order relative to
        // each other.
        subscriptions.push_back(
            client->ConnectionChanged.Subscribe([this](bool up) { log.push_back(up ? "up" : "down"); }));
        subscriptions.push_back(client->Resynchronize.Subscribe([this] { log.push_back("resync"); }));
        return client;
    }

    // Moves the back-off clock to just before and then to the end of `span`: the next attempt starts only
    // at its end.
    void ExpectNextAttemptAfter(std::chrono::milliseconds span)
    {
        // The loop's wait begins once the failed attempt is fully handled.
        ASSERT_TRUE(WaitUntil([&] { return time.PendingTimers() == 1; }));
        // Taken after the pending timer is seen, so the negotiation of the failed attempt is
        // already in the count.
        const int before = hub.NegotiateCount();
        // For a span of 8 s the clock first moves 7999 ms, which must start nothing, then 1 ms,
        // which must start exactly one negotiation.
        time.Advance(span - std::chrono::milliseconds(1));
        // Gives an attempt that started too early the chance to run; without it the next check
        // could pass merely because the event loop had not turned.
        QCoreApplication::processEvents();
        EXPECT_EQ(hub.NegotiateCount(), before) << span.count();
        time.Advance(std::chrono::milliseconds(1));
        EXPECT_TRUE(WaitUntil([&] { return hub.NegotiateCount() == before + 1; })) << span.count();
    }

    // Declared before the other members and so destroyed after them. It moves only when a test
    // advances it.
    Kestova::Testing::ManualTimeSource time;
    TechnicianHubDouble hub;
    QString validToken = u"jeton-a"_qs;
    bool sessionEnded = false;
    int tokenRequests = 0;
    std::vector<std::string> log;
    std::vector<Tarnivex::Core::Subscription> subscriptions;
};

// Two starts in a row must give one loop, seen as a single negotiation and a single ping. The loop
// ends once the link is up, so a later start gets a loop that finds the connection made and
// finishes without touching it.
TEST_F(TechnicianHubClientTest, OneLoopPingsOnceThenReportsUp)
{
    auto client = Make();
    client->TryStartLoop();
    client->TryStartLoop();
    EXPECT_TRUE(client->IsLoopRunning());
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(log, (std::vector<std::string>{"up", "resync"}));
    EXPECT_EQ(hub.NegotiateCount(), 1);
    EXPECT_EQ(hub.PingInvocations(), 1);
    const auto& headers = hub.LastNegotiateHeaders();
    // Header names are compared without regard to case, as HTTP requires. A missing header gives
    // an empty value, which then fails the comparison.
    const auto header = [&](const QByteArray& name) {
        for (const auto& [n, v] : headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return QByteArray();
    };
    EXPECT_EQ(header("X-Tarnivex-Version"), "2.5.0");
    EXPECT_EQ(header("Accept-Language"), ServerHttp::DisplayLanguage().toUtf8());
    EXPECT_EQ(header("Authorization"), "Bearer jeton-a");
    EXPECT_EQ(client->ConnectionState(), HubConnectionState::Connected);
    EXPECT_TRUE(WaitUntil([&] { return !client->IsLoopRunning(); }));
    // A later start while the link is up leaves it alone.
    client->TryStartLoop();
    EXPECT_TRUE(WaitUntil([&] { return !client->IsLoopRunning(); }));
    EXPECT_EQ(hub.NegotiateCount(), 1);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(client->ConnectionState(), HubConnectionState::Connected);
    Await(client->DisposeAsync());
}

TEST_F(TechnicianHubClientTest, ServerDownFollowsTheBackoffTable)
{
    // The 1000 refusals far outlast the ten attempts made here, so no attempt can succeed by
    // running out of them.
    hub.FailNextNegotiations(503, 1000);
    auto client = Make();
    client->TryStartLoop();
    // The first attempt waits for nothing: its failure is logged before the clock has moved at
    // all.
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 1; }));
    // With no jitter: half of each base, never under 1 s, and 30 s from the seventh failure on.
    for (const int seconds : {1, 1, 2, 4, 8, 16, 30, 30, 30})
        ExpectNextAttemptAfter(std::chrono::seconds(seconds));
    // One immediate attempt and nine delayed ones make ten failures, hence ten entries.
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 10; }));
    EXPECT_EQ(log, std::vector<std::string>(10, "resync")); // one per failure, never a connection change
    Await(client->DisposeAsync());
}

// The connection itself succeeds here and only the ping is refused. "up" must stay out of the log
// until a ping is answered, so the first entry is the failure's "resync".
TEST_F(TechnicianHubClientTest, RefusedPingStopsTheConnectionBeforeTheWait)
{
    hub.RefuseNextPings(u"indisponible"_qs);
    auto client = Make();
    client->TryStartLoop();
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 1; }));
    EXPECT_EQ(log, std::vector<std::string>{"resync"});
    // Checked before the clock moves: the half-made connection must be gone while the loop waits,
    // not just when the next attempt begins.
    ASSERT_TRUE(WaitUntil([&] { return client->ConnectionState() == HubConnectionState::Disconnected; }));
    ExpectNextAttemptAfter(std::chrono::seconds(1));
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"resync", "up", "resync"}));
    EXPECT_EQ(hub.PingInvocations(), 2);
    Await(client->DisposeAsync());
}

// A dropped link is restored by the reconnect policy, not by the start loop. Its first delay is 0
// ms and the manual clock is never advanced, and the ping count stays at 1 although there are two
// negotiations.
TEST_F(TechnicianHubClientTest, BrokenLinkReconnectsAtOnceWithoutPing)
{
    auto client = Make();
    client->TryStartLoop();
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 2; }));
    hub.DropAll();
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 6; }));
    // The loss gives "down" and a "resync", and the return gives "up" and another "resync".
    EXPECT_EQ(log, (std::vector<std::string>{"up", "resync", "down", "resync", "up", "resync"}));
    EXPECT_EQ(hub.PingInvocations(), 1);
    EXPECT_EQ(hub.NegotiateCount(), 2);
    Await(client->DisposeAsync());
}

TEST_F(TechnicianHubClientTest, ClosedConnectionStartsANewLoop)
{
    auto client = Make();
    client->TryStartLoop();
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 2; }));
    // The first loop must be over before the close, so that the second ping can only come from a
    // new one.
    ASSERT_TRUE(WaitUntil([&] { return !client->IsLoopRunning(); }));
    hub.CloseAll(u"maintenance"_qs, false);
    // Reached without advancing the clock, so the new loop makes its first attempt without a
    // back-off.
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 6; }));
    EXPECT_EQ(log, (std::vector<std::string>{"up", "resync", "down", "resync", "up", "resync"}));
    EXPECT_EQ(hub.PingInvocations(), 2); // a fresh start pings again
    Await(client->DisposeAsync());
}

// A token callback that reports an ended session does not stop the loop. The client connects with
// no token, the hub refuses it, and the refusal counts as an ordinary failure with its "resync"
// and delay.
TEST_F(TechnicianHubClientTest, EndedSessionConnectsWithoutTokenAndKeepsTrying)
{
    sessionEnded = true;
    auto client = Make();
    client->TryStartLoop();
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 1; }));
    ExpectNextAttemptAfter(std::chrono::seconds(1));
    EXPECT_TRUE(hub.TokensSeen().contains(QByteArray()));
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 2; }));
    sessionEnded = false;
    // The second delay is again 1 s, as in the back-off table, and this attempt carries the token
    // because the flag was cleared before the clock moved.
    ExpectNextAttemptAfter(std::chrono::seconds(1));
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (std::vector<std::string>{"resync", "resync", "up", "resync"}));
    Await(client->DisposeAsync());
}

// An exception from a subscriber is treated like a failed start: the connection is stopped, one
// "resync" follows, and the next attempt comes after the usual first delay.
TEST_F(TechnicianHubClientTest, ThrowingListenerAfterStartCountsAsAFailedAttempt)
{
    auto client = Make();
    bool failOnce = true;
    // Subscribed after the fixture's own listener, which logs "up" before this one throws.
    auto failing = client->ConnectionChanged.Subscribe([&](bool up) {
        // The exchange runs only when the link comes up, so a "down" could not use up the single
        // failure.
        if (up && std::exchange(failOnce, false))
            throw std::runtime_error("abonné en échec");
    });
    client->TryStartLoop();
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(log, (std::vector<std::string>{"up", "resync"})); // "up", then the failure's own resync
    ASSERT_TRUE(WaitUntil([&] { return client->ConnectionState() == HubConnectionState::Disconnected; }));
    ExpectNextAttemptAfter(std::chrono::seconds(1));
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(client->ConnectionState(), HubConnectionState::Connected);
    Await(client->DisposeAsync());
}

TEST_F(TechnicianHubClientTest, DisposalEndsEverythingAndLaterStartsDoNothing)
{
    hub.FailNextNegotiations(503, 1000);
    auto client = Make();
    client->TryStartLoop();
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 1; }));
    Await(client->DisposeAsync()); // the loop waits on its back-off: disposal cancels it
    EXPECT_FALSE(client->IsLoopRunning());
    // Read after disposal, as the figure that must no longer change.
    const int negotiations = hub.NegotiateCount();
    client->TryStartLoop();
    EXPECT_FALSE(client->IsLoopRunning());
    // Five minutes is well beyond the longest delay of 30 s, so a wait that had survived disposal
    // would end here and negotiate.
    time.Advance(std::chrono::minutes(5));
    QCoreApplication::processEvents();
    EXPECT_EQ(hub.NegotiateCount(), negotiations);
}

TEST_F(TechnicianHubClientTest, DeliversEveryEventTyped)
{
    auto client = Make();
    std::vector<std::string> got;
    auto requests = client->SupportRequestUpdated.Subscribe(
        [&](const auto& r) { got.push_back("request " + r.Code().toStdString()); });
    auto chats = client->ChatMessageReceived.Subscribe([&](const auto&) { got.push_back("chat"); });
    auto devices = client->DeviceUpdated.Subscribe([&](const auto&) { got.push_back("device"); });
    auto tabs = client->DeviceTabsChanged.Subscribe([&] { got.push_back("tabs"); });
    auto access = client->DeviceAccessChanged.Subscribe([&] { got.push_back("access"); });
    auto transfers = client->TransferOffered.Subscribe([&](const auto&) { got.push_back("transfer"); });
    auto invitations = client->InvitationOffered.Subscribe([&](const auto&) { got.push_back("invitation"); });
    auto withdrawals = client->TransferWithdrawn.Subscribe([&](const QUuid& id) {
        got.push_back("withdrawn " + id.toString(QUuid::WithoutBraces).toStdString());
    });
    auto answers = client->TransferAnswered.Subscribe(
        [&](const auto& a) { got.push_back("answered " + a.Outcome().toStdString()); });
    client->TryStartLoop();
    // The hub can push only to a connected client, and both log entries must be in before the
    // messages start.
    ASSERT_TRUE(WaitUntil([&] { return hub.ConnectedCount() == 1 && log.size() == 2; }));

    // A hub message carries its arguments as a JSON array, so a single argument is wrapped in
    // brackets and an event without arguments sends an empty array.
    const auto one = [](const QByteArray& json) { return "[" + json + "]"; };
    hub.Invoke("SupportRequestUpdated", one(Fixture("SupportRequestDto")));
    hub.Invoke("ChatMessageReceived", one(Fixture("ChatMessageDto")));
    hub.Invoke("DeviceUpdated", one(Fixture("DeviceDto")));
    hub.Invoke("DeviceTabsChanged", QByteArray("[]"));
    hub.Invoke("DeviceAccessChanged", QByteArray("[]"));
    hub.Invoke("SupportTransferOffered", one(Fixture("SupportTransferOfferDto")));
    hub.Invoke("SupportInvitationOffered", one(Fixture("SupportTransferOfferDto")));
    hub.Invoke("SupportTransferWithdrawn", QByteArray(R"(["3f2504e0-4f89-11d3-9a0c-0305e82c3301"])"));
    // A number given as a string does not read in a hub message; the message is dropped, the link stays.
    QByteArray stringNumber = Fixture("SupportRequestDto");
    // The replacement depends on the fixture's exact spelling and value. If that text changed,
    // nothing would be replaced and the message would be delivered as a tenth entry.
    stringNumber.replace("\"expiresInSeconds\":600", "\"expiresInSeconds\":\"600\"");
    hub.Invoke("SupportRequestUpdated", one(stringNumber));
    hub.Invoke("SupportRequestUpdated", QByteArray("[null]"));
    // Sent after the two unreadable messages, so its arrival shows that they did not block what
    // follows. Eleven messages go out, two are dropped and nine are logged.
    hub.Invoke("SupportTransferAnswered", one(Fixture("SupportTransferAnswerDto")));
    ASSERT_TRUE(WaitUntil([&] { return got.size() == 9; }));
    EXPECT_EQ(got, (std::vector<std::string>{
                       "request 12345678", "chat", "device", "tabs", "access", "transfer", "invitation",
                       "withdrawn 3f2504e0-4f89-11d3-9a0c-0305e82c3301", "answered declined"}));
    EXPECT_EQ(client->ConnectionState(), HubConnectionState::Connected);
    Await(client->DisposeAsync());
}

TEST(TechnicianHubClientArguments, NullTokensNamed)
{
    try {
        // The typed null pointer selects the constructor that takes a token manager. It must throw
        // during construction, with the argument's name as the whole message.
        TechnicianHubClient client(ServerEndpoint::Parse(u"http://127.0.0.1:1"_qs),
                                   ClientInfo(u"1"_qs, u"p"_qs), std::shared_ptr<TokenManager>());
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "tokens");
    }
}

} // namespace
