/*
 * Runs the relay probe over real UDP sockets on the loopback address, against a turnserver process
 * and against scripted responders. The turnserver test covers the normal exchange from URL to
 * summary, while the responders supply malformed, refused, unsigned or absent answers.
 * ChallengeThen, Server and ResponderKey share one user, realm and password, and a signed answer
 * verifies only while the three agree. The last tests count retransmissions, check that one failed
 * host leaves the other checks alone, and stop a probe while it waits.
 */
#include "StunResponder.h"

#include "AwaitTask.h"
#include "ChildProcess.h"
#include "core/OperationCanceledException.h"
#include "transport/relay/RelayProbe.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

using namespace Tarnivex::Transport;
using Kestova::Testing::Relay::StunResponder;
using namespace std::chrono_literals;

namespace {

// Time allowed for one attempt when a check is called directly. It keeps the cases that end in
// silence short, since a silent server is tried twice.
constexpr auto QuickAttempt = 300ms;

// Lets the kernel pick a port by binding to port 0, reads the choice back, then closes the socket
// so that the server about to be started can bind the same port.
int FreeUdpPort()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Holds the buffer size on entry to getsockname and the size of the address on return.
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// True once something answers a STUN Binding request on the port, within `limit`.
bool Answers(int port, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // A complete 20-byte STUN header: type 0x0001 (Binding request), length 0, the magic cookie
    // 2112a442, then the 12-byte transaction id 00 to 0b.
    const QByteArray request = QByteArray::fromHex("000100002112a442000102030405060708090a0b");
    bool answered = false;
    // The request is sent again on each round, because a datagram that arrives before the server
    // has bound its port is lost.
    while (!answered && std::chrono::steady_clock::now() < until) {
        // The result is ignored on purpose: while nothing listens yet, a connected UDP socket may
        // report the earlier refusal here, and the next round simply tries again.
        [[maybe_unused]] const auto sent =
            send(s, request.constData(), static_cast<size_t>(request.size()), 0);
        pollfd fd{s, POLLIN, 0};
        char buffer[512];
        // poll also returns when a socket error is pending, such as a refused port, so only a recv
        // that yields bytes counts as an answer.
        answered = poll(&fd, 1, 100) > 0 && recv(s, buffer, sizeof buffer, 0) > 0;
    }
    close(s);
    return answered;
}

// Debian's coturn on 127.0.0.1 with long-term credentials in the realm "kestova.test", no TLS.
class CoturnRelay {
public:
    // Starts the server and returns only once it has answered or the waiting time is over. It does
    // not throw on failure, so a test must check Started() before using the relay.
    CoturnRelay() : port_(FreeUdpPort())
    {
        Kestova::Testing::DieWithTest(process_);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(dir_.filePath(QStringLiteral("turnserver.log")));
        // Start of a relay port range of 51 ports that follows the listening port. Port 40123
        // gives 40123 % 10000 = 123, so the range is 49275 to 49325. The highest possible end is
        // 49152 + 9999 + 50 = 59201, which is still a valid port.
        const int low = 49'152 + (port_ % 10'000);
        // The log goes to stdout and from there to a file in the temporary directory, where the
        // database and pid file are kept too, so a run leaves nothing behind in system
        // directories. The user given here must match the credentials in the test's URLs.
        process_.start(
            QStringLiteral("turnserver"),
            {QStringLiteral("-n"), QStringLiteral("--listening-ip=127.0.0.1"),
             QStringLiteral("--relay-ip=127.0.0.1"), QStringLiteral("--listening-port=%1").arg(port_),
             QStringLiteral("--min-port=%1").arg(low), QStringLiteral("--max-port=%1").arg(low + 50),
             QStringLiteral("--lt-cred-mech"), QStringLiteral("--user=alice:s3cret"),
             QStringLiteral("--realm=kestova.test"), QStringLiteral("--no-tls"), QStringLiteral("--no-dtls"),
             QStringLiteral("--no-tcp"), QStringLiteral("--no-cli"), QStringLiteral("--simple-log"),
             QStringLiteral("--log-file=stdout"), QStringLiteral("--no-software-attribute"),
             QStringLiteral("--db=") + dir_.filePath(QStringLiteral("turndb")),
             QStringLiteral("--pidfile=") + dir_.filePath(QStringLiteral("turnserver.pid"))});
        // A started process is not yet a listening one, so the port must also answer a Binding
        // request before the relay counts as started.
        started_ = process_.waitForStarted(10'000) && Answers(port_, 15s);
    }
    ~CoturnRelay()
    {
        // The process is killed and waited for here, before the members are destroyed and the
        // directory holding its files is removed.
        process_.kill();
        process_.waitForFinished(5'000);
    }
    bool Started() const { return started_; }
    int Port() const { return port_; }
    QString Url(const QString& scheme, const QString& credentials = {}) const
    {
        return scheme + u':' + credentials + QStringLiteral("127.0.0.1:%1").arg(port_);
    }

private:
    // Declared before the process, so it is destroyed after it: members go in reverse order, and
    // the server writes its files here.
    QTemporaryDir dir_;
    QProcess process_;
    int port_;
    bool started_ = false;
};

// Makes a server record directly, without going through URL parsing. The credentials are those
// from which ResponderKey is derived; a STUN record is left without any.
RelayServer Server(int port, bool turn)
{
    RelayServer server;
    server.IsTurn = turn;
    server.Host = QStringLiteral("127.0.0.1");
    server.Port = port;
    if (turn) {
        server.Username = QStringLiteral("alice");
        server.Password = QStringLiteral("s3cret");
    }
    return server;
}

// A TURN double that challenges the first Allocate and answers the authenticated one with `second`.
StunResponder::Script ChallengeThen(std::function<QByteArray(const QByteArray& id)> second)
{
    // The returned script keeps no state: it tells the first Allocate from the authenticated one
    // by looking for the user name in the request. A retransmitted request therefore gets the same
    // kind of answer again.
    return [second](const QByteArray& request) -> std::vector<QByteArray> {
        const QByteArray id = StunResponder::Id(request);
        // 0x0003 is the Allocate request. Other types get silence, including the Refresh (0x0004)
        // that releases an allocation.
        if (StunResponder::Type(request) != 0x0003)
            return {};
        // The bytes searched for are the attribute type 0006, the length 0005 and the five
        // letters, without the padding that follows them.
        if (!request.contains(QByteArray::fromHex("00060005616c696365"))) // no USERNAME "alice" yet
            return {StunResponder::Message(0x0113, id,
                                           StunResponder::ErrorCode(401) +
                                               StunResponder::Attribute(0x0014, "kestova.test") +
                                               StunResponder::Attribute(0x0015, "n0nce"))};
        return {second(id)};
    };
}

// Long-term key for signing the double's answers: the MD5 of user, realm and password joined by
// colons. The realm must stay equal to the one sent in the challenge, because the probe derives
// its own key from that.
const QByteArray ResponderKey = StunResponder::Md5Key("alice:kestova.test:s3cret");

} // namespace

// Covers the whole path with a real server: URLs are parsed, each usable one is checked, and the
// results keep the order of the URLs, which the indexes below rely on.
TEST(RelayProbeCoturnTest, BindingAllocationAndReleaseAgainstARealRelay)
{
    CoturnRelay relay;
    ASSERT_TRUE(relay.Started()) << "turnserver did not answer";

    const QStringList urls = {
        relay.Url(QStringLiteral("stun")),
        relay.Url(QStringLiteral("turn"), QStringLiteral("alice:s3cret@")),
        relay.Url(QStringLiteral("turn"), QStringLiteral("alice:wrong@")),
        relay.Url(QStringLiteral("turn"), QStringLiteral("mallory:s3cret@")),
        QStringLiteral("turn:127.0.0.1:%1").arg(relay.Port()), // no credentials: skipped
        QStringLiteral("turns:alice:s3cret@127.0.0.1:5349")};  // not UDP: skipped
    const QList<RelayCheck> checks = Kestova::Testing::Await(RelayProbe::CheckAsync(urls));
    // Six URLs go in and the last two are skipped, which leaves four. This is an assertion because
    // the lines below index the list up to 3.
    ASSERT_EQ(checks.size(), 4);

    EXPECT_EQ(checks[0].Outcome, RelayCheckOutcome::Reachable) << checks[0].ToString().toStdString();
    EXPECT_TRUE(checks[0].Succeeded);
    EXPECT_EQ(checks[0].Kind, QStringLiteral("STUN"));
    // The source port is chosen by the system, so only the host part can be fixed; the message is
    // then compared with whatever address was reported.
    EXPECT_TRUE(checks[0].Address->startsWith(QStringLiteral("127.0.0.1:")));
    EXPECT_EQ(checks[0].Message,
              QStringLiteral("Joignable : ce poste est vu comme ") + *checks[0].Address + u'.');

    EXPECT_EQ(checks[1].Outcome, RelayCheckOutcome::Reachable) << checks[1].ToString().toStdString();
    EXPECT_EQ(checks[1].Kind, QStringLiteral("TURN"));
    EXPECT_EQ(checks[1].Message, QStringLiteral("Relais disponible : port ") + *checks[1].Detail +
                                     QStringLiteral(" attribué puis libéré."));
    // For an allocation, Detail holds the relayed port as text and Address holds the relayed
    // address, so the two must agree on the port.
    EXPECT_EQ(*checks[1].Address, QStringLiteral("127.0.0.1:") + *checks[1].Detail);
    EXPECT_GT(checks[1].Elapsed.count(), 0);

    // A wrong password and an unknown user must look the same: both end with code 401 and no
    // address.
    for (int i : {2, 3}) {
        EXPECT_EQ(checks[i].Outcome, RelayCheckOutcome::CredentialsRefused)
            << checks[i].ToString().toStdString();
        EXPECT_EQ(checks[i].Detail, QStringLiteral("401"));
        EXPECT_FALSE(checks[i].Address);
    }
    // One working TURN relay is enough for this verdict, although two of the four checks were
    // refused.
    EXPECT_EQ(RelayProbe::Summarize(checks).second, NetworkReachability::RelayAvailable);
}

// Each row pairs a scripted answer with the exact outcome, detail and message the check must give.
// The rows differ in what is wrong with the answer: its attribute, transaction id, order, error
// code or signature.
TEST(RelayProbeResponderTest, AnswersThatAreNotWhatTheyShouldBe)
{
    struct Case {
        const char* name;
        bool turn;
        StunResponder::Script script;
        RelayCheckOutcome outcome;
        std::optional<QString> detail;
        const char* message;
    };
    // Sends the address unmasked in MAPPED-ADDRESS (0x0001) instead of XOR-MAPPED-ADDRESS
    // (0x0020). The expected outcome is the same as for silence.
    const auto plainMapped = [](const QByteArray& request) -> std::vector<QByteArray> {
        return {StunResponder::Message(0x0101, StunResponder::Id(request),
                                       StunResponder::Attribute(0x0001, StunResponder::PlainLoopback(5000)))};
    };
    // A well-formed success whose id is twelve "x" characters, so it belongs to no request the
    // probe sent and must be passed over.
    const auto otherId = [](const QByteArray&) -> std::vector<QByteArray> {
        return {StunResponder::Message(0x0101, QByteArray(12, 'x'),
                                       StunResponder::Attribute(0x0020, StunResponder::XorLoopback(5000)))};
    };
    // The first datagram is 27 bytes long, more than a STUN header, so its length alone does not
    // rule it out. The probe must drop it and go on waiting within the same attempt.
    const auto garbageThenAnswer = [](const QByteArray& request) -> std::vector<QByteArray> {
        return {QByteArray("not stun at all, not at all"),
                StunResponder::Message(0x0101, StunResponder::Id(request),
                                       StunResponder::Attribute(0x0020, StunResponder::XorLoopback(5000)))};
    };
    // Grants the allocation (0x0103) at once, with no 401 before it and no signature. There is no
    // error code to report, which is why the expected message has nothing after "code".
    const auto successFirst = [](const QByteArray& request) -> std::vector<QByteArray> {
        return {StunResponder::Message(0x0103, StunResponder::Id(request),
                                       StunResponder::Attribute(0x0016, StunResponder::XorLoopback(6000)))};
    };
    // Challenges as usual, then refuses the authenticated request with the given code.
    const auto refused = [](int code) {
        return ChallengeThen([code](const QByteArray& id) {
            return StunResponder::Message(0x0113, id, StunResponder::ErrorCode(code));
        });
    };
    // Challenges, then grants relayed port 6000 with a signature. With `spoil` set, one byte of
    // the signature is wrong and the answer must count as not received.
    const auto relayed = [](bool spoil) {
        return ChallengeThen([spoil](const QByteArray& id) {
            return StunResponder::Signed(0x0103, id,
                                         StunResponder::Attribute(0x0016, StunResponder::XorLoopback(6000)),
                                         ResponderKey, spoil);
        });
    };
    // NoResponse means nothing usable came back at all, while AllocationNoResponse means the
    // challenge arrived but the authenticated request got no valid answer.
    const Case cases[] = {
        {"binding with an old-style address only", false, plainMapped, RelayCheckOutcome::NoResponse,
         std::nullopt, "Pas de réponse du serveur STUN (UDP bloqué, ou serveur arrêté)."},
        {"another transaction's answer", false, otherId, RelayCheckOutcome::NoResponse, std::nullopt,
         "Pas de réponse du serveur STUN (UDP bloqué, ou serveur arrêté)."},
        {"garbage before the answer", false, garbageThenAnswer, RelayCheckOutcome::Reachable, std::nullopt,
         "Joignable : ce poste est vu comme 127.0.0.1:5000."},
        {"allocation without a challenge", true, successFirst, RelayCheckOutcome::UnexpectedResponse,
         std::nullopt, "Réponse inattendue du relais (code )."},
        {"stale nonce", true, refused(438), RelayCheckOutcome::StaleNonce, QStringLiteral("438"),
         "Allocation refusée : nonce périmé."},
        {"forbidden", true, refused(403), RelayCheckOutcome::AllocationForbidden, QStringLiteral("403"),
         "Allocation refusée : allocation interdite."},
        {"quota", true, refused(486), RelayCheckOutcome::QuotaReached, QStringLiteral("486"),
         "Allocation refusée : quota d'allocations atteint."},
        {"no port", true, refused(508), RelayCheckOutcome::NoFreePort, QStringLiteral("508"),
         "Allocation refusée : plus de port de relais libre."},
        {"other code", true, refused(599), RelayCheckOutcome::AllocationRefused, QStringLiteral("599"),
         "Allocation refusée : code 599."},
        {"signed relayed address", true, relayed(false), RelayCheckOutcome::Reachable, QStringLiteral("6000"),
         "Relais disponible : port 6000 attribué puis libéré."},
        {"relayed address with a bad integrity", true, relayed(true), RelayCheckOutcome::AllocationNoResponse,
         std::nullopt, "Allocation refusée : pas de réponse."},
    };
    for (const auto& c : cases) {
        // A new responder for each row has its own port, so a late retransmission from one row
        // cannot reach the next.
        StunResponder responder(c.script);
        const RelayServer server = Server(responder.Port(), c.turn);
        const RelayCheck check = c.turn ? RelayProbe::CheckTurn(server, {}, QuickAttempt)
                                        : RelayProbe::CheckStun(server, {}, QuickAttempt);
        EXPECT_EQ(check.Outcome, c.outcome) << c.name << ": " << check.ToString().toStdString();
        EXPECT_EQ(check.Detail, c.detail) << c.name;
        EXPECT_EQ(check.Message, QString::fromUtf8(c.message)) << c.name;
        // Reachable is the only outcome in this table that counts as a success.
        EXPECT_EQ(check.Succeeded, c.outcome == RelayCheckOutcome::Reachable) << c.name;
    }
}

// Checks retransmission from the server's side by counting what arrives, first for plain requests
// and then for the release of an allocation.
TEST(RelayProbeResponderTest, ASilentRelayGetsTwoAttemptsAndTheReleaseIsSent)
{
    StunResponder silent([](const QByteArray&) { return std::vector<QByteArray>{}; });
    const RelayCheck stun = RelayProbe::CheckStun(Server(silent.Port(), false), {}, QuickAttempt);
    EXPECT_EQ(stun.Outcome, RelayCheckOutcome::NoResponse);
    // Read before the TURN check below, which uses the same responder and would add to the count.
    EXPECT_EQ(silent.Requests(), 2);
    const RelayCheck turn = RelayProbe::CheckTurn(Server(silent.Port(), true), {}, QuickAttempt);
    EXPECT_EQ(turn.Outcome, RelayCheckOutcome::NoResponse);
    EXPECT_EQ(turn.Message, QStringLiteral("Pas de réponse du relais TURN (UDP bloqué, ou relais arrêté)."));

    // Atomic because the script runs on the responder's thread. It is declared before the
    // responder, whose destructor joins that thread, so the counter outlives its last use.
    std::atomic<int> refreshes{0};
    StunResponder relay([&](const QByteArray& request) -> std::vector<QByteArray> {
        const QByteArray id = StunResponder::Id(request);
        // A Refresh is caught here because ChallengeThen would drop it uncounted. Leaving it
        // unanswered forces the probe to send it again.
        if (StunResponder::Type(request) == 0x0004) {
            ++refreshes;
            EXPECT_TRUE(request.contains(QByteArray::fromHex("000d000400000000"))); // LIFETIME 0
            return {};
        }
        // Building the script afresh for each request is harmless, as it decides from the request
        // alone.
        return ChallengeThen([](const QByteArray& i) {
            return StunResponder::Signed(
                0x0103, i, StunResponder::Attribute(0x0016, StunResponder::XorLoopback(7000)), ResponderKey);
        })(request);
    });
    const RelayCheck allocated = RelayProbe::CheckTurn(Server(relay.Port(), true), {}, QuickAttempt);
    EXPECT_EQ(allocated.Outcome, RelayCheckOutcome::Reachable);
    EXPECT_EQ(refreshes.load(), 2); // unanswered, so sent twice, and the result stands
}

TEST(RelayProbeResponderTest, AnUnknownHostEndsOnlyItsOwnCheckAndAStopEndsTheProbe)
{
    StunResponder responder([](const QByteArray& request) -> std::vector<QByteArray> {
        return {StunResponder::Message(0x0101, StunResponder::Id(request),
                                       StunResponder::Attribute(0x0020, StunResponder::XorLoopback(5000)))};
    });
    // The .invalid top-level domain is reserved and never resolves, so the first check fails at
    // name lookup, before any datagram is sent.
    const QStringList urls = {QStringLiteral("stun:nothing.invalid:3478"),
                              QStringLiteral("stun:127.0.0.1:%1").arg(responder.Port())};
    const QList<RelayCheck> checks = Kestova::Testing::Await(RelayProbe::CheckAsync(urls));
    ASSERT_EQ(checks.size(), 2);
    EXPECT_EQ(checks[0].Outcome, RelayCheckOutcome::Unreachable);
    EXPECT_TRUE(checks[0].Message.startsWith(QStringLiteral("Serveur STUN injoignable (")));
    EXPECT_EQ(checks[1].Outcome, RelayCheckOutcome::Reachable);

    StunResponder silent([](const QByteArray&) { return std::vector<QByteArray>{}; });
    std::stop_source stop;
    auto probe =
        RelayProbe::CheckAsync({QStringLiteral("stun:127.0.0.1:%1").arg(silent.Port())}, stop.get_token());
    // Waits up to 10 seconds (2000 times 5 ms) for the first request to arrive, so that the stop
    // reaches a probe already waiting for its answer and not one that has yet to begin.
    for (int i = 0; i < 2'000 && silent.Requests() == 0; ++i)
        QThread::msleep(5);
    stop.request_stop();
    // A stop must come out as an exception, not as a NoResponse result, or a cancelled probe would
    // read like a blocked network.
    EXPECT_THROW(Kestova::Testing::Await(std::move(probe)), Tarnivex::Core::OperationCanceledException);
}
