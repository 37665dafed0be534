// The file link against the server double and a remote side written straight on webrtcbin (the binding
// tests' raw agent, behind a small loopback HTTP interface in the agent double's form): the link opens and
// hands out its engine and voice link, files arrive through the engine and its offers go out, the end
// user's voice arrives, and disposal closes the voice link and then the engine.
#include "RawAgentServer.h"
#include "SoundServerTools.h"

#include "session/FileLink.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace Tarnivex;
using namespace Tarnivex::Session;
using namespace std::chrono_literals;
using Kestova::Testing::Rtc::RawAgentOptions;
using Kestova::Testing::Rtc::RawWebrtcAgent;
using Kestova::Testing::Session::LinkUnderTest;
using Kestova::Testing::Session::RawAgentServer;
using Transport::Files::FileTransfer;
using Transport::Files::FileTransferEngine;

namespace {

constexpr auto Limit = 60s;

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = Limit)
{
    return Kestova::Testing::WaitUntil(condition, limit);
}

// A control message is the byte 0x01 followed by compact JSON; agentGot below takes messages apart
// the same way.
std::string Control(const QJsonObject& control)
{
    return "\x01" + QJsonDocument(control).toJson(QJsonDocument::Compact).toStdString();
}

// A data frame is the byte 0x02, the 16 bytes of the transfer id and then the payload, so the
// payload starts at offset 17.
std::string Data(const QUuid& id, const QByteArray& payload)
{
    QByteArray frame(1, '\x02');
    frame += id.toRfc4122();
    // The first three groups are little-endian on the wire.
    std::reverse(frame.begin() + 1, frame.begin() + 5);
    // Offsets are one higher than in the id because of the leading kind byte. An id starting
    // 00112233-4455-6677 goes out as 33 22 11 00 55 44 77 66, and its last eight bytes keep their
    // order.
    std::reverse(frame.begin() + 5, frame.begin() + 7);
    std::reverse(frame.begin() + 7, frame.begin() + 9);
    return (frame + payload).toStdString();
}

// QUuid adds braces by default; the JSON messages carry the id without them, and agentGot compares
// exact text.
QString IdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

} // namespace

TEST(FileLinkAgainstRawAgent, OpensCarriesFilesAndVoiceAndClosesOnDisposal)
{
    RawAgentServer remote;
    Kestova::Testing::DoubleServices services{std::chrono::seconds(30)};
    services.SignIn();
    const QUuid request = QUuid::createUuid();
    // The server double must know the agent's origin and the support request before Start, and the
    // request id has to be the one given to the link.
    services.server.State().AgentOrigin = remote.Origin();
    services.server.State().SupportRequests.append(QJsonObject{{u"id"_qs, IdText(request)}});
    // This clock is never advanced here, so a delay measured on it does not run out during the
    // test.
    Kestova::Testing::ManualTimeSource time;
    auto link = std::make_shared<FileLink>(services.api, request,
                                           std::make_shared<Transport::Files::PartialReceipts>(), time);
    std::mutex mutex;
    std::vector<std::string> events;
    std::shared_ptr<FileTransferEngine> engine;
    std::shared_ptr<VoiceLink> voice;
    const auto add = [&](const char* what) {
        std::lock_guard lock(mutex);
        events.emplace_back(what);
    };
    // The handlers are attached before Start so that the first events cannot be missed. Their
    // order is compared at the end.
    auto opened = link->Opened.Subscribe([&](FileLink&, const auto& e) {
        engine = e;
        add("opened");
    });
    auto closed = link->Closed.Subscribe([&](FileLink&, const auto&) { add("closed"); });
    auto voiceOpened = link->VoiceOpened.Subscribe([&](FileLink&, const auto& v) {
        voice = v;
        add("voice-opened");
    });
    auto voiceClosed = link->VoiceClosed.Subscribe([&](FileLink&, const auto&) { add("voice-closed"); });

    link->Start();
    // Voice opens after the link itself, so once the voice link is there the engine has been
    // handed over too.
    ASSERT_TRUE(WaitFor([&] { return voice != nullptr; })) << "no open link";
    const auto agent = remote.Newest();
    ASSERT_TRUE(agent);
    ASSERT_TRUE(WaitFor([&] { return agent->Channels().count("files") == 1; }));

    // The end user's microphone state arrives on "voice", raised once per change.
    std::atomic<int> clientOn{0};
    // One sum tells the two directions apart: on adds 1 and off adds 100. The expected 1 means a
    // single on; a repeated on would give 2 and a reported off 101.
    auto microphoneSubscription =
        voice->ClientMicrophoneChanged.Subscribe([&](VoiceLink&, bool on) { clientOn += on ? 1 : 100; });
    // Send is tried again until it returns true. The states go out as off, on, on, to show that
    // neither the first off nor the second on counts as a change.
    for (const char* state :
         {R"({"v":1,"t":"mic","on":0})", R"({"v":1,"t":"mic","on":1})", R"({"v":1,"t":"mic","on":1})"})
        ASSERT_TRUE(WaitFor([&] { return agent->Send("voice", state); }));
    EXPECT_TRUE(WaitFor([&] { return voice->ClientMicrophoneOn(); }));

    // A file from the end user: accepted, its frames arrive and its hash checks; the agent hears "done".
    QTemporaryDir folder;
    const QUuid incoming = QUuid::createUuid();
    // The 25 bytes repeated 2,000 times make 50,000, which the loop below sends as three frames of
    // 16,384 bytes and a last one of 848.
    const QByteArray content = QByteArray("Bonjour du poste client. ").repeated(2000);
    std::atomic<bool> offered{false};
    auto offeredSubscription =
        engine->Offered.Subscribe([&](FileTransferEngine&, const std::shared_ptr<FileTransfer>& t) {
            if (t->Id() == incoming)
                offered = true;
        });
    ASSERT_TRUE(agent->Send("files", Control({{u"v"_qs, 1},
                                              {u"t"_qs, u"offer"_qs},
                                              {u"id"_qs, IdText(incoming)},
                                              {u"name"_qs, u"rapport.txt"_qs},
                                              {u"size"_qs, content.size()}})));
    ASSERT_TRUE(WaitFor([&] { return offered.load(); }));
    const QString target = folder.filePath(u"rapport.txt"_qs);
    // Accept names the transfer by its id, so the offer must have reached the engine first, which
    // the wait above ensures.
    engine->Accept(incoming, target, false);
    // Searches the messages the agent has received for a control message of this type and id. The
    // first byte is checked before parsing, so data frames on the same channel are passed over.
    const auto agentGot = [&](const QString& type, const QUuid& id) {
        for (const auto& m : agent->Messages())
            if (m.label == "files" && !m.data.empty() && m.data[0] == '\x01') {
                const auto control =
                    QJsonDocument::fromJson(QByteArray::fromStdString(m.data.substr(1))).object();
                if (control.value(u"t").toString() == type && control.value(u"id").toString() == IdText(id))
                    return true;
            }
        return false;
    };
    // The agent sends content after it has heard the acceptance, as the transfer expects offer,
    // accept, data, end and done in that order.
    ASSERT_TRUE(WaitFor([&] { return agentGot(u"accept"_qs, incoming); }));
    for (qsizetype at = 0; at < content.size(); at += 16'384)
        ASSERT_TRUE(agent->Send("files", Data(incoming, content.mid(at, 16'384))));
    // The hash is the SHA-256 of the whole content in lowercase hex, not of the single frames.
    ASSERT_TRUE(agent->Send(
        "files",
        Control({{u"v"_qs, 1},
                 {u"t"_qs, u"end"_qs},
                 {u"id"_qs, IdText(incoming)},
                 {u"hash"_qs, QString::fromLatin1(
                                  QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())}})));
    EXPECT_TRUE(WaitFor([&] { return agentGot(u"done"_qs, incoming); }));
    QFile received(target);
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), content);

    // The technician's file goes out as an offer on the same channel.
    const QString source = folder.filePath(u"journal.log"_qs);
    {
        // The inner block closes the file, and so flushes the line to disk, before the engine is
        // asked to send it.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ligne du technicien\n");
    }
    // The id is chosen here so that the offer can be recognised among the agent's messages.
    const QUuid sent = QUuid::createUuid();
    engine->Send(source, std::nullopt, std::nullopt, sent, false);
    EXPECT_TRUE(WaitFor([&] { return agentGot(u"offer"_qs, sent); }));
    EXPECT_EQ(clientOn.load(), 1) << "a first off and a repeated on raise nothing";

    // Disposal is awaited before the last look at the events, since both closing events belong to
    // it.
    Kestova::Testing::Await(link->DisposeAsync());
    link.reset();
    EXPECT_EQ(events, (std::vector<std::string>{"opened", "voice-opened", "voice-closed", "closed"}));
    // The test still holds its own pointer to the engine, so its state can be read after the link
    // is gone.
    EXPECT_TRUE(engine->IsClosed());
}

TEST(FileLinkAgainstRawAgent, TheTechniciansVoiceGoesOutWhileTheMicrophoneIsOn)
{
    // The test plays a tone and records it as the microphone, which needs a running sound server;
    // without one it is skipped instead of failing.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "no sound server (run under scripts/with-services.sh)";
    LinkUnderTest t;
    ASSERT_TRUE(WaitFor([&] { return t.Voice() != nullptr; })) << "no open link";
    const auto agent = t.remote.Newest();
    // The microphone hears a tone (silence is not sent).
    Kestova::Testing::Media::SinkPlayer tone(
        Kestova::Testing::Media::Channel(Kestova::Testing::Media::Tone(600.0, 0.4f, 48'000 * 30, 1), 1, 0));
    auto on = t.Voice()->Microphone().SetAsync(true);
    // Asking an unfinished future for its result would block without a limit, so the bounded wait
    // comes first. The result is the state reached: true after switching on, false after switching
    // off.
    ASSERT_TRUE(WaitFor([&] { return on.isFinished(); }));
    ASSERT_TRUE(on.result());
    EXPECT_TRUE(WaitFor([&] { return agent->ReceivedTimestamps(111).size() > 20; }))
        << "no voice at the agent";
    // Gathers what arrived on the voice channel in order of arrival, so the final comparison also
    // covers the sequence.
    const auto states = [&] {
        std::vector<std::string> out;
        for (const auto& m : agent->Messages())
            if (m.label == "voice")
                out.push_back(m.data);
        return out;
    };
    // Exactly one message is expected at this point, so an off state announced when the link
    // opened would be noticed. Waiting here also keeps the on message ahead of the off.
    EXPECT_TRUE(WaitFor([&] { return states().size() == 1; }));
    auto off = t.Voice()->Microphone().SetAsync(false);
    ASSERT_TRUE(WaitFor([&] { return off.isFinished(); }));
    EXPECT_FALSE(off.result());
    EXPECT_TRUE(WaitFor([&] { return states().size() == 2; }));
    EXPECT_EQ(states(),
              (std::vector<std::string>{R"({"v":1,"t":"mic","on":1})", R"({"v":1,"t":"mic","on":0})"}));
}

TEST(FileLinkAgainstRawAgent, ADroppedLinkClosesAndIsOpenedAgainTwoSecondsLater)
{
    LinkUnderTest t;
    ASSERT_TRUE(WaitFor([&] { return t.Voice() != nullptr; })) << "no open link";
    t.remote.DropAll();
    // The binding's keep-alive checks see a vanished peer within about a minute.
    ASSERT_TRUE(WaitFor([&] { return t.Events().size() == 4; }, 90s)) << "the drop was not seen";
    EXPECT_EQ(t.Events(), (std::vector<std::string>{"opened", "voice-opened", "voice-closed", "closed"}));
    // The retry timer must be waiting on the manual clock before it is advanced. Otherwise the
    // 1,900 ms would pass unnoticed and the delay would start from the later time.
    ASSERT_TRUE(WaitFor([&] { return t.time.PendingTimers() > 0; }));
    t.time.Advance(1900ms);
    // Lets queued work run, so an attempt made too early would show up in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(t.remote.Count(), 0u) << "an attempt before the retry delay";
    // 1,900 + 100 ms reach the full two seconds. Opening again adds two events, the link's and the
    // voice link's, to the four before.
    t.time.Advance(100ms);
    ASSERT_TRUE(WaitFor([&] { return t.Events().size() == 6; })) << "not opened again";
    EXPECT_EQ(t.Events().back(), "voice-opened");
}

TEST(FileLinkAgainstRawAgent, TheEndUsersVoiceArrivesOnTheVoiceLinksPeer)
{
    LinkUnderTest t;
    ASSERT_TRUE(WaitFor([&] { return t.Voice() != nullptr; })) << "no open link";
    // Shared with the handler: a frame being delivered while it is unsubscribed may still reach it.
    const auto frames = std::make_shared<std::atomic<int>>(0);
    const auto& peer = t.Voice()->Peer();
    auto counting = peer->VoiceReceived.Subscribe([frames](auto&, const auto&) { ++*frames; });
    // Nothing in this test starts the sending; the frames come from the remote side. Waiting for
    // more than 20 shows a continuing stream, not a single stray frame.
    EXPECT_TRUE(WaitFor([&] { return frames->load() > 20; }));
    counting.Reset();
}
