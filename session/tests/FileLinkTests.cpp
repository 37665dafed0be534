// The file link against the server double and the agent double on loopback: it opens and hands out its
// engine and voice link, files go both ways through the engine, voice frames flow both ways, refusals step
// the offered media down without an event, and a dropped link closes and is opened again after the retry
// delay. The agent's side of the files protocol is written here by hand, never with the console's code.
#include "AgentDoubleProcess.h"
#include "AwaitTask.h"
#include "ManualTimeSource.h"
#include "ServerDoubleFixture.h"
#include "WaitUntil.h"

#include "session/FileLink.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using namespace Tarnivex;
using namespace Tarnivex::Session;
using namespace Kestova::Testing;
using namespace Kestova::Testing::Session;
using namespace std::chrono_literals;
using Transport::Files::FileTransfer;
using Transport::Files::FileTransferEngine;
using Transport::Files::FileTransferState;

namespace {

// Generous: CI runs on a busy machine.
constexpr auto ConnectLimit = 60s;
// libnice's keep-alive checks see a vanished peer within about a minute.
constexpr auto DropLimit = 90s;

template <typename Condition> bool WaitFor(Condition condition, std::chrono::seconds limit)
{
    return Kestova::Testing::WaitUntil(condition, limit);
}

// The agent's side of the files frames.
QByteArray Control(const QJsonObject& control)
{
    return QByteArray(1, '\x01') + QJsonDocument(control).toJson(QJsonDocument::Compact);
}

QByteArray Data(const QUuid& id, const QByteArray& payload)
{
    QByteArray frame(1, '\x02');
    frame += id.toRfc4122();
    // The first three groups are little-endian on the wire.
    std::reverse(frame.begin() + 1, frame.begin() + 5);
    std::reverse(frame.begin() + 5, frame.begin() + 7);
    std::reverse(frame.begin() + 7, frame.begin() + 9);
    return frame + payload;
}

QString IdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// Everything the file link raised, in order.
struct LinkLog {
    std::mutex mutex;
    std::vector<std::string> events;
    std::shared_ptr<FileTransferEngine> engine;
    std::shared_ptr<VoiceLink> voice;
    std::vector<Tarnivex::Core::Subscription> subscriptions;

    void Attach(FileLink& link)
    {
        subscriptions.push_back(
            link.Opened.Subscribe([this](FileLink&, const auto& e) { Add("opened", &engine, e); }));
        subscriptions.push_back(
            link.Closed.Subscribe([this](FileLink&, const auto& e) { Add("closed", &engine, e); }));
        subscriptions.push_back(
            link.VoiceOpened.Subscribe([this](FileLink&, const auto& v) { Add("voice-opened", &voice, v); }));
        subscriptions.push_back(
            link.VoiceClosed.Subscribe([this](FileLink&, const auto& v) { Add("voice-closed", &voice, v); }));
    }
    template <typename T>
    void Add(const char* what, std::shared_ptr<T>* slot, const std::shared_ptr<T>& value)
    {
        std::lock_guard lock(mutex);
        events.emplace_back(what);
        *slot = value;
    }
    std::size_t Count(const std::string& what)
    {
        std::lock_guard lock(mutex);
        return std::size_t(std::count(events.begin(), events.end(), what));
    }
    std::vector<std::string> Events()
    {
        std::lock_guard lock(mutex);
        return events;
    }
};

class FileLinkAgainstAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(agent.Origin().isEmpty()) << "the agent double did not start";
        services.SignIn();
        services.server.State().AgentOrigin = agent.Origin();
        services.server.State().SupportRequests.append(QJsonObject{{u"id"_qs, IdText(request)}});
        link = std::make_shared<FileLink>(services.api, request, receipts, time);
        log.Attach(*link);
    }
    void TearDown() override
    {
        if (link)
            Await(link->DisposeAsync());
    }

    // The file-link offers the server double received, in order.
    std::vector<QString> Offers()
    {
        std::vector<QString> offers;
        for (const auto& r : services.server.Requests())
            if (r.Method == "POST" && r.Path.endsWith(u"/file-link"))
                offers.push_back(QJsonDocument::fromJson(r.Body).object().value(u"sdp").toString());
        return offers;
    }

    AgentDouble agent;
    Kestova::Testing::DoubleServices services{std::chrono::seconds(30)};
    QUuid request = QUuid::createUuid();
    std::shared_ptr<Transport::Files::PartialReceipts> receipts =
        std::make_shared<Transport::Files::PartialReceipts>();
    ManualTimeSource time;
    LinkLog log;
    std::shared_ptr<FileLink> link;
};

} // namespace

TEST(FileLinkRules, MediaStepDown)
{
    using M = FileLinkMedia;
    EXPECT_EQ(FileLink::FallBack(M::VoiceAndCamera), M::Voice);
    EXPECT_EQ(FileLink::FallBack(M::Voice), M::FilesOnly);
    EXPECT_EQ(FileLink::FallBack(M::FilesOnly), M::VoiceAndCamera);
    EXPECT_EQ(FileLink::FallBack(static_cast<M>(7)), M::VoiceAndCamera);
    EXPECT_EQ(FileLink::AfterRefusal(M::Voice, std::nullopt), M::FilesOnly);
    EXPECT_EQ(FileLink::AfterRefusal(M::Voice, M::VoiceAndCamera), M::VoiceAndCamera);
    EXPECT_EQ(FileLink::AfterRefusal(M::VoiceAndCamera, M::Voice), M::Voice);
    EXPECT_EQ(FileLinkMediaName(M::Voice), u"Voice"_qs);
}

TEST_F(FileLinkAgainstAgent, AFilesOnlyLinkAfterTwoRefusalsCarriesFilesBothWays)
{
    ASSERT_EQ(agent.Http("POST", "/script/refuse-file-link", {{u"refuse"_qs, true}}).first, 200);
    link->Start();
    ASSERT_TRUE(WaitFor([&] { return Offers().size() == 1 && time.PendingTimers() > 0; }, ConnectLimit));
    time.Advance(2s);
    ASSERT_TRUE(WaitFor([&] { return Offers().size() == 2 && time.PendingTimers() > 0; }, ConnectLimit));
    ASSERT_EQ(agent.Http("POST", "/script/refuse-file-link", {{u"refuse"_qs, false}}).first, 200);
    time.Advance(5s);
    ASSERT_TRUE(WaitFor([&] { return log.Count("opened") == 1; }, ConnectLimit))
        << QJsonDocument(agent.FileLinkReport()).toJson().left(400).toStdString();
    EXPECT_FALSE(Offers()[2].contains(u"m=audio"_qs));
    EXPECT_EQ(log.Count("voice-opened"), 0u);
}

// The link opens once its "files" channel is: a greeting sent from the Opened handler, as the file
// commander sends it, goes out and is answered with the agent's capabilities.
TEST_F(FileLinkAgainstAgent, AGreetingSentWhenTheLinkOpensIsAnswered)
{
    std::optional<QCoro::Task<qint32>> hello;
    auto opened =
        link->Opened.Subscribe([&](FileLink&, const auto& engine) { hello.emplace(engine->HelloAsync()); });
    link->Start();
    ASSERT_TRUE(WaitFor([&] { return hello.has_value(); }, ConnectLimit));
    EXPECT_EQ(Await(std::move(*hello)), 6);
}

TEST_F(FileLinkAgainstAgent, OpensAndCarriesFilesBothWaysAndVoice)
{
    link->Start();
    link->Start(); // one loop
    ASSERT_TRUE(WaitFor([&] { return log.Count("voice-opened") == 1; }, ConnectLimit))
        << (Offers().empty() ? std::string("no offer") : Offers()[0].toStdString());
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"opened", "voice-opened"}));
    EXPECT_EQ(Offers().size(), 1u);
    const auto engine = log.engine;
    const auto voice = log.voice;
    ASSERT_TRUE(engine && voice);
    QString linkId;
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto report = agent.FileLinkReport();
            linkId = report.value(u"id").toString();
            for (const auto& c : report.value(u"channels").toArray())
                if (c.toObject().value(u"label").toString() == u"files" &&
                    c.toObject().value(u"open").toBool())
                    return true;
            return false;
        },
        ConnectLimit))
        << QJsonDocument(agent.Http("GET", "/script/received").second).toJson().left(1500).toStdString();

    // The end user's voice arrives on the voice link's peer; its microphone state is raised once per change.
    // Shared with the handler, which the link (it outlives this body) may still call.
    const auto voiceFrames = std::make_shared<std::atomic<int>>(0);
    auto voiceSubscription =
        voice->Peer()->VoiceReceived.Subscribe([voiceFrames](auto&, const auto&) { ++*voiceFrames; });
    std::mutex statesMutex;
    std::vector<bool> clientStates;
    auto microphoneSubscription = voice->ClientMicrophoneChanged.Subscribe([&](VoiceLink&, bool on) {
        std::lock_guard lock(statesMutex);
        clientStates.push_back(on);
    });
    EXPECT_TRUE(WaitFor([&] { return voiceFrames->load() > 20; }, ConnectLimit));
    for (const char* state :
         {R"({"v":1,"t":"mic","on":0})", R"({"v":1,"t":"mic","on":1})", R"({"v":1,"t":"mic","on":1})"})
        ASSERT_EQ(agent
                      .Http("POST", "/script/send",
                            {{u"link"_qs, linkId},
                             {u"channel"_qs, u"voice"_qs},
                             {u"text"_qs, QString::fromLatin1(state)}})
                      .first,
                  200);
    EXPECT_TRUE(WaitFor([&] { return voice->ClientMicrophoneOn(); }, ConnectLimit));

    // The agent offers a file: accepted, its frames arrive, the end's hash checks, the agent hears "done".
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QUuid incoming = QUuid::createUuid();
    const QByteArray content = QByteArray("Bonjour du poste client. ").repeated(2000); // 50,000 bytes
    std::atomic<bool> offered{false};
    auto offeredSubscription =
        engine->Offered.Subscribe([&](FileTransferEngine&, const std::shared_ptr<FileTransfer>& t) {
            if (t->Id() == incoming)
                offered = true;
        });
    ASSERT_TRUE(agent.SendFiles(linkId, Control({{u"v"_qs, 1},
                                                 {u"t"_qs, u"offer"_qs},
                                                 {u"id"_qs, IdText(incoming)},
                                                 {u"name"_qs, u"rapport.txt"_qs},
                                                 {u"size"_qs, content.size()}})));
    ASSERT_TRUE(WaitFor([&] { return offered.load(); }, ConnectLimit));
    const QString target = folder.filePath(u"rapport.txt"_qs);
    engine->Accept(incoming, target, false);
    const auto agentGot = [&](const QString& type, const QUuid& id) {
        for (const auto& m : agent.FileLinkReport().value(u"messages").toArray()) {
            const QByteArray bytes =
                QByteArray::fromBase64(m.toObject().value(u"base64").toString().toLatin1());
            if (m.toObject().value(u"channel").toString() == u"files" && bytes.startsWith('\x01')) {
                const auto control = QJsonDocument::fromJson(bytes.mid(1)).object();
                if (control.value(u"t").toString() == type && control.value(u"id").toString() == IdText(id))
                    return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return agentGot(u"accept"_qs, incoming); }, ConnectLimit));
    for (qsizetype at = 0; at < content.size(); at += 16'384)
        ASSERT_TRUE(agent.SendFiles(linkId, Data(incoming, content.mid(at, 16'384))));
    ASSERT_TRUE(agent.SendFiles(
        linkId,
        Control({{u"v"_qs, 1},
                 {u"t"_qs, u"end"_qs},
                 {u"id"_qs, IdText(incoming)},
                 {u"hash"_qs, QString::fromLatin1(
                                  QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())}})));
    EXPECT_TRUE(WaitFor([&] { return agentGot(u"done"_qs, incoming); }, ConnectLimit));
    QFile received(target);
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), content);

    // The technician sends a file: the agent accepts and receives every byte, then the end with its hash.
    const QString source = folder.filePath(u"journal.log"_qs);
    const QByteArray outgoing = QByteArray("ligne du technicien\n").repeated(3000); // 60,000 bytes
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(outgoing);
    }
    const QUuid sent = QUuid::createUuid();
    const auto transfer = engine->Send(source, std::nullopt, std::nullopt, sent, false);
    ASSERT_TRUE(WaitFor([&] { return agentGot(u"offer"_qs, sent); }, ConnectLimit));
    ASSERT_TRUE(
        agent.SendFiles(linkId, Control({{u"v"_qs, 1}, {u"t"_qs, u"accept"_qs}, {u"id"_qs, IdText(sent)}})));
    ASSERT_TRUE(WaitFor([&] { return agentGot(u"end"_qs, sent); }, ConnectLimit));
    QByteArray arrived;
    const QByteArray prefix = Data(sent, {});
    for (const auto& m : agent.FileLinkReport().value(u"messages").toArray()) {
        const QByteArray bytes = QByteArray::fromBase64(m.toObject().value(u"base64").toString().toLatin1());
        if (m.toObject().value(u"channel").toString() == u"files" && bytes.startsWith(prefix))
            arrived += bytes.mid(prefix.size());
    }
    EXPECT_EQ(arrived, outgoing);
    ASSERT_TRUE(agent.SendFiles(linkId, Control({{u"v"_qs, 1},
                                                 {u"t"_qs, u"done"_qs},
                                                 {u"id"_qs, IdText(sent)},
                                                 {u"saved"_qs, u"journal.log"_qs}})));
    EXPECT_TRUE(WaitFor([&] { return transfer->State() == FileTransferState::Completed; }, ConnectLimit));

    {
        std::lock_guard lock(statesMutex);
        EXPECT_EQ(clientStates, std::vector<bool>{true}) << "a first off and a repeated on raise nothing";
    }
    // A "voice" message never reaches the engine: nothing was offered by it.
    EXPECT_EQ(engine->Transfers().size(), 2);

    // Disposal of an open link closes the voice link, then the engine.
    Await(link->DisposeAsync());
    link.reset();
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"opened", "voice-opened", "voice-closed", "closed"}));
    EXPECT_TRUE(engine->IsClosed());
}

TEST_F(FileLinkAgainstAgent, TheTechniciansVoiceReachesTheAgentWhileTheMicrophoneIsOn)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "no sound server (run under scripts/with-services.sh)";
    link->Start();
    ASSERT_TRUE(WaitFor([&] { return log.Count("voice-opened") == 1; }, ConnectLimit));
    const auto voice = log.voice;
    // The voice link opens with its track; a state sent before the agent's side of the "voice" channel is
    // open never arrives, so the microphone is switched once it is.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& c : agent.FileLinkReport().value(u"channels").toArray())
                if (c.toObject().value(u"label").toString() == u"voice" &&
                    c.toObject().value(u"open").toBool())
                    return true;
            return false;
        },
        ConnectLimit));
    auto switched = voice->Microphone().SetAsync(true);
    ASSERT_TRUE(WaitFor([&] { return switched.isFinished(); }, ConnectLimit));
    ASSERT_TRUE(switched.result());
    const auto technicianFrames = [&] {
        return agent.FileLinkReport().value(u"media").toObject().value(u"111").toInt();
    };
    EXPECT_TRUE(WaitFor([&] { return technicianFrames() > 20; }, ConnectLimit)) << "no voice at the agent";
    const auto micStates = [&] {
        std::vector<QString> states;
        for (const auto& m : agent.FileLinkReport().value(u"messages").toArray())
            if (m.toObject().value(u"channel").toString() == u"voice")
                states.push_back(QString::fromUtf8(
                    QByteArray::fromBase64(m.toObject().value(u"base64").toString().toLatin1())));
        return states;
    };
    EXPECT_TRUE(WaitFor([&] { return micStates().size() == 1; }, ConnectLimit))
        << QJsonDocument(agent.FileLinkReport()).toJson().left(1500).toStdString();
    EXPECT_EQ(micStates(), std::vector<QString>{QStringLiteral(R"({"v":1,"t":"mic","on":1})")});
    auto off = voice->Microphone().SetAsync(false);
    ASSERT_TRUE(WaitFor([&] { return off.isFinished(); }, ConnectLimit));
    EXPECT_FALSE(off.result());
    EXPECT_TRUE(WaitFor([&] { return micStates().size() == 2; }, ConnectLimit));
}

TEST_F(FileLinkAgainstAgent, RefusalsStepTheMediaDownAndRaiseNothing)
{
    ASSERT_EQ(agent.Http("POST", "/script/refuse-file-link", {{u"refuse"_qs, true}}).first, 200);
    link->Start();
    const auto offered = [&](std::size_t n) {
        return WaitFor([&] { return Offers().size() >= n; }, ConnectLimit);
    };
    ASSERT_TRUE(offered(1));
    // Each refusal is a failed attempt: 2, 5 and 15 s before the next offer.
    const std::chrono::seconds waits[] = {2s, 5s, 15s};
    for (std::size_t i = 0; i < 3; ++i) {
        // The attempt must have ended before its retry delay can run.
        ASSERT_TRUE(WaitFor([&] { return time.PendingTimers() > 0; }, ConnectLimit));
        time.Advance(waits[i] - 100ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(Offers().size(), i + 1) << "an offer before the delay";
        time.Advance(100ms);
        ASSERT_TRUE(offered(i + 2)) << i;
    }
    const auto offers = Offers();
    const auto has = [](const QString& sdp, const char* what) { return sdp.contains(QLatin1String(what)); };
    EXPECT_TRUE(has(offers[0], "m=video") && has(offers[0], "m=audio"));   // voice and camera
    EXPECT_TRUE(!has(offers[1], "m=video") && has(offers[1], "m=audio"));  // voice
    EXPECT_TRUE(!has(offers[2], "m=video") && !has(offers[2], "m=audio")); // files only
    EXPECT_TRUE(has(offers[3], "m=video") && has(offers[3], "m=audio"));   // again from the start
    EXPECT_TRUE(log.Events().empty());
}

TEST_F(FileLinkAgainstAgent, ALinkWhoseRequestHasEndedStopsTryingInsteadOfRetryingForever)
{
    // The request ended before the link's close arrived: the server no longer knows it.
    services.server.State().SupportRequests.clear();
    link->Start();
    ASSERT_TRUE(WaitFor([&] { return link->HasEnded(); }, ConnectLimit)) << "the link went on trying";
    EXPECT_EQ(time.PendingTimers(), 0u) << "a retry is still due";
    EXPECT_TRUE(Offers().empty());
    EXPECT_TRUE(log.Events().empty());
    // Disposal after the end still completes.
    Await(link->DisposeAsync());
}

TEST_F(FileLinkAgainstAgent, ADroppedLinkClosesAndTheNextAttemptOpensAgain)
{
    link->Start();
    ASSERT_TRUE(WaitFor([&] { return log.Count("voice-opened") == 1; }, ConnectLimit));
    const auto firstEngine = log.engine;
    ASSERT_TRUE(WaitFor([&] { return agent.FileLinkReport().value(u"state").toString() == u"connected"; },
                        ConnectLimit));

    // The remote computer vanishes: no goodbye. A second one takes its place behind the server.
    AgentDouble second;
    ASSERT_FALSE(second.Origin().isEmpty());
    services.server.State().AgentOrigin = second.Origin();
    agent.Http("POST", "/script/kill");
    ASSERT_TRUE(WaitFor([&] { return log.Count("closed") == 1; }, DropLimit)) << "the drop was not seen";
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"opened", "voice-opened", "voice-closed", "closed"}));
    EXPECT_TRUE(firstEngine->IsClosed());

    // A link that had been open is retried 2 s later with the same media.
    ASSERT_TRUE(WaitFor([&] { return time.PendingTimers() > 0; }, ConnectLimit));
    time.Advance(1900ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(Offers().size(), 1u);
    time.Advance(100ms);
    ASSERT_TRUE(WaitFor([&] { return log.Count("voice-opened") == 2; }, ConnectLimit));
    EXPECT_EQ(Offers().size(), 2u);
    EXPECT_TRUE(Offers()[1].contains(u"m=video"_qs));
    EXPECT_NE(log.engine, firstEngine);
}
