// The engine over a real "files" data channel: the console's file-link peer against a peer written straight
// on webrtcbin, whose side of the channel feeds a second engine.
#include "EngineFixture.h"

#include "PeerFixture.h"
#include "transport/files/RtcFileChannel.h"
#include "transport/rtc/FileLinkPeer.h"
#include "transport/rtc/RtcLoop.h"

#include <QDir>

#include <thread>

namespace {

using namespace Kestova::Testing;
using namespace Kestova::Testing::Rtc;
using namespace Tarnivex::Transport::Files;
using namespace Kestova::Testing::Files;
using Tarnivex::Localization::CodedText;
using Tarnivex::Transport::FileLinkPeer;
using Tarnivex::Transport::PeerState;

// The binding starts GStreamer before the raw peer does, so that its sctp plugin is the one loaded.
[[maybe_unused]] const bool BindingFirst = (Tarnivex::Transport::Native::RtcLoop::Instance(), true);

// The raw peer's end of the "files" channel.
class AgentChannel final : public IFileChannel {
public:
    // Keeps a reference only, so the agent has to outlive the channel.
    explicit AgentChannel(RawWebrtcAgent& agent) : agent_(agent) {}
    bool TrySend(const QByteArray& message) override
    {
        // Counts file content alone: a data frame starts with 2 and has a header of 17 bytes, so a
        // full frame of 16401 bytes adds 16384. Control messages are left out.
        if (message.startsWith('\x02')) {
            dataBytes += message.size() - 17;
        }
        // The length is passed explicitly because data frames can contain zero bytes, which would
        // end a C string early.
        return agent_.Send("files",
                           std::string(message.constData(), static_cast<std::size_t>(message.size())));
    }
    // The engine is told that nothing is queued, so it gets no sign from this side to slow down.
    std::uint64_t BufferedAmount() const override { return 0; }
    // Atomic, since the test reads it from its own thread whichever thread the engine sends on.
    std::atomic<qint64> dataBytes{0};

private:
    RawWebrtcAgent& agent_;
};

// Hands what the raw peer receives on "files" to its engine, in order.
class Pump {
public:
    Pump(RawWebrtcAgent& agent, std::shared_ptr<FileTransferEngine> engine)
        : thread_([&agent, engine](std::stop_token stop) {
              // An index into the agent's whole message list, which is fetched again on each
              // round. Starting at 0 also delivers what arrived before the thread began, and the
              // index moves past messages of other channels too.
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
    // Its destructor asks the loop to stop and waits for it, so once a Pump is gone it makes no
    // more calls into the engine.
    std::jthread thread_;
};

// The console's peer and engine against the raw peer and its engine, connected and open both ways.
struct RealLink {
    // Declaration order matters: each member is built from those above it, and destruction runs
    // the other way, so the agent outlives the channel and the thread that refer to it.
    RawWebrtcAgent agent{[] {
        RawAgentOptions options;
        options.echo = false;
        return options;
    }()};
    std::shared_ptr<FileLinkPeer> peer = std::make_shared<FileLinkPeer>(QStringList{}, true, false, false);
    PeerLog log;
    std::shared_ptr<FileTransferEngine> console = RtcFileChannel::CreateEngine(peer);
    std::shared_ptr<AgentChannel> remoteChannel = std::make_shared<AgentChannel>(agent);
    std::shared_ptr<FileTransferEngine> remote = FileTransferEngine::Create(remoteChannel);
    Watcher consoleEvents;
    Watcher remoteEvents;
    std::unique_ptr<Pump> pump;

    bool Open()
    {
        // The listeners are attached before connecting, so that no early state change or offer is
        // missed.
        log.Attach(*peer);
        consoleEvents.Attach(*console);
        remoteEvents.Attach(*remote);
        Connect(*peer, agent);
        if (!Kestova::Testing::WaitUntil(
                [&] { return log.Saw(PeerState::Connected) && agent.Channels().count("files") > 0; },
                ConnectLimit)) {
            return false;
        }
        // Open on both ends once a probe gets through each way; a one-byte frame is no frame of the protocol.
        const std::uint8_t probe[] = {0};
        // Each retry probes again from the start, and the agent sends only once the peer's own
        // send has succeeded. Several probes may therefore cross before both directions work.
        if (!Kestova::Testing::WaitUntil(
                [&] { return peer->SendBinary("files", probe) && agent.Send("files", std::string(1, '\0')); },
                ConnectLimit)) {
            return false;
        }
        pump = std::make_unique<Pump>(agent, remote);
        return true;
    }
    // The pump stops first, so that no message reaches an engine already disposed of; the engines
    // go before the peer that carries them. After a failed Open there is no pump, and the reset
    // does nothing.
    ~RealLink()
    {
        pump.reset();
        console->Dispose();
        remote->Dispose();
        peer->Dispose();
    }
};

TEST(RealFilesChannel, FilesCrossTheLinkBothWays)
{
    RealLink link;
    ASSERT_TRUE(link.Open());
    auto& console = link.console;
    auto& remote = link.remote;
    auto& consoleEvents = link.consoleEvents;
    auto& remoteEvents = link.remoteEvents;
    Kestova::Testing::TestFolder consoleDir;
    Kestova::Testing::TestFolder remoteDir;
    struct Way {
        std::shared_ptr<FileTransferEngine> from, to;
        Watcher& fromEvents;
        Watcher& toEvents;
        QString fromDir, toDir;
    };
    // The same steps run in both directions over one link, so the second pass also shows that the
    // channel is still usable after a complete transfer.
    for (const Way& way :
         {Way{console, remote, consoleEvents, remoteEvents, consoleDir.path(), remoteDir.path()},
          Way{remote, console, remoteEvents, consoleEvents, remoteDir.path(), consoleDir.path()}}) {
        const QString source = QDir(way.fromDir).filePath(QStringLiteral("sent.bin"));
        // At no more than 16384 bytes a frame, 300000 bytes need at least 19 data frames, so order
        // and joining are tested too.
        const QByteArray content = WriteFile(source, 300'000);
        const QUuid id = QUuid::createUuid();
        const auto outgoing = way.from->Send(source, QStringLiteral("downloads"), std::nullopt, id, false);
        // Sending only makes the offer. The content waits until the receiver accepts the same id
        // and names the target path.
        ASSERT_EQ(outgoing->State(), FileTransferState::Offered);
        const auto incoming = way.toEvents.WaitForOffer();
        ASSERT_TRUE(incoming);
        way.to->Accept(id, QDir(way.toDir).filePath(incoming->Name()), false);
        // The two ends finish at different moments, so both must be inactive before either state
        // is checked.
        ASSERT_TRUE(Kestova::Testing::WaitUntil(
            [&] { return !outgoing->IsActive() && !incoming->IsActive(); }, std::chrono::seconds(60)));
        ASSERT_EQ(incoming->State(), FileTransferState::Completed);
        EXPECT_EQ(outgoing->State(), FileTransferState::Completed);
        EXPECT_EQ(ReadFile(*incoming->Path()), content);
    }
}

TEST(RealFilesChannel, TheChannelIsReadByItsEngineInTransportAndNeverRaisedAsAMessage)
{
    // The peer hands "files" to its engine itself: a file from the remote side arrives whole, and not one
    // of the channel's messages (the probe, the offer, the data) reaches the peer's other readers.
    RealLink link;
    ASSERT_TRUE(link.Open());
    Kestova::Testing::TestFolder consoleDir;
    Kestova::Testing::TestFolder remoteDir;
    const QString source = QDir(remoteDir.path()).filePath(QStringLiteral("sent.bin"));
    const QByteArray content = WriteFile(source, 100'000);
    const QUuid id = QUuid::createUuid();
    const auto outgoing = link.remote->Send(source, std::nullopt, std::nullopt, id, false);
    const auto incoming = link.consoleEvents.WaitForOffer();
    ASSERT_TRUE(incoming);
    link.console->Accept(id, QDir(consoleDir.path()).filePath(incoming->Name()), false);
    ASSERT_TRUE(Kestova::Testing::WaitUntil([&] { return !outgoing->IsActive() && !incoming->IsActive(); },
                                            std::chrono::seconds(60)));
    ASSERT_EQ(incoming->State(), FileTransferState::Completed);
    EXPECT_EQ(ReadFile(*incoming->Path()), content);
    // Checked after the transfer has completed, when the offer and all the data have already
    // crossed the channel.
    EXPECT_TRUE(link.log.On(QStringLiteral("files")).empty());
}

TEST(RealFilesChannel, ALinkDroppedMidTransferResumes)
{
    // Shared by both links below, this store carries the record of the partial file from the first
    // console engine to the second.
    auto store = std::make_shared<PartialReceipts>();
    Kestova::Testing::TestFolder remoteDir;
    Kestova::Testing::TestFolder consoleDir;
    const QString source = QDir(remoteDir.path()).filePath(QStringLiteral("big.bin"));
    const qint64 size = 8 << 20;
    const QByteArray content = WriteFile(source, size);
    const QString target = QDir(consoleDir.path()).filePath(QStringLiteral("big.bin"));
    const QUuid id = QUuid::createUuid();
    qint64 kept = 0;
    {
        RealLink link;
        link.console->SetPartialReceipts(store);
        ASSERT_TRUE(link.Open());
        const auto outgoing = link.remote->Send(source, QStringLiteral("downloads"), std::nullopt, id, false);
        const auto incoming = link.consoleEvents.WaitForOffer();
        ASSERT_TRUE(incoming);
        link.console->Accept(id, target, false);
        // Waits for more than 1 MiB of the 8 MiB, so that there is something to resume and
        // normally much still to send.
        ASSERT_TRUE(
            Kestova::Testing::WaitUntil([&] { return incoming->Transferred() > 1 << 20; }, ConnectLimit));
        // The link goes: the owner closes the engine with a reason of its own.
        link.peer->Dispose();
        link.console->Close(CodedText(QStringLiteral("file_link_lost"), QStringLiteral("perdue")));
        EXPECT_EQ(incoming->State(), FileTransferState::Failed);
        ASSERT_EQ(store->Count(), 1u);
        // Read after the engine is closed, when the count has stopped growing. The next check
        // makes sure the file had not already arrived whole, which would leave nothing to resume.
        kept = incoming->Transferred();
        ASSERT_LT(kept, size);
        link.remote->Cancel(id);
    }
    // Both engines are new here. What links the two attempts is the receipt store, the files on
    // disk, and the same id, source and target.
    RealLink again;
    again.console->SetPartialReceipts(store);
    ASSERT_TRUE(again.Open());
    const auto outgoing = again.remote->Send(source, QStringLiteral("downloads"), std::nullopt, id, false);
    const auto incoming = again.consoleEvents.WaitForOffer();
    ASSERT_TRUE(incoming);
    again.console->Accept(id, target, false);
    ASSERT_TRUE(Kestova::Testing::WaitUntil([&] { return !outgoing->IsActive() && !incoming->IsActive(); },
                                            std::chrono::seconds(60)));
    ASSERT_EQ(incoming->State(), FileTransferState::Completed);
    EXPECT_EQ(ReadFile(target), content);
    // The receiver's count covers the whole file, including the part kept from the first link. The
    // sender's channel counts only new bytes: had 2000000 been kept, it would show 6388608 of the
    // 8388608.
    EXPECT_EQ(incoming->Transferred(), size);
    EXPECT_EQ(again.remoteChannel->dataBytes.load(), size - kept) << "only what was missing is sent again";
    // The finished file must stand alone in the listing, with no partial file left beside it.
    EXPECT_EQ(QDir(consoleDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("big.bin")});
}

} // namespace
