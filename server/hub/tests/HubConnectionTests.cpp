/*
 * Runs HubConnection against TechnicianHubDouble, a hub served on a local port, once per transport
 * for the parameterized tests: starting, invoking, keep-alive, reconnection, failed starts and
 * stopping. Connection callbacks append short names to events, and the tests wait for its size
 * before comparing its content, because those callbacks arrive through the event loop. Two more
 * suites check the choice of transport and streaming. The last group uses FloodingServer, which
 * keeps sending, to check that size and time limits end a start or a send.
 */
#include "HubTestSupport.h"

#include "FloodingServer.h"
#include "TechnicianHubDouble.h"
#include "server/hub/HubErrors.h"
#include "server/hub/HubHttp.h"

#include <AwaitTask.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace Tarnivex::Server::Hub;
using namespace Kestova::Testing::Hub;
using Kestova::Testing::Await;
using Kestova::Testing::DrainEvents;
using Kestova::Testing::WaitUntil;
using Tarnivex::HubDouble::TechnicianHubDouble;

namespace {

// Restricts the double to the transport under test, so a connection cannot fall back to another
// one. The connections are locals of the tests and go before the members their callbacks capture.
class HubConnectionTest : public ::testing::TestWithParam<HubTransportKind> {
protected:
    void SetUp() override
    {
        ASSERT_NE(hub.Listen(), 0);
        hub.SetTransports({GetParam()});
        hub.SetKeepAliveInterval(std::chrono::milliseconds(100));
        hub.SetPollHold(std::chrono::milliseconds(200));
    }

    // Builds a connection whose events are recorded. Without a retry policy a lost link closes it
    // at once; with one it reconnects by itself.
    std::unique_ptr<HubConnection> Make(std::shared_ptr<HubRetryPolicy> retry = nullptr)
    {
        HubConnectionOptions options;
        options.Url = hub.HubUrl();
        options.Headers = {{"X-Tarnivex-Version", "1.2.3"}};
        // Reads token at each call, so a test can change or clear it between two starts of the
        // same connection.
        options.AccessTokenProvider = [this]() -> QCoro::Task<std::optional<QString>> {
            co_return std::optional<QString>(token); // a copy: g++ 12 would move from a named member
        };
        options.RetryPolicy = std::move(retry);
        options.KeepAliveInterval = std::chrono::milliseconds(100);
        // Six of the double's 100 ms keep-alives fit in this time: ordinary delays do not look
        // like silence, yet the silence tests end soon.
        options.ServerTimeout = std::chrono::milliseconds(600);
        auto connection = std::make_unique<HubConnection>(options);
        connection->Reconnecting = [this](std::optional<QString>) { events.push_back("reconnecting"); };
        connection->Reconnected = [this](QString) { events.push_back("reconnected"); };
        connection->Closed = [this](std::optional<QString> error) {
            events.push_back(error ? "closed-error" : "closed");
        };
        return connection;
    }

    TechnicianHubDouble hub;
    std::optional<QString> token = QStringLiteral("jeton-1");
    // Entries are "reconnecting", "reconnected", "closed" and "closed-error", in the order raised.
    std::vector<std::string> events;
};

TEST_P(HubConnectionTest, ConnectsInvokesAndReceives)
{
    auto connection = Make();
    std::vector<std::string> received;
    // Registered in lower case while the hub calls "DeviceUpdated": the lookup of a handler must
    // ignore case.
    connection->On("deviceupdated", [&](const HubJson& args) { received.push_back(args.dump()); });
    Await(connection->StartAsync());
    EXPECT_EQ(connection->State(), HubConnectionState::Connected);
    EXPECT_EQ(connection->Transport(), GetParam());
    EXPECT_EQ(hub.TransportsUsed(), QList<HubTransportKind>{GetParam()});
    EXPECT_FALSE(connection->ConnectionId().isEmpty());

    // A method without a result completes with a JSON null.
    const HubJson result = Await(connection->InvokeAsync("Ping"));
    EXPECT_TRUE(result.is_null());
    EXPECT_EQ(hub.PingInvocations(), 1);
    // A method the hub does not know fails this one call; the link stays up for the steps below.
    EXPECT_THROW(Await(connection->InvokeAsync("Other", HubJson::array({1}))), HubException);

    EXPECT_EQ(hub.Invoke("DeviceUpdated", QByteArray(R"([{"id":"x","n":9007199254740993}])")), 1);
    ASSERT_TRUE(WaitUntil([&] { return !received.empty(); }));
    // 9007199254740993 is 2^53 + 1; passing through a double would turn it into 9007199254740992,
    // so equal text proves that integers stay integers.
    EXPECT_EQ(received[0], R"([{"id":"x","n":9007199254740993}])");
    for (const QByteArray& seen : hub.TokensSeen())
        EXPECT_EQ(seen, "jeton-1");

    Await(connection->StopAsync());
    EXPECT_EQ(connection->State(), HubConnectionState::Disconnected);
    EXPECT_EQ(events, std::vector<std::string>{"closed"});
    EXPECT_TRUE(WaitUntil([&] { return hub.ConnectedCount() == 0; }));
}

TEST_P(HubConnectionTest, BadMessagesAndFailingHandlersNeverEndTheLink)
{
    auto connection = Make();
    int good = 0;
    connection->On("Boom", [](const HubJson&) { throw std::runtime_error("échec du gestionnaire"); });
    connection->On("Good", [&](const HubJson&) { ++good; });
    Await(connection->StartAsync());
    // Two frames in one write: the first is not JSON, the second is valid JSON with an unknown
    // type. Both must be skipped.
    hub.SendRaw(QByteArray("{not json}\x1e{\"type\":42}\x1e"));
    hub.Invoke("Unknown", HubJson::array());
    hub.Invoke("Boom", HubJson::array());
    hub.Invoke("Good", HubJson::array());
    // Messages are handled in order, so once "Good" has run, the broken frames, the unhandled
    // method and the throwing handler lie behind it.
    ASSERT_TRUE(WaitUntil([&] { return good == 1; }));
    EXPECT_EQ(connection->State(), HubConnectionState::Connected);
    EXPECT_TRUE(events.empty());
}

TEST_P(HubConnectionTest, PingsBothWaysKeepAnIdleLinkUp)
{
    hub.SetKeepAliveInterval(std::chrono::milliseconds(40));
    HubConnectionOptions options;
    options.Url = hub.HubUrl();
    options.KeepAliveInterval = std::chrono::milliseconds(40);
    // Ten keep-alive intervals: 25 client pings at 40 ms take about 1000 ms, so a connection that
    // missed the server's pings would have closed by then.
    options.ServerTimeout = std::chrono::milliseconds(400);
    HubConnection connection(options);
    bool closed = false;
    connection.Closed = [&](std::optional<QString>) { closed = true; };
    Await(connection.StartAsync());
    // Well past the server time-out, with nothing but pings on the link.
    ASSERT_TRUE(WaitUntil([&] { return hub.ClientPings() >= 25; }));
    EXPECT_FALSE(closed);
    EXPECT_EQ(connection.State(), HubConnectionState::Connected);
    Await(connection.StopAsync());
}

TEST_P(HubConnectionTest, ReconnectsAfterDropAndAfterCloseThatAllowsIt)
{
    auto retry = std::make_shared<QuickRetries>();
    auto connection = Make(retry);
    Await(connection->StartAsync());

    hub.DropAll();
    ASSERT_TRUE(WaitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector<std::string>{"reconnecting", "reconnected"}));
    EXPECT_EQ(retry->Contexts.front().PreviousRetryCount, 0);

    // The last argument allows the client to reconnect, so an orderly close is followed by the
    // same two events as a dropped link.
    hub.CloseAll(QStringLiteral("redémarrage"), true);
    ASSERT_TRUE(WaitUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(events[2], "reconnecting");
    EXPECT_EQ(events[3], "reconnected");
    EXPECT_EQ(connection->State(), HubConnectionState::Connected);
    EXPECT_EQ(hub.PingInvocations(), 0);

    hub.CloseAll(QStringLiteral("fermé"), false);
    // Five and not six: a close that forbids reconnection goes straight to Closed, without a
    // "reconnecting" first.
    ASSERT_TRUE(WaitUntil([&] { return events.size() == 5; }));
    EXPECT_EQ(events[4], "closed-error");
    EXPECT_EQ(connection->State(), HubConnectionState::Disconnected);
}

TEST_P(HubConnectionTest, RetriesUntilTheServerComesBack)
{
    auto retry = std::make_shared<QuickRetries>();
    auto connection = Make(retry);
    Await(connection->StartAsync());
    // Set before the drop, so the first three attempts meet a 503 and the fourth succeeds.
    hub.FailNextNegotiations(503, 3);
    hub.DropAll();
    ASSERT_TRUE(WaitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events.back(), "reconnected");
    // One question per attempt: the counts are 0, 1, 2 and 3, and the fourth question carries the
    // 503 of the third attempt.
    ASSERT_EQ(retry->Contexts.size(), 4u);
    EXPECT_EQ(retry->Contexts[3].PreviousRetryCount, 3);
    EXPECT_TRUE(retry->Contexts[3].RetryReason.contains("503"));
}

TEST_P(HubConnectionTest, ServerSilenceCountsAsALostLink)
{
    auto retry = std::make_shared<QuickRetries>();
    // The policy gives up at its first question, so the silence shows as one "reconnecting" and
    // then the final close.
    retry->GiveUpAfter = 0;
    auto connection = Make(retry);
    Await(connection->StartAsync());
    hub.SetSilent(true);
    ASSERT_TRUE(WaitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector<std::string>{"reconnecting", "closed-error"}));
    EXPECT_TRUE(retry->Contexts.front().RetryReason.contains("Délai"));
}

TEST_P(HubConnectionTest, ADestroyedConnectionTakesItsDroppedLinkAlong)
{
    // The connection goes in the very turn that dropped its link, before the dropped transport's own
    // work resumes: that work must find the transport gone, not the connection's options and network.
    auto connection = Make();
    Await(connection->StartAsync());
    hub.SetSilent(true);
    QElapsedTimer clock;
    clock.start();
    // Turns the loop one pass at a time, so control returns here right after the pass that raised
    // Closed, with the transport's leftover work still pending.
    while (events.empty() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_EQ(events, std::vector<std::string>{"closed-error"});
    connection.reset();
    DrainEvents();
}

TEST_P(HubConnectionTest, StartFailures)
{
    auto connection = Make();
    // Spent by the first start, so the second one gets past the negotiation to the handshake.
    hub.FailNextNegotiations(500);
    try {
        Await(connection->StartAsync());
        FAIL();
    } catch (const HubException& e) {
        EXPECT_EQ(e.Status(), 500);
    }
    EXPECT_EQ(connection->State(), HubConnectionState::Disconnected);

    hub.FailNextHandshakes(QStringLiteral("protocole refusé"));
    try {
        Await(connection->StartAsync());
        FAIL();
    } catch (const HubException& e) {
        EXPECT_TRUE(e.Message().contains("protocole refusé"));
    }

    hub.SetTokenCheck([](const QByteArray& t) { return t == "bon"; });
    // Without a token the check refuses the start with 401; setting it afterwards is enough, as
    // the provider is asked again.
    token.reset();
    try {
        Await(connection->StartAsync());
        FAIL();
    } catch (const HubException& e) {
        EXPECT_EQ(e.Status(), 401);
    }
    token = QStringLiteral("bon");
    Await(connection->StartAsync());
    EXPECT_EQ(connection->State(), HubConnectionState::Connected);
    EXPECT_TRUE(events.empty()); // failed starts raise nothing
}

TEST_P(HubConnectionTest, StopDuringReconnectionCloses)
{
    auto retry = std::make_shared<QuickRetries>();
    auto connection = Make(retry);
    Await(connection->StartAsync());
    // More failures than the test can use up, so the connection is still reconnecting when
    // StopAsync comes.
    hub.FailNextNegotiations(503, 1000);
    hub.DropAll();
    // A third question means that two attempts have already failed.
    ASSERT_TRUE(WaitUntil([&] { return retry->Contexts.size() >= 3; }));
    Await(connection->StopAsync());
    EXPECT_EQ(connection->State(), HubConnectionState::Disconnected);
    EXPECT_EQ(events, (std::vector<std::string>{"reconnecting", "closed"}));
}

// As the REST double mounts the hub: its listener reads a request, sees the hub's path and hands the
// connection over with the bytes it already read.
TEST_P(HubConnectionTest, WorksWhenMountedBehindAnotherListener)
{
    QTcpServer front;
    ASSERT_TRUE(front.listen(QHostAddress::LocalHost));
    QObject::connect(&front, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = front.nextPendingConnection()) {
            QObject::connect(socket, &QIODevice::readyRead, socket, [&, socket] {
                // peek() leaves the bytes in the socket, so the hub later gets the whole request
                // from readAll().
                const QByteArray head = socket->peek(4096);
                if (!head.contains("\r\n\r\n"))
                    return;
                // Drops this handler before the hand-over, so later data is read by the hub double
                // alone.
                socket->disconnect();
                // For "GET /hubs/technician?id=a HTTP/1.1" the second word is
                // "/hubs/technician?id=a", whose path without the query is "/hubs/technician".
                const QByteArray target = head.left(head.indexOf("\r\n")).split(' ').value(1);
                if (!TechnicianHubDouble::IsHubPath(QUrl(QString::fromLatin1(target)).path())) {
                    socket->abort();
                    return;
                }
                hub.TakeConnection(socket, socket->readAll());
            });
        }
    });
    HubConnectionOptions options;
    options.Url = QUrl(QStringLiteral("http://127.0.0.1:%1/hubs/technician").arg(front.serverPort()));
    HubConnection connection(options);
    int received = 0;
    connection.On("DeviceTabsChanged", [&](const HubJson&) { ++received; });
    Await(connection.StartAsync());
    EXPECT_EQ(connection.Transport(), GetParam());
    Await(connection.InvokeAsync("Ping"));
    hub.Invoke("DeviceTabsChanged", HubJson::array());
    hub.Invoke("DeviceTabsChanged", HubJson::array());
    ASSERT_TRUE(WaitUntil([&] { return received == 2; }));
    Await(connection.StopAsync());
}

// Test names must be made of letters, digits or underscores, which the transport names are.
INSTANTIATE_TEST_SUITE_P(Transports, HubConnectionTest,
                         ::testing::Values(HubTransportKind::WebSockets, HubTransportKind::ServerSentEvents,
                                           HubTransportKind::LongPolling),
                         [](const auto& info) { return HubTransportName(info.param).toStdString(); });

TEST(HubConnectionFallback, TakesTheBestTransportBothSidesHave)
{
    TechnicianHubDouble hub;
    ASSERT_NE(hub.Listen(), 0);
    // Listed worst first: the client must go by its own order of preference and not by the
    // server's list.
    hub.SetTransports({HubTransportKind::LongPolling, HubTransportKind::ServerSentEvents});
    HubConnectionOptions options;
    options.Url = hub.HubUrl();
    HubConnection sse(options);
    Await(sse.StartAsync());
    EXPECT_EQ(sse.Transport(), HubTransportKind::ServerSentEvents);

    // The double offers no WebSockets, so no transport is shared and the start fails.
    options.Transports = {HubTransportKind::WebSockets};
    HubConnection none(options);
    EXPECT_THROW(Await(none.StartAsync()), HubException);
}

TEST(HubConnectionStream, StreamOfAnUnknownMethodFails)
{
    TechnicianHubDouble hub;
    ASSERT_NE(hub.Listen(), 0);
    HubConnectionOptions options;
    options.Url = hub.HubUrl();
    HubConnection connection(options);
    Await(connection.StartAsync());
    EXPECT_EQ(connection.Transport(), HubTransportKind::WebSockets);
    EXPECT_THROW(Await(connection.StreamAsync("Counter", HubJson::array({3}), [](const HubJson&) {})),
                 HubException);
}

} // namespace

namespace {

using Kestova::Testing::FloodingServer;

constexpr qint64 MiB = 1024 * 1024;
// What an endless answer can cost before the hub client refuses it: its 1 MiB limit, the reply's read
// buffer and what the two sockets hold.
constexpr qint64 EndlessBodyBound = 8 * MiB;

// A hub that negotiates server-sent events and answers the stream's request with `stream`.
FloodingServer::Handler HostileHub(FloodingServer::Answer stream)
{
    // Three answers: the given stream for a GET, a fixed negotiation for its POST, and an empty
    // 200 for other requests such as sends.
    return [stream](const QByteArray& head) {
        if (head.startsWith("GET "))
            return stream;
        if (head.startsWith("POST ") && head.left(head.indexOf("\r\n")).contains("/negotiate")) {
            const QByteArray body =
                R"({"negotiateVersion":1,"connectionId":"c","connectionToken":"t",)"
                R"("availableTransports":[{"transport":"ServerSentEvents","transferFormats":["Text"]}]})";
            return FloodingServer::Answer{
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\n\r\n" + body};
        }
        return FloodingServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};
    };
}

HubConnectionOptions HostileOptions(const FloodingServer& server)
{
    HubConnectionOptions options;
    options.Url = QUrl(QStringLiteral("http://127.0.0.1:%1/hubs/technician").arg(server.Port()));
    options.Transports = {HubTransportKind::ServerSentEvents};
    return options;
}

// Starts and returns the message of the failure.
std::string StartFailure(HubConnection& connection)
{
    try {
        Await(connection.StartAsync());
    } catch (const HubException& e) {
        return e.what();
    }
    // Not an error text, so a start that succeeds fails the caller's comparison.
    return "started";
}

const QByteArray StreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST(HubConnectionHostile, AnEndlessNegotiationAnswerIsRefusedHavingReadLittleMoreThanTheLimit)
{
    // The JSON string is opened and never closed, so only the size limit can end the read: 1 MiB
    // is 64 of these 16 KiB chunks, and the bound is 512.
    FloodingServer server([](const QByteArray&) {
        return FloodingServer::Answer{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                      "Transfer-Encoding: chunked\r\n\r\n" +
                                          FloodingServer::Chunk("{\"connectionId\":\""),
                                      FloodingServer::Chunk(QByteArray(16 * 1024, 'x'))};
    });
    ASSERT_NE(server.Port(), 0);
    HubConnection connection(HostileOptions(server));
    EXPECT_EQ(StartFailure(connection), "Réponse du hub trop volumineuse.");
    EXPECT_LT(server.Written(), EndlessBodyBound);
}

TEST(HubConnectionHostile, AnEventThatNeverEndsIsRefusedHavingReadLittleMoreThanTheLimit)
{
    // "data: " opens a line that never gets its newline, so no event is ever complete.
    FloodingServer server(HostileHub(
        {StreamHead + FloodingServer::Chunk("data: "), FloodingServer::Chunk(QByteArray(16 * 1024, 'x'))}));
    ASSERT_NE(server.Port(), 0);
    HubConnection connection(HostileOptions(server));
    EXPECT_NE(StartFailure(connection), "started");
    EXPECT_LT(server.Written(), EndlessBodyBound);
}

TEST(HubConnectionHostile, TheAnswerToASendThatNeverEndsIsHeldToTheReadBufferWhileTheThreadIsBusy)
{
    // A message sent over an HTTP transport is a request with a body of its own; the network thread reads
    // its answer on while the caller's thread (the UI's) is busy.
    FloodingServer server([](const QByteArray&) {
        return FloodingServer::Answer{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                      FloodingServer::Chunk(QByteArray(16 * 1024, 'x'))};
    });
    ASSERT_NE(server.Port(), 0);
    QNetworkAccessManager network;
    const HubConnectionOptions options = HostileOptions(server);
    // The task runs from this call and is awaited only at the end; in between, the answer keeps
    // coming.
    auto send = HubHttp::SendAsync(network, "POST", HubHttp::Request(options.Url, options, std::nullopt),
                                   "{\"type\":6}\x1e", std::chrono::seconds(30), 64 * 1024, {});
    ASSERT_TRUE(WaitUntil([&] { return server.Written() > 0; }));
    EXPECT_LT(server.WrittenWhileBusy(EndlessBodyBound, std::chrono::seconds(2)), EndlessBodyBound);
    EXPECT_THROW(Await(std::move(send)), HubException);
}

// Comments only: valid, and never a handshake answer. The limit still ends the start.
TEST(HubConnectionHostile, AStreamThatNeverPausesStillEndsAtTheHandshakeLimit)
{
    // Lines that begin with a colon are comments in an event stream; 8192 of them fill the 16 KiB
    // chunk.
    QByteArray comments;
    while (comments.size() < 16 * 1024)
        comments += ":\n";
    FloodingServer server(HostileHub({StreamHead, FloodingServer::Chunk(comments)}));
    ASSERT_NE(server.Port(), 0);
    auto options = HostileOptions(server);
    options.HandshakeTimeout = std::chrono::milliseconds(500);
    HubConnection connection(options);
    // No event grows large, so the end comes from the 500 ms handshake limit and not from the size
    // limit.
    EXPECT_EQ(StartFailure(connection), "Poignée de main du hub expirée.");
    EXPECT_EQ(connection.State(), HubConnectionState::Disconnected);
}

} // namespace
