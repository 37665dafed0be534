// Peers whose only working path goes through a TURN relay, from either side, and peers whose direct path
// is open.
//
// The whole test program runs in a network namespace of its own that holds loopback and one veth pair, so
// every candidate is reachable, coturn's relay with its generated password is seen by no one else, and the
// routing rules that cut the direct path change nothing outside. The namespace is made before anything
// starts a thread: a thread keeps the namespace it was started in.

#include "ChildProcess.h"
#include "PeerFixture.h"
#include "TestPrograms.h"

#include "transport/rtc/RtcLoop.h"
#include "transport/rtc/TrackSetup.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <arpa/inet.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace Kestova::Testing;
using namespace Kestova::Testing::Rtc;
using namespace Tarnivex::Transport;
using namespace std::chrono_literals;

namespace {

// Fixed ports are safe in a namespace of our own. Ephemeral ports (the peers' host candidates) are kept
// below the relay's ports so that the routing rules tell them apart.
constexpr const char* Address = "10.77.0.1";
constexpr int TurnPort = 3478;
constexpr int RelayLow = 40000;
constexpr int RelayHigh = 40100;
constexpr const char* EphemeralPorts = "20000 29999";

bool WriteFile(const char* path, const std::string& text)
{
    std::ofstream file(path);
    file << text;
    file.flush();
    return static_cast<bool>(file);
}

// Runs a program found on PATH and waits for it; its exit code (not 0 when it could not run).
int Run(const std::vector<std::string>& arguments)
{
    return RunProgram(arguments, 30).exitCode;
}

std::string RunAll(const std::vector<std::vector<std::string>>& commands)
{
    for (const auto& command : commands) {
        if (Run(command) != 0) {
            std::string text;
            for (const auto& a : command)
                text += (text.empty() ? "" : " ") + a;
            return "\"" + text + "\" failed";
        }
    }
    return {};
}

// Moves this process into a new network namespace with loopback and one end of a veth pair holding
// `Address` (IPv4 only): the ICE agent gathers no candidate on loopback. As root a plain
// network namespace; otherwise one inside a user namespace of our own. The text says what went wrong.
std::string MakePrivateNetwork()
{
    const auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                       std::filesystem::directory_iterator{});
    if (threads != 1)
        return "a thread was started before the network namespace was made";
    if (unshare(CLONE_NEWNET) != 0) {
        const int asRoot = errno;
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return std::string("no private network namespace can be made here (") + std::strerror(asRoot) +
                   "; in a user namespace: " + std::strerror(errno) + ")";
        if (!WriteFile("/proc/self/setgroups", "deny") ||
            !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "the user namespace's identity maps could not be written";
    }
    if (!WriteFile("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1") ||
        !WriteFile("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1") ||
        !WriteFile("/proc/sys/net/ipv6/conf/lo/disable_ipv6", "1") ||
        !WriteFile("/proc/sys/net/ipv4/ip_local_port_range", EphemeralPorts))
        return "the namespace's network settings could not be written";
    return RunAll({{"ip", "link", "set", "lo", "up"},
                   {"ip", "link", "add", "kestova0", "type", "veth", "peer", "name", "kestova1"},
                   {"ip", "address", "add", std::string(Address) + "/24", "dev", "kestova0"},
                   {"ip", "link", "set", "kestova0", "up"},
                   {"ip", "link", "set", "kestova1", "up"}});
}

const std::string NetworkError = MakePrivateNetwork();

// The binding starts GStreamer before anything else does, so that its sctp plugin is the one loaded.
[[maybe_unused]] const bool BindingFirst = (Tarnivex::Transport::Native::RtcLoop::Instance(), true);

// While it lives, UDP and TCP between any two ports of the namespace are refused, except to and from the
// relay's listening and relayed ports: the peers reach each other only through the relay.
class DirectPathCut {
public:
    DirectPathCut()
    {
        std::vector<std::vector<std::string>> commands = {
            {"ip", "rule", "add", "pref", "100", "table", "local"}, {"ip", "rule", "del", "pref", "0"}};
        for (const auto& allowed : Allowed()) {
            std::vector<std::string> add = {"ip", "rule", "add", "pref", "10", "ipproto", "udp"};
            add.insert(add.end(), allowed.begin(), allowed.end());
            add.insert(add.end(), {"table", "local"});
            commands.push_back(add);
        }
        commands.push_back({"ip", "rule", "add", "pref", "20", "ipproto", "udp", "prohibit"});
        commands.push_back({"ip", "rule", "add", "pref", "21", "ipproto", "tcp", "prohibit"});
        error_ = RunAll(commands);
    }
    ~DirectPathCut()
    {
        // Back to the kernel's defaults: local at 0, whichever of the rules above were added go.
        Run({"ip", "rule", "add", "pref", "0", "table", "local"});
        for (const char* pref : {"10", "10", "10", "10", "20", "21", "100"})
            Run({"ip", "rule", "del", "pref", pref});
    }
    const std::string& Error() const { return error_; }

private:
    static std::vector<std::vector<std::string>> Allowed()
    {
        const std::string listening = std::to_string(TurnPort);
        const std::string relayed = std::to_string(RelayLow) + "-" + std::to_string(RelayHigh);
        return {{"dport", listening}, {"sport", listening}, {"dport", relayed}, {"sport", relayed}};
    }
    std::string error_;
};

// True once a UDP socket of this namespace is bound to Address:port.
bool ListensOnUdp(int port)
{
    QFile table(QStringLiteral("/proc/self/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    in_addr address{};
    inet_pton(AF_INET, Address, &address); // the table shows the address's bytes in host order
    const QByteArray bound = QStringLiteral(" %1:%2 ")
                                 .arg(address.s_addr, 8, 16, QLatin1Char('0'))
                                 .arg(port, 4, 16, QLatin1Char('0'))
                                 .toUpper()
                                 .toLatin1();
    return table.readAll().contains(bound);
}

// Debian's coturn on Address with a generated user and password, UDP only.
class TurnRelay {
public:
    TurnRelay() : user_(Random(4)), password_(Random(16))
    {
        const QString config = dir_.filePath(QStringLiteral("turnserver.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        QTextStream(&file) << "listening-ip=" << Address << "\nrelay-ip=" << Address
                           << "\nlistening-port=" << TurnPort << "\nmin-port=" << RelayLow
                           << "\nmax-port=" << RelayHigh << "\nlt-cred-mech\nuser=" << user_ << ':'
                           << password_
                           << "\nrealm=kestova.test\nno-tls\nno-dtls\nno-tcp\nno-cli\n"
                              "no-software-attribute\nsimple-log\nlog-file=stdout\ndb="
                           << dir_.filePath(QStringLiteral("turndb"))
                           << "\npidfile=" << dir_.filePath(QStringLiteral("turnserver.pid")) << '\n';
        file.close();
        DieWithTest(process_);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(dir_.filePath(QStringLiteral("turnserver.log")));
        process_.start(QStringLiteral("turnserver"), {QStringLiteral("-c"), config});
        ready_ = process_.waitForStarted(10'000) && WaitUntil([] { return ListensOnUdp(TurnPort); }, 15s);
    }
    ~TurnRelay()
    {
        process_.kill();
        process_.waitForFinished(5'000);
    }
    bool Ready() const { return ready_; }
    QString Url() const
    {
        return QStringLiteral("turn:%1:%2@%3:%4").arg(user_, password_, QLatin1String(Address)).arg(TurnPort);
    }
    std::string Log() const
    {
        QFile log(dir_.filePath(QStringLiteral("turnserver.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string("no log");
    }

private:
    static QString Random(int bytes)
    {
        QByteArray raw(bytes, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
        return QString::fromLatin1(raw.toHex());
    }
    QTemporaryDir dir_;
    QProcess process_;
    QString user_, password_;
    bool ready_ = false;
};

struct Outcome {
    QString offer;
    std::string answer;
    std::pair<QString, QString> pair; // local, remote
    bool relayed = false;
};

// Connects a peer to the raw agent, either or both given the relay, carries a message both ways on "files"
// and reads the selected pair once there is one.
Outcome Connect(const TurnRelay& relay, bool consoleRelay, bool agentRelay)
{
    Outcome outcome;
    RawAgentOptions options;
    options.videoPayloadTypes = {96};
    if (agentRelay)
        options.turnServer =
            relay.Url().replace(QStringLiteral("turn:"), QStringLiteral("turn://")).toStdString();
    RawWebrtcAgent agent(options);
    PeerLog log;
    PathPeer peer(consoleRelay ? QStringList{relay.Url()} : QStringList{});
    log.Attach(peer);
    outcome.offer = Await(peer.CreateOfferAsync(std::stop_token{}));
    outcome.answer = agent.Answer(ToStd(outcome.offer));
    Await(peer.ApplyAnswerAsync(QString::fromStdString(outcome.answer)));
    EXPECT_TRUE(WaitOpen(peer, log, QStringLiteral("files")))
        << "no message came back; agent " << agent.ConnectionState();
    EXPECT_TRUE(WaitUntil(
        [&] {
            outcome.pair = peer.ReadSelectedPair();
            return !outcome.pair.first.isEmpty();
        },
        ConnectLimit))
        << "no pair was selected";
    outcome.relayed = peer.IsRelayed();
    peer.Dispose();
    EXPECT_FALSE(peer.IsRelayed());
    return outcome;
}

void ExpectCandidate(const QString& candidate, const char* type)
{
    EXPECT_TRUE(candidate.contains(QStringLiteral("typ ") + QLatin1String(type))) << ToStd(candidate);
    if (std::strcmp(type, "relay") == 0) {
        EXPECT_GE(PortOf(candidate), RelayLow) << ToStd(candidate);
        EXPECT_LE(PortOf(candidate), RelayHigh) << ToStd(candidate);
    }
}

} // namespace

TEST(RelayedPeer, ThePairIsRelayedWhenEitherSideReachesTheOtherOnlyThroughTheRelay)
{
    ASSERT_EQ(NetworkError, "") << "the test needs a network namespace of its own";
    struct Case {
        const char* name;
        bool consoleRelay;
        bool agentRelay;
        bool directPathCut;
        const char* local;
        const char* remote;
        bool relayed;
    };
    const Case cases[] = {
        {"our relayed candidate against the agent's host", true, false, true, "relay", "host", true},
        {"our host against the agent's relayed candidate", false, true, true, "host", "relay", true},
        {"both offered the relay, the direct path open", true, true, false, "host", "host", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<DirectPathCut> cut;
        if (c.directPathCut) {
            cut.emplace();
            ASSERT_EQ(cut->Error(), "");
        }
        TurnRelay relay;
        ASSERT_TRUE(relay.Ready()) << "turnserver did not start:\n" << relay.Log();

        const Outcome outcome = Connect(relay, c.consoleRelay, c.agentRelay);
        if (c.consoleRelay)
            EXPECT_TRUE(outcome.offer.contains(QStringLiteral("typ relay"))) << ToStd(outcome.offer);
        if (c.agentRelay)
            EXPECT_NE(outcome.answer.find("typ relay"), std::string::npos) << outcome.answer;
        EXPECT_EQ(outcome.relayed, c.relayed);
        ExpectCandidate(outcome.pair.first, c.local);
        ExpectCandidate(outcome.pair.second, c.remote);
    }
}
