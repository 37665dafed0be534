// The engine over a real "files" data channel: the console's file-link peer against a peer written straight
// on webrtcbin, whose side of the channel feeds a second engine.
#include "EngineFixture.h"

#include "PeerFixture.h"
#include "transport/files/RtcFileChannel.h"
#include "transport/rtc/FileLinkPeer.h"

#include <QDir>

#include <thread>

namespace {

using namespace Kestova::Testing;
using namespace Kestova::Testing::Files;
using Tarnivex::Transport::FileLinkPeer;
using Tarnivex::Transport::PeerState;

// The raw peer's end of the "files" channel.
class AgentChannel final : public IFileChannel {
public:
    explicit AgentChannel(RawWebrtcAgent& agent) : agent_(agent) {}
    bool TrySend(const QByteArray& message) override
    {
        return agent_.Send("files",
                           std::string(message.constData(), static_cast<std::size_t>(message.size())));
    }
    std::uint64_t BufferedAmount() const override { return 0; }

private:
    RawWebrtcAgent& agent_;
};

// Hands what the raw peer receives on "files" to its engine, in order.
class Pump {
public:
    Pump(RawWebrtcAgent& agent, std::shared_ptr<FileTransferEngine> engine)
        : thread_([this, &agent, engine](std::stop_token stop) {
              std::size_t seen = 0;
              while (!stop.stop_requested()) {
                  const auto messages = agent.Messages();
                  for (; seen < messages.size(); ++seen) {
                      if (messages[seen].label == "files") {
                          engine->OnMessage(QByteArray::fromStdString(messages[seen].data));
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }

private:
    std::jthread thread_;
};

TEST(RealFilesChannel, FilesCrossTheLinkBothWays)
{
    RawAgentOptions options;
    options.echo = false;
    RawWebrtcAgent agent(options);
    auto peer = std::make_shared<FileLinkPeer>(QStringList{}, true, false, false);
    PeerLog log;
    log.Attach(*peer);
    auto console = FileTransferEngine::Create(std::make_shared<RtcFileChannel>(peer));
    RtcFileChannel::Feed(*peer, console);
    auto remote = FileTransferEngine::Create(std::make_shared<AgentChannel>(agent));
    Watcher consoleEvents;
    Watcher remoteEvents;
    consoleEvents.Attach(*console);
    remoteEvents.Attach(*remote);
    Connect(*peer, agent);
    ASSERT_TRUE(Kestova::Testing::WaitUntil(
        [&] { return log.Saw(PeerState::Connected) && agent.Channels().count("files") > 0; }, ConnectLimit));
    // Open on both ends once a send gets through.
    // Open on both ends once a probe gets through each way; a one-byte frame is no frame of the protocol.
    const std::uint8_t probe[] = {0};
    ASSERT_TRUE(Kestova::Testing::WaitUntil(
        [&] { return peer->SendBinary("files", probe) && agent.Send("files", std::string(1, '\0')); },
        ConnectLimit));
    Pump pump(agent, remote);

    QTemporaryDir consoleDir;
    QTemporaryDir remoteDir;
    struct Way {
        std::shared_ptr<FileTransferEngine> from, to;
        Watcher& fromEvents;
        Watcher& toEvents;
        QString fromDir, toDir;
    };
    for (const Way& way :
         {Way{console, remote, consoleEvents, remoteEvents, consoleDir.path(), remoteDir.path()},
          Way{remote, console, remoteEvents, consoleEvents, remoteDir.path(), consoleDir.path()}}) {
        const QString source = QDir(way.fromDir).filePath(QStringLiteral("sent.bin"));
        const QByteArray content = WriteFile(source, 300'000);
        const QUuid id = QUuid::createUuid();
        const auto outgoing = way.from->Send(source, QStringLiteral("downloads"), std::nullopt, id, false);
        ASSERT_EQ(outgoing->State(), FileTransferState::Offered);
        const auto incoming = way.toEvents.WaitForOffer();
        ASSERT_TRUE(incoming);
        way.to->Accept(id, QDir(way.toDir).filePath(incoming->Name()), false);
        ASSERT_TRUE(Kestova::Testing::WaitUntil(
            [&] { return !outgoing->IsActive() && !incoming->IsActive(); }, std::chrono::seconds(60)));
        ASSERT_EQ(incoming->State(), FileTransferState::Completed);
        EXPECT_EQ(outgoing->State(), FileTransferState::Completed);
        EXPECT_EQ(ReadFile(*incoming->Path()), content);
    }
    console->Dispose();
    remote->Dispose();
    peer->Dispose();
}

} // namespace
