// The chat of a support request over the real file link against the agent double: the customer's voice
// heard through the test services' sound server, our microphone switched on by the option and reaching the
// agent, the agent's camera shown and ours sent (the fake camera device behind the real camera interface),
// a clipboard file offered through the chat arriving whole at the agent, and everything switched off when
// the last view closes. The agent's side of the files frames is written here by hand.
#include "AgentDoubleProcess.h"
#include "ChatFixture.h"
#include "FedCamera.h"
#include "ManualTimeSource.h"
#include "SignalWait.h"
#include "SoundServerTools.h"
#include "TestFolder.h"
#include "ToneAnalysis.h"

#include "AwaitTask.h"
#include "media/camera/Cameras.h"
#include "media/video/OpenH264Library.h"
#include "session/FileLink.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace Kestova::Testing::Chat;
using namespace std::chrono_literals;
using Kestova::Testing::WaitForSignal;
using Kestova::Testing::WaitUntil;
using Tarnivex::Session::FileLink;
using Tarnivex::Session::VoiceLink;
using Tarnivex::Transport::Files::FileTransferEngine;
using Tarnivex::Workspace::ChatFileItemViewModel;
using Tarnivex::Workspace::ChatSessionViewModel;

namespace {

constexpr auto Limit = 60s;

qint64 Received(Kestova::Testing::Session::AgentDouble& agent, int payloadType)
{
    return agent.FileLinkReport().value(u"media").toObject().value(QString::number(payloadType)).toInteger();
}

// The files controls the agent received on its newest file link.
std::vector<QJsonObject> AgentControls(Kestova::Testing::Session::AgentDouble& agent, const QString& type)
{
    std::vector<QJsonObject> found;
    for (const auto& m : agent.FileLinkReport().value(u"messages").toArray()) {
        const QByteArray bytes = QByteArray::fromBase64(m.toObject().value(u"base64").toString().toLatin1());
        if (m.toObject().value(u"channel").toString() == u"files" && bytes.startsWith('\x01')) {
            const auto control = QJsonDocument::fromJson(bytes.mid(1)).object();
            if (control.value(u"t").toString() == type)
                found.push_back(control);
        }
    }
    return found;
}

// The agent says a state on "voice" until the chat has heard it: one sent before the agent's side of the
// channel is open is lost.
bool Say(Kestova::Testing::Session::AgentDouble& agent, const QString& link, const char* state,
         const std::function<bool()>& heard)
{
    return WaitUntil(
        [&] { return heard() || (agent.Send(link, u"voice"_qs, state) && WaitUntil(heard, 2s)); }, Limit);
}

class ChatOverTheFileLink : public ::testing::Test, protected ChatAgainstServer {
protected:
    void SetUp() override
    {
        if (!Kestova::Testing::Media::SoundServerPresent())
            GTEST_SKIP() << "no sound server (run under scripts/with-services.sh)";
        Tarnivex::Media::Video::OpenH264Library::ResetForTest();
        Tarnivex::Media::Video::OpenH264Library::SetCandidatesForTest(
            Tarnivex::Media::Video::OpenH264Library::CandidateNames(), cache_.path());
        if (!Tarnivex::Media::Video::OpenH264Library::TryEnsureLoaded())
            GTEST_SKIP() << "no OpenH264 on this machine";
        Kestova::Testing::Media::RestoreNullSink();
        ASSERT_FALSE(agent.Origin().isEmpty()) << "the agent double did not start";
        services.server.State().AgentOrigin = agent.Origin();
    }
    void TearDown() override
    {
        if (link)
            Kestova::Testing::Await(link->DisposeAsync());
    }

    // What the support panel does with the request's file link: the chat gets its engine and voice link.
    void Start(std::function<bool()> microphoneAtStart)
    {
        chat = std::make_unique<ChatSessionViewModel>(services.api, request, history,
                                                      std::move(microphoneAtStart), services.Tech(0).Id);
        link = std::make_shared<FileLink>(
            services.api, request, std::make_shared<Tarnivex::Transport::Files::PartialReceipts>(), time,
            Tarnivex::Session::VoiceCall::Streams::Default(), camera.Parts());
        ChatSessionViewModel* c = chat.get();
        subscriptions.push_back(link->Opened.Subscribe([c](FileLink&, const auto& engine) {
            c->SetFileLinkEngine(engine);
            c->Attach(engine);
        }));
        subscriptions.push_back(link->Closed.Subscribe([c](FileLink&, const auto& engine) {
            c->Detach(engine);
            c->SetFileLinkEngine(nullptr);
        }));
        subscriptions.push_back(
            link->VoiceOpened.Subscribe([c](FileLink&, const auto& voice) { c->AttachVoice(voice); }));
        subscriptions.push_back(
            link->VoiceClosed.Subscribe([c](FileLink&, const auto&) { c->DetachVoiceLink(); }));
        link->Start();
    }

    Kestova::Testing::Session::AgentDouble agent;
    Kestova::Testing::Chat::FedCamera camera;
    Kestova::Testing::ManualTimeSource time;
    std::shared_ptr<FileLink> link;
    std::vector<Tarnivex::Core::Subscription> subscriptions;

private:
    QTemporaryDir cache_;
};

} // namespace

TEST_F(ChatOverTheFileLink, VoiceCamerasAndAFileGoThroughTheChat)
{
    Start([] { return true; });
    chat->SetCanChat(true);
    chat->SetConsent(true);
    // A chat window opened on the technician's request: its microphone control is seen at once.
    chat->ViewOpened();
    chat->MicrophoneShown();
    ASSERT_TRUE(WaitUntil([&] { return chat->HasVoice() && chat->CanSendFiles(); }, Limit)) << "no open link";
    EXPECT_TRUE(chat->HasCamera());
    EXPECT_TRUE(chat->IsMicrophoneOn()) << "the option switches the microphone on once";
    const QString linkId = agent.FileLinkReport().value(u"id").toString();

    // The customer's voice (the agent's 660 Hz tone) is heard on the default output.
    {
        Kestova::Testing::Media::MonitorRecorder monitor;
        const auto heard = Kestova::Testing::Media::Channel(monitor.Record(96'000), 2, 0);
        const auto [from, to] = Kestova::Testing::Media::LoudestRun(heard, 0.05);
        EXPECT_GE(to - from, 24'000u) << "less than half a second of the customer's voice";
        EXPECT_NEAR(Kestova::Testing::Media::ToneFrequency(heard, from, to), 660.0, 10.0);
    }
    // Our voice reaches the agent while the microphone is on.
    Kestova::Testing::Media::SinkPlayer tone(
        Kestova::Testing::Media::Channel(Kestova::Testing::Media::Tone(600.0, 0.4f, 48'000 * 30, 1), 1, 0));
    const qint64 before = Received(agent, 111);
    EXPECT_TRUE(WaitUntil([&] { return Received(agent, 111) > before + 20; }, Limit))
        << "no voice at the agent";

    // Two quick clicks: off, then on; the state ends as the last switch says.
    chat->ToggleMicrophone();
    chat->ToggleMicrophone();
    EXPECT_TRUE(chat->IsMicrophoneOn());
    ASSERT_TRUE(WaitUntil([&] { return chat->Voice()->Microphone().Wanted(); }, Limit));
    const qint64 again = Received(agent, 111);
    EXPECT_TRUE(WaitUntil([&] { return Received(agent, 111) > again + 20; }, Limit));
    EXPECT_TRUE(chat->IsMicrophoneOn());

    // The customer turns on their camera: its pictures reach the chat's picture of it.
    ASSERT_TRUE(Say(agent, linkId, R"({"v":1,"t":"cam","on":1})", [&] { return chat->IsClientCameraOn(); }));
    EXPECT_TRUE(chat->HasVideo());
    ASSERT_TRUE(WaitUntil([&] { return chat->ClientCamera()->AppliedFrames() > 5; }, Limit))
        << "no picture of the customer's camera";
    EXPECT_EQ(chat->ClientCamera()->Bitmap().size(), QSize(320, 240));

    // Ours goes out and is previewed.
    chat->ToggleCamera();
    EXPECT_TRUE(chat->IsCameraOn());
    EXPECT_TRUE(WaitUntil([&] { return Received(agent, 102) > 15; }, Limit)) << "no camera at the agent";
    ASSERT_TRUE(WaitUntil([&] { return chat->OwnCamera()->AppliedFrames() > 3; }, Limit)) << "no preview";
    EXPECT_EQ(chat->OwnCamera()->Bitmap().size(), QSize(640, 480));
    EXPECT_TRUE(chat->IsCameraOn());
    EXPECT_FALSE(chat->HasError()) << chat->ErrorMessage().toStdString();

    // A clipboard file through the chat's engine: its row follows it, every byte reaches the agent.
    Kestova::Testing::TestFolder folder;
    const QString source = folder.filePath(u"journal.log"_qs);
    const QByteArray content = QByteArray("ligne du technicien\n").repeated(5000); // 100,000 bytes
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QUuid sent = QUuid::createUuid();
    const auto transfer = chat->AttachedEngine()->Send(source, u"clipboard"_qs, std::nullopt, sent, false);
    ASSERT_TRUE(WaitUntil([&] { return !AgentControls(agent, u"offer"_qs).empty(); }, Limit));
    ASSERT_TRUE(WaitUntil([&] { return !chat->IsEmpty(); }, Limit));
    auto* row = qobject_cast<ChatFileItemViewModel*>(chat->Items()->At(0));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->IsMine());
    EXPECT_EQ(row->Name(), u"journal.log"_qs);
    ASSERT_TRUE(agent.SendFiles(linkId, Control({{u"t"_qs, u"accept"_qs}, {u"id"_qs, IdText(sent)}})));
    ASSERT_TRUE(WaitUntil([&] { return !AgentControls(agent, u"end"_qs).empty(); }, Limit));
    QByteArray arrived;
    QByteArray prefix(1, '\x02');
    {
        QByteArray id = sent.toRfc4122();
        std::reverse(id.begin(), id.begin() + 4);
        std::reverse(id.begin() + 4, id.begin() + 6);
        std::reverse(id.begin() + 6, id.begin() + 8);
        prefix += id;
    }
    for (const auto& m : agent.FileLinkReport().value(u"messages").toArray()) {
        const QByteArray bytes = QByteArray::fromBase64(m.toObject().value(u"base64").toString().toLatin1());
        if (m.toObject().value(u"channel").toString() == u"files" && bytes.startsWith(prefix))
            arrived += bytes.mid(prefix.size());
    }
    EXPECT_EQ(arrived, content) << "the file did not arrive whole";
    ASSERT_TRUE(agent.SendFiles(linkId, Control({{u"t"_qs, u"done"_qs}, {u"id"_qs, IdText(sent)}})));
    ASSERT_TRUE(WaitForSignal(
        row, &ChatFileItemViewModel::isCompletedChanged, [&] { return row->IsCompleted(); }, Limit));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return services.server.CountRequests("POST", u"/api/app/v1/support-requests/"_qs +
                                                             IdText(request) + u"/file-transfers"_qs) == 1;
        },
        Limit));

    // The customer's microphone state shows; the last view closing switches our devices off.
    EXPECT_TRUE(
        Say(agent, linkId, R"({"v":1,"t":"mic","on":1})", [&] { return chat->IsClientMicrophoneOn(); }));
    chat->ViewClosed();
    EXPECT_TRUE(chat->IsMicrophoneOn()) << "the microphone control is still shown";
    chat->MicrophoneHidden();
    EXPECT_FALSE(chat->IsMicrophoneOn());
    EXPECT_FALSE(chat->IsCameraOn());
    EXPECT_TRUE(chat->OwnCamera()->Bitmap().isNull()) << "the preview is cleared";
    EXPECT_TRUE(WaitUntil([&] { return camera.system.OpenCount() == 0; }, Limit)) << "the camera stays open";
    EXPECT_TRUE(WaitUntil([&] { return !chat->Voice()->Microphone().Wanted(); }, Limit));
    // The option switched the microphone on once: a microphone control shown again leaves it off.
    chat->MicrophoneShown();
    EXPECT_FALSE(chat->IsMicrophoneOn());

    // A device failure reported by the link turns it off and says why.
    chat->ToggleMicrophone();
    chat->Voice()->MicrophoneFailed.Raise(*chat->Voice(), u"Micro débranché."_qs);
    ASSERT_TRUE(WaitForSignal(
        chat.get(), &ChatSessionViewModel::errorMessageChanged,
        [&] { return chat->ErrorMessage() == u"Micro débranché."_qs; }, Limit));
    EXPECT_FALSE(chat->IsMicrophoneOn());
    // The switch in flight still opens the microphone, but its result was overtaken by the failure.
    const qint64 atFailure = Received(agent, 111);
    EXPECT_TRUE(WaitUntil([&] { return Received(agent, 111) > atFailure + 20; }, Limit));
    EXPECT_FALSE(chat->IsMicrophoneOn());

    // The link goes: the chat has no voice and no files any more, its rows stay.
    Kestova::Testing::Await(link->DisposeAsync());
    link.reset();
    EXPECT_FALSE(chat->HasVoice());
    EXPECT_FALSE(chat->HasVideo());
    EXPECT_FALSE(chat->CanSendFiles());
    EXPECT_EQ(chat->Items()->Count(), 1);
}
