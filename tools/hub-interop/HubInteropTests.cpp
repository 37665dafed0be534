/*
 * Runs the JavaScript SignalR client in a Node.js child process against the hub double, once for
 * each transport. The double lives in the test's own thread, and the child writes one JSON report
 * per line, which ReferenceClient collects in order. The tests wait for a total number of reports
 * and then compare them by position, so one extra or missing line shifts all later checks. Both
 * the double's sockets and the child's output need the event loop, which WaitFor runs.
 */
#include "TechnicianHubDouble.h"

#include "ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

using Tarnivex::HubDouble::TechnicianHubDouble;
using Tarnivex::Server::Hub::HubJson;
using Tarnivex::Server::Hub::HubProtocol;
using Tarnivex::Server::Hub::HubTransportKind;
using Tarnivex::Server::Hub::HubTransportName;

namespace {

// A file that cannot be opened records a failure with its name, but the test goes on with empty
// bytes.
QByteArray Fixture(const QString& name)
{
    QFile file(QStringLiteral(KESTOVA_CONTRACTS_FIXTURES "/%1.json").arg(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll().trimmed();
}

// The reference client in a child process, and what it reported so far.
class ReferenceClient {
public:
    ReferenceClient(const QUrl& url, HubTransportKind transport)
    {
        // The script is passed by its bare name, so it is found only from this directory.
        process_.setWorkingDirectory(QStringLiteral(KESTOVA_HUB_INTEROP_DIR));
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            // Only whole lines are parsed; a half-received one stays in the process buffer until
            // the next signal.
            while (process_.canReadLine()) {
                const QByteArray line = process_.readLine().trimmed();
                if (!line.isEmpty())
                    reports_.push_back(HubProtocol::ParseJson(line));
            }
        });
        process_.start(QStandardPaths::findExecutable(QStringLiteral("node")),
                       {QStringLiteral("client.js"), url.toString(), HubTransportName(transport),
                        QStringLiteral("jeton-js")});
    }
    // A failed ASSERT leaves the test before Stop, so a child that still runs is killed here and
    // waited for.
    ~ReferenceClient()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Waits until the client reported `count` lines in all.
    bool WaitFor(std::size_t count)
    {
        // Gives up after twenty seconds, or earlier when the client exits, since no more reports
        // would come. Sleeping here instead of processing events would also stop the double from
        // answering.
        QElapsedTimer clock;
        clock.start();
        while (reports_.size() < count && clock.elapsed() < 20'000 &&
               process_.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // One more pass picks up output that was still queued when the loop ended.
        QCoreApplication::processEvents();
        return reports_.size() >= count;
    }
    const HubJson& At(std::size_t i) const { return reports_.at(i); }
    void Stop() { process_.write("stop\n"); }
    // Ends the test's use of the client: true only for an exit within ten seconds with code 0.
    bool WaitForExit() { return process_.waitForFinished(10'000) && process_.exitCode() == 0; }

private:
    Kestova::Testing::TestProcess process_;
    std::vector<HubJson> reports_;
};

class HubInterop : public ::testing::TestWithParam<HubTransportKind> {
protected:
    void SetUp() override
    {
        // Without the npm package or Node.js the tests are skipped rather than failed, so the
        // suite still runs on machines that lack them.
        if (!QDir(QStringLiteral(KESTOVA_HUB_INTEROP_DIR "/node_modules/@microsoft/signalr")).exists())
            GTEST_SKIP() << "the reference client is not installed (npm ci in tools/hub-interop)";
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
            GTEST_SKIP() << "Node.js is not installed";
        ASSERT_NE(hub.Listen(), 0);
        // Only the transport under test is offered, so the client cannot fall back to another one
        // and pass by that route.
        hub.SetTransports({GetParam()});
        // The same token is handed to the client on its command line; another one would be
        // refused.
        hub.SetTokenCheck([](const QByteArray& token) { return token == "jeton-js"; });
        hub.SetPollHold(std::chrono::milliseconds(500));
    }

    TechnicianHubDouble hub;
};

// Follows one client through its whole life: connection, ping, events, two reconnections and a
// final close.
TEST_P(HubInterop, ReferenceClientSpeaksWithTheDouble)
{
    ReferenceClient client(hub.HubUrl(), GetParam());
    // The client reports its connection and its ping by itself, so these two lines come before any
    // event.
    ASSERT_TRUE(client.WaitFor(2));
    EXPECT_EQ(client.At(0), HubJson({{"state", "connected"}}));
    EXPECT_EQ(client.At(1), HubJson({{"ping", "ok"}}));
    EXPECT_EQ(hub.PingInvocations(), 1);
    EXPECT_EQ(hub.TransportsUsed(), QList<HubTransportKind>{GetParam()});

    // Every event of the console's hub, with the payloads of the contracts' fixtures.
    const std::vector<std::pair<QString, HubJson>> sent{
        {"SupportRequestUpdated", HubJson::array({HubProtocol::ParseJson(Fixture("SupportRequestDto"))})},
        {"ChatMessageReceived", HubJson::array({HubProtocol::ParseJson(Fixture("ChatMessageDto"))})},
        {"DeviceUpdated", HubJson::array({HubProtocol::ParseJson(Fixture("DeviceDto"))})},
        {"DeviceTabsChanged", HubJson::array()},
        {"DeviceAccessChanged", HubJson::array()},
        {"SupportTransferOffered",
         HubJson::array({HubProtocol::ParseJson(Fixture("SupportTransferOfferDto"))})},
        {"SupportInvitationOffered",
         HubJson::array({HubProtocol::ParseJson(Fixture("SupportTransferOfferDto"))})},
        {"SupportTransferWithdrawn", HubJson::array({"3f2504e0-4f89-11d3-9a0c-0305e82c3301"})},
        {"SupportTransferAnswered",
         HubJson::array({HubProtocol::ParseJson(Fixture("SupportTransferAnswerDto"))})}};
    // An event added to EventTargets without an entry in this table fails here.
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(TechnicianHubDouble::EventTargets().size()));
    for (const auto& [target, arguments] : sent)
        EXPECT_EQ(hub.Invoke(target, arguments), 1);
    // Nine events after the two opening reports make eleven lines, and event i is report 2 + i.
    ASSERT_TRUE(client.WaitFor(2 + sent.size()));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(client.At(2 + i).value("event", ""), sent[i].first.toStdString());
        EXPECT_EQ(client.At(2 + i).value("args", HubJson()), sent[i].second) << sent[i].first.toStdString();
    }

    // A close that allows reconnecting, then an abrupt drop: the client comes back by itself each time.
    std::size_t seen = 2 + sent.size();
    // seen is the index of the next report: 11 here, 13 after this reconnection and 15 after the
    // drop.
    hub.CloseAll(QStringLiteral("redémarrage"), true);
    ASSERT_TRUE(client.WaitFor(seen + 2));
    EXPECT_EQ(client.At(seen), HubJson({{"state", "reconnecting"}}));
    EXPECT_EQ(client.At(seen + 1), HubJson({{"state", "reconnected"}}));
    seen += 2;
    hub.DropAll();
    ASSERT_TRUE(client.WaitFor(seen + 2));
    EXPECT_EQ(client.At(seen), HubJson({{"state", "reconnecting"}}));
    EXPECT_EQ(client.At(seen + 1), HubJson({{"state", "reconnected"}}));
    seen += 2;
    // Still one: the client does not repeat its ping when it reconnects.
    EXPECT_EQ(hub.PingInvocations(), 1);

    // A close without reconnection ends the client's connection with the server's reason.
    hub.CloseAll(QStringLiteral("maintenance"), false);
    ASSERT_TRUE(client.WaitFor(seen + 1));
    EXPECT_EQ(client.At(seen).value("state", ""), "closed");
    // The client wraps the reason in its own text, so the test looks for it inside the message.
    EXPECT_NE(client.At(seen).value("error", "").find("maintenance"), std::string::npos);
    client.Stop();
    EXPECT_TRUE(client.WaitForExit());
    // Covers the requests made while reconnecting too, which must carry the token again.
    for (const QByteArray& token : hub.TokensSeen())
        EXPECT_EQ(token, "jeton-js");
}

TEST_P(HubInterop, HandshakeErrorFailsTheStart)
{
    // Set before the client starts, because its first handshake is the one that has to fail.
    hub.FailNextHandshakes(QStringLiteral("protocole refusé"));
    ReferenceClient client(hub.HubUrl(), GetParam());
    ASSERT_TRUE(client.WaitFor(1));
    EXPECT_EQ(client.At(0).value("state", ""), "failed");
    EXPECT_NE(client.At(0).value("error", "").find("protocole refusé"), std::string::npos);
}

// The name generator puts the transport's name in the test name in place of an index.
INSTANTIATE_TEST_SUITE_P(Transports, HubInterop,
                         ::testing::Values(HubTransportKind::WebSockets, HubTransportKind::ServerSentEvents,
                                           HubTransportKind::LongPolling),
                         [](const auto& info) { return HubTransportName(info.param).toStdString(); });

} // namespace
