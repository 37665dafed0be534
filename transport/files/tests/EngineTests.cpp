/*
 * Runs file transfers through the engine and checks the states, error codes, sent frames and disk
 * content that result. TwoEngines joins two real engines by a link, so it shows what each side
 * learns of the other's actions. The other tests use a single engine, with frames written by hand
 * in the peer's place, which allows input a real engine would not send. A transfer goes from offer
 * to accept or refusal, then through data frames to an "end" with a hash, and the receiver's
 * "done" closes it. Effects that cross a thread or the link are awaited before they are checked.
 */
#include "EngineFixture.h"

#include "core/Errors.h"
#include "transport/files/FileTransferProtocol.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace {

using namespace Tarnivex::Transport::Files;
using Tarnivex::Localization::CodedText;
using namespace Kestova::Testing::Files;
using State = FileTransferState;

// Gives nullopt when the transfer has no error, so comparing the result with an expected code
// fails cleanly instead of dereferencing an absent error.
std::optional<QString> Code(const std::shared_ptr<FileTransfer>& t)
{
    const auto error = t->Error();
    return error ? std::optional<QString>(error->Code()) : std::nullopt;
}

// A null transfer counts as not final, so a wait on one runs into its timeout instead of crashing.
// Final covers failure, refusal and cancellation as well as success, so tests check the exact
// state afterwards.
bool Final(const std::shared_ptr<FileTransfer>& t)
{
    return t && !t->IsActive();
}

class TwoEngines : public testing::Test {
protected:
    Link link;

    // The last argument of Send is passed as false throughout these tests, and the id is chosen by
    // the caller so that the same transfer can be addressed on both engines.
    std::shared_ptr<FileTransfer> Offer(FileTransferEngine& from, const QString& path, const QUuid& id)
    {
        return from.Send(path, std::nullopt, QStringLiteral("folder"), id, false);
    }

    // Sends a file of `size` bytes in the given direction and expects it intact on the other side.
    void RoundTrip(bool fromConsole, qint64 size)
    {
        // These six choices have to switch together: engines, watchers and folders are each picked
        // by the same flag, and mixing two of them would wait on the wrong side's events or look
        // in the wrong folder.
        FileTransferEngine& sender = fromConsole ? *link.console : *link.peer;
        FileTransferEngine& receiver = fromConsole ? *link.peer : *link.console;
        Watcher& senderEvents = fromConsole ? link.consoleEvents : link.peerEvents;
        Watcher& receiverEvents = fromConsole ? link.peerEvents : link.consoleEvents;
        const QString senderDir = fromConsole ? link.consoleDir.path() : link.peerDir.path();
        const QString receiverDir = fromConsole ? link.peerDir.path() : link.consoleDir.path();

        const QString source = QDir(senderDir).filePath(QStringLiteral("file-%1.bin").arg(size));
        // The third argument depends on the size and stays within 1 to 997, so neighbouring sizes
        // get different values: 16,384 gives 433 and 16,385 gives 434.
        const QByteArray content = WriteFile(source, size, static_cast<int>(size % 997) + 1);
        const QUuid id = QUuid::createUuid();
        const auto outgoing = sender.Send(source, QStringLiteral("downloads"), std::nullopt, id, false);
        // The state can be checked without a wait, because the receiver cannot move the transfer
        // on before the Accept further down.
        ASSERT_EQ(outgoing->State(), State::Offered);
        // The incoming transfer is the receiver's own object for the same id. Its size and
        // destination have crossed the link in the offer, so these checks cover the offer's fields
        // as well.
        const auto incoming = receiverEvents.WaitForOffer();
        ASSERT_TRUE(incoming);
        EXPECT_EQ(incoming->Id(), id);
        EXPECT_EQ(incoming->Size(), size);
        EXPECT_EQ(incoming->Destination(), QStringLiteral("downloads"));
        receiver.Accept(id, QDir(receiverDir).filePath(incoming->Name()), false);
        // The sender is awaited first because it completes only on the receiver's "done", by which
        // time the receiver has little left to do. The long limit is for the 64 MiB runs; the
        // second wait can use the default.
        ASSERT_TRUE(senderEvents.WaitUntil([&] { return Final(outgoing); }, std::chrono::seconds(120)));
        ASSERT_TRUE(receiverEvents.WaitUntil([&] { return Final(incoming); }));
        ASSERT_EQ(incoming->State(), State::Completed) << Code(incoming).value_or(QString()).toStdString();
        ASSERT_EQ(outgoing->State(), State::Completed);
        // The name reported to the sender is the one the receiver really used, which differs from
        // the offered name when a file of that name was already there.
        EXPECT_EQ(outgoing->SavedAs(), QFileInfo(*incoming->Path()).fileName());
        EXPECT_EQ(incoming->Transferred(), size);
        // Comparing to a bool keeps a failure message short; comparing the arrays directly could
        // print up to 64 MiB of content.
        EXPECT_EQ(ReadFile(*incoming->Path()) == content, true);
        EXPECT_FALSE(incoming->Error());
        // A completed transfer has to leave only its final file, with no part file beside it.
        EXPECT_EQ(QDir(receiverDir).entryList({QStringLiteral("*.part")}, QDir::Files).size(), 0);
    }
};

TEST_F(TwoEngines, FilesOfEdgeSizesArriveIntactBothWays)
{
    // A data frame carries at most 16,384 bytes, so these sizes cover no data at all, a single
    // byte, one byte under a full frame, exactly one frame, and one byte spilling into a second.
    // 200,000 bytes take 13 frames, the last holding 3,392.
    for (const qint64 size : {0LL, 1LL, 16'383LL, 16'384LL, 16'385LL, 200'000LL}) {
        RoundTrip(true, size);
        RoundTrip(false, size);
    }
}

TEST_F(TwoEngines, A64MiBFileArrivesIntactBothWays)
{
    // 64 MiB is 4,096 full frames, enough for the stream to depend on the pacing of the channel
    // and not just on single frames.
    RoundTrip(true, 64LL << 20);
    RoundTrip(false, 64LL << 20);
}

TEST_F(TwoEngines, AnExistingFileIsKeptUnlessTheReplaceFlagIsGiven)
{
    const QString target = QDir(link.peerDir.path()).filePath(QStringLiteral("report.txt"));
    // The existing file is 10 bytes and the incoming one 100, so the length alone tells which of
    // them is at the target later on.
    WriteFile(target, 10, 7);
    const QString source = QDir(link.consoleDir.path()).filePath(QStringLiteral("report.txt"));
    const QByteArray content = WriteFile(source, 100, 8);

    const auto first = Offer(*link.console, source, QUuid::createUuid());
    auto incoming = link.peerEvents.WaitForOffer();
    // Without the replace flag the engine picks a free name itself: the target stays as it was,
    // and the sender learns the numbered name through SavedAs.
    link.peer->Accept(incoming->Id(), target, false);
    ASSERT_TRUE(link.consoleEvents.WaitUntil([&] { return Final(first); }));
    EXPECT_EQ(first->SavedAs(), QStringLiteral("report (2).txt"));
    EXPECT_EQ(ReadFile(target).size(), 10);

    bool replacedCalled = false;
    // The callback records whether it was given the very path about to be replaced. It is set only
    // after the first transfer, since that one replaces nothing.
    link.peer->SetBeforeReplace([&](const QString& path) { replacedCalled = path == target; });
    const auto second = Offer(*link.console, source, QUuid::createUuid());
    incoming = link.peerEvents.WaitForOffer();
    link.peer->Accept(incoming->Id(), target, true);
    ASSERT_TRUE(link.consoleEvents.WaitUntil([&] { return Final(second); }));
    EXPECT_EQ(second->SavedAs(), QStringLiteral("report.txt"));
    EXPECT_EQ(ReadFile(target), content);
    EXPECT_TRUE(replacedCalled);
}

TEST_F(TwoEngines, CancelInEitherDirection)
{
    const QString source = QDir(link.consoleDir.path()).filePath(QStringLiteral("big.bin"));
    WriteFile(source, 4 << 20);
    // Both rounds use the same target name without the replace flag. That works because a
    // cancelled transfer leaves nothing at the target.
    for (const bool senderCancels : {true, false}) {
        // A full channel holds the stream after its first frames.
        link.toPeer->buffered = 2 << 20;
        const QUuid id = QUuid::createUuid();
        const auto outgoing = Offer(*link.console, source, id);
        const auto incoming = link.peerEvents.WaitForOffer();
        link.peer->Accept(id, QDir(link.peerDir.path()).filePath(QStringLiteral("big.bin")), false);
        // Both sides have to be in the Transferring state before the cancel; otherwise the test
        // would cover the withdrawal of an offer instead of the stop of a running stream.
        ASSERT_TRUE(link.consoleEvents.WaitUntil([&] { return outgoing->State() == State::Transferring; }));
        ASSERT_TRUE(link.peerEvents.WaitUntil([&] { return incoming->State() == State::Transferring; }));
        FileTransferEngine& canceller = senderCancels ? *link.console : *link.peer;
        const auto mine = senderCancels ? outgoing : incoming;
        const auto theirs = senderCancels ? incoming : outgoing;
        Watcher& theirEvents = senderCancels ? link.peerEvents : link.consoleEvents;
        // The cancelling side changes state within the call, so its checks need no wait. The other
        // side hears of it over the link and gets a different code, which tells the user who
        // stopped the transfer.
        EXPECT_TRUE(canceller.Cancel(id));
        EXPECT_EQ(mine->State(), State::Canceled);
        EXPECT_EQ(Code(mine), QStringLiteral("file_canceled"));
        ASSERT_TRUE(theirEvents.WaitUntil([&] { return Final(theirs); }));
        EXPECT_EQ(theirs->State(), State::Canceled);
        EXPECT_EQ(Code(theirs), QStringLiteral("file_canceled_by_peer"));
        // Cancelling a transfer that has already ended reports false.
        EXPECT_FALSE(canceller.Cancel(id));
        link.toPeer->buffered = 0;
    }
    // Neither a partial file nor a finished one may remain on the receiving side after the two
    // cancelled rounds.
    EXPECT_EQ(QDir(link.peerDir.path()).entryList(QDir::Files).size(), 0);
}

TEST_F(TwoEngines, RefusalsReachTheSender)
{
    const QString source = QDir(link.consoleDir.path()).filePath(QStringLiteral("a.bin"));
    WriteFile(source, 1000);
    // Each case pairs an answer from the receiver with the code expected on both sides. The first
    // is an explicit refusal; the others are accepts that the engine itself has to turn into
    // refusals because the target cannot be used.
    const struct {
        std::function<void(const QUuid&)> answer;
        const char* code;
    } cases[] = {
        {[&](const QUuid& id) {
             link.peer->Reject(
                 id, CodedText(QStringLiteral("file_refused_by_technician"), QStringLiteral("Non.")));
         },
         "file_refused_by_technician"},
        {[&](const QUuid& id) {
             // The folder "missing" does not exist, and the engine is expected to refuse rather
             // than create it.
             link.peer->Accept(id, QDir(link.peerDir.path()).filePath(QStringLiteral("missing/a.bin")),
                               false);
         },
         "file_destination_missing"},
        {[&](const QUuid& id) {
             // A name of 300 characters is longer than the 255 that common file systems allow, so
             // creating the file fails although its folder exists.
             link.peer->Accept(id, QDir(link.peerDir.path()).filePath(QString(300, u'n')), false);
         },
         "file_write_failed"},
        {[&](const QUuid& id) {
             // QDir::filePath returns an absolute argument unchanged, so the target here is the
             // root folder itself, which cannot be opened as a file.
             link.peer->Accept(id, QDir(link.peerDir.path()).filePath(QStringLiteral("/")), false);
         },
         "file_write_failed"},
    };
    for (const auto& c : cases) {
        const auto outgoing = Offer(*link.console, source, QUuid::createUuid());
        const auto incoming = link.peerEvents.WaitForOffer();
        c.answer(incoming->Id());
        // An accept that cannot be carried out ends as Rejected, not Failed, because no data has
        // been asked for yet. The receiver's state is set within the call, while the sender has to
        // wait for the message.
        EXPECT_EQ(incoming->State(), State::Rejected);
        EXPECT_EQ(Code(incoming), QString::fromLatin1(c.code));
        ASSERT_TRUE(link.consoleEvents.WaitUntil([&] { return Final(outgoing); }));
        EXPECT_EQ(outgoing->State(), State::Rejected);
        EXPECT_EQ(Code(outgoing), QString::fromLatin1(c.code));
    }
}

TEST_F(TwoEngines, ACloseFailsActiveTransfersOnce)
{
    const QString source = QDir(link.consoleDir.path()).filePath(QStringLiteral("a.bin"));
    WriteFile(source, 1000);
    const auto outgoing = Offer(*link.console, source, QUuid::createUuid());
    const auto incoming = link.peerEvents.WaitForOffer();
    // Only the console's engine is closed. Its transfers fail at once, within the call.
    link.console->Close(CodedText(QStringLiteral("file_link_lost"), QStringLiteral("perdue")));
    EXPECT_EQ(outgoing->State(), State::Failed);
    EXPECT_EQ(Code(outgoing), QStringLiteral("file_link_lost"));
    // The count is taken after the first close, so the second one is shown to raise no further
    // event and to leave the first reason in place.
    const int changes = link.consoleEvents.ChangedCount(outgoing->Id());
    link.console->Close(CodedText(QStringLiteral("other"), QStringLiteral("autre")));
    EXPECT_EQ(Code(outgoing), QStringLiteral("file_link_lost"));
    EXPECT_EQ(link.consoleEvents.ChangedCount(outgoing->Id()), changes);

    const QUuid late = QUuid::createUuid();
    // On a closed engine Send does not throw: it returns a transfer that has already failed and
    // raises one change event for it, so callers can handle a lost link the way they handle other
    // failed transfers.
    const auto failed = Offer(*link.console, source, late);
    EXPECT_EQ(failed->State(), State::Failed);
    EXPECT_EQ(Code(failed), QStringLiteral("file_link_not_established"));
    EXPECT_EQ(link.consoleEvents.ChangedCount(late), 1);
    // The peer's engine was not closed, and its side of the offer stays open. Each engine depends
    // on its own Close to end what it holds.
    EXPECT_EQ(incoming->State(), State::Offered);
}

TEST(SendArguments, InvalidCallsThrowAndSendNothing)
{
    Single one;
    const QString source = QDir(one.dir.path()).filePath(QStringLiteral("a.bin"));
    WriteFile(source, 10);
    const QUuid id = QUuid::createUuid();
    // The rejected calls share one id with the valid call that follows. They must not register it,
    // or that call would fail as a duplicate.
    EXPECT_THROW(one.engine->Send(QString(), std::nullopt, std::nullopt, id, false), std::invalid_argument);
    EXPECT_THROW(one.engine->Send(source + QStringLiteral(".none"), std::nullopt, std::nullopt, id, false),
                 FileNotFoundError);
    // A folder is treated like a missing file.
    EXPECT_THROW(one.engine->Send(one.dir.path(), std::nullopt, std::nullopt, id, false), FileNotFoundError);
    one.engine->Send(source, std::nullopt, std::nullopt, id, false);
    EXPECT_EQ(one.out->Controls().size(), 1u);
    // An id already in use is refused with an exception, and the count of control frames shows
    // that no second offer went out.
    EXPECT_THROW(one.engine->Send(source, std::nullopt, std::nullopt, id, false),
                 Tarnivex::Core::InvalidOperationError);
    EXPECT_EQ(one.out->Controls().size(), 1u);
    const QJsonObject offer = one.out->Controls().at(0).json;
    EXPECT_EQ(offer.value("caps").toInt(), 6);
    // A destination that was not given is left out of the offer altogether, not sent as an empty
    // value.
    EXPECT_FALSE(offer.contains("dest"));
}

// A source that claims a length without holding the bytes.
class SizedDevice final : public QIODevice {
public:
    explicit SizedDevice(qint64 size) : size_(size) { open(QIODevice::ReadOnly); }
    qint64 size() const override { return size_; }
    bool isSequential() const override { return false; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 size_;
};

TEST(SendArguments, TheSizeLimitFollowsThePeersCapabilities)
{
    Single one;
    // The open function captures this variable by reference, so changing it later changes the size
    // of the next source. 4,294,967,296 is exactly 4 GiB, the largest size accepted before the
    // peer has announced its capabilities.
    qint64 size = 4'294'967'296LL;
    one.engine->SetOpenRead([&](const QString&) { return std::make_unique<SizedDevice>(size); });
    EXPECT_EQ(one.engine->Send(QStringLiteral("/x"), std::nullopt, std::nullopt, QUuid::createUuid(), false)
                  ->State(),
              State::Offered);
    size += 1;
    try {
        one.engine->Send(QStringLiteral("/x"), std::nullopt, std::nullopt, QUuid::createUuid(), false);
        // Send must not return here; without this line a missing exception would let the test
        // pass.
        ADD_FAILURE() << "no error";
    } catch (const Tarnivex::Core::InvalidOperationError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("File too large ("))) << e.what();
    }
    // The "hello" raises the limit for later sends on the same engine.
    one.Feed(ControlFrame(
        QStringLiteral(R"({"v":1,"t":"hello","id":"%1","caps":4})").arg(Id(QUuid::createUuid()))));
    EXPECT_EQ(one.engine->PeerCapabilities(), 4);
    // This is 256 GiB, 64 times the earlier limit, and it is accepted only because the peer
    // announced the value 4.
    size = 274'877'906'944LL;
    EXPECT_EQ(one.engine->Send(QStringLiteral("/x"), std::nullopt, std::nullopt, QUuid::createUuid(), false)
                  ->State(),
              State::Offered);
}

// The receiving side against a peer written by hand.
class Receiving : public testing::Test {
protected:
    Single one;
    QUuid id = QUuid::createUuid();

    // Plays the peer's offer and then the local user's accept, leaving the engine ready for data
    // frames. The name goes into the JSON unescaped and before the later arg calls, so it must not
    // contain quotes, backslashes or a percent sign followed by a digit. A null result means no
    // offer was raised, and nothing was accepted.
    std::shared_ptr<FileTransfer> OfferAndAccept(qint64 size, const QString& name = QStringLiteral("in.bin"),
                                                 int caps = 6)
    {
        one.Feed(
            ControlFrame(QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"%2","size":%3,"caps":%4})")
                             .arg(Id(id), name)
                             .arg(size)
                             .arg(caps)));
        const auto t = one.events.WaitForOffer();
        if (t) {
            one.engine->Accept(id, QDir(one.dir.path()).filePath(t->Name()), false);
        }
        return t;
    }
    // An error frame that does not arrive gives an empty string after ten seconds, so the caller's
    // comparison fails instead of the test hanging.
    QString ErrorSent()
    {
        const auto error = one.out->WaitForControl(QStringLiteral("error"), id, std::chrono::seconds(10));
        return error ? error->json.value("reasonCode").toString() : QString();
    }
};

TEST_F(Receiving, DataBeyondTheAnnouncedSizeFails)
{
    const auto t = OfferAndAccept(10);
    one.Feed(DataFrame(id, QByteArray(6, 'a')));
    // The first frame brings 6 of 10 bytes; this one would make 11. The transfer fails on the
    // frame that passes the announced size, without waiting for "end", and its part file is
    // removed.
    one.Feed(DataFrame(id, QByteArray(5, 'b')));
    EXPECT_EQ(t->State(), State::Failed);
    EXPECT_EQ(Code(t), QStringLiteral("file_too_large"));
    EXPECT_EQ(ErrorSent(), QStringLiteral("file_too_large"));
    EXPECT_EQ(QDir(one.dir.path()).entryList(QDir::Files).size(), 0);
}

TEST_F(Receiving, AShortOrAlteredFileFails)
{
    auto t = OfferAndAccept(4);
    one.Feed(DataFrame(id, "abc"));
    // The hash is right for the three bytes sent, so only the length check, 3 against 4, can catch
    // this one. The second half reverses it: the length is right and the hash is not.
    one.Feed(ControlFrame(
        QStringLiteral(R"({"v":1,"t":"end","id":"%1","hash":"%2"})").arg(Id(id), Sha256Hex("abc"))));
    EXPECT_EQ(Code(t), QStringLiteral("file_incomplete"));
    EXPECT_EQ(ErrorSent(), QStringLiteral("file_incomplete"));

    // ErrorSent and OfferAndAccept both read the id member, so a second transfer in the same test
    // needs a new value here first.
    id = QUuid::createUuid();
    t = OfferAndAccept(4);
    one.Feed(DataFrame(id, "abcd"));
    one.Feed(ControlFrame(
        QStringLiteral(R"({"v":1,"t":"end","id":"%1","hash":"%2"})").arg(Id(id), QString(64, u'0'))));
    EXPECT_EQ(Code(t), QStringLiteral("file_altered"));
    EXPECT_EQ(ErrorSent(), QStringLiteral("file_altered"));
    EXPECT_EQ(QDir(one.dir.path()).entryList(QDir::Files).size(), 0);
}

TEST_F(Receiving, StrayFramesChangeNothingAlreadyReceived)
{
    const auto t = OfferAndAccept(8);
    one.Feed(DataFrame(id, "abcd"));
    one.Feed(DataFrame(QUuid::createUuid(), "zzzz"));                    // unknown id
    // The payload is one byte over the limit of a frame. It is dropped whole, not cut to fit.
    one.Feed(DataFrame(id, QByteArray(16'385, 'x')));                    // over-long frame
    one.Feed(QByteArray("\x02\x01\x02"));                                // truncated data frame
    one.Feed(ControlFrame(QStringLiteral(R"({"v":1,"t":"end","id":)"))); // truncated control
    one.Feed(ControlFrame(QStringLiteral(R"({"v":1,"t":"done","id":"%1"})").arg(Id(id)))); // wrong direction
    one.Feed(ControlFrame(QStringLiteral(R"({"v":1,"t":"accept","id":"%1","offset":3})").arg(Id(id))));
    one.Feed(QByteArray());
    // Still 4 of 8 bytes: had one of the stray frames been counted, the total would differ, and
    // the hash over "abcdefgh" would fail below.
    EXPECT_EQ(t->State(), State::Transferring);
    EXPECT_EQ(t->Transferred(), 4);
    one.Feed(DataFrame(id, "efgh"));
    // The hash is sent in upper case, so the comparison must not depend on the case of the hex
    // digits.
    one.Feed(ControlFrame(QStringLiteral(R"({"v":1,"t":"end","id":"%1","hash":"%2"})")
                              .arg(Id(id), Sha256Hex("abcdefgh").toUpper())));
    ASSERT_EQ(t->State(), State::Completed);
    EXPECT_EQ(ReadFile(*t->Path()), QByteArray("abcdefgh"));
    EXPECT_TRUE(one.out->WaitForControl(QStringLiteral("done"), id));
}

TEST_F(Receiving, DataForAnOfferNotYetAcceptedIsIgnored)
{
    one.Feed(
        ControlFrame(QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"a","size":3})").arg(Id(id))));
    const auto t = one.events.WaitForOffer();
    // The data would complete the announced 3 bytes, but without an accept there is no target to
    // write to, so it is dropped and not kept for later.
    one.Feed(DataFrame(id, "abc"));
    EXPECT_EQ(t->State(), State::Offered);
    EXPECT_EQ(t->Transferred(), 0);
}

TEST_F(Receiving, PeerAnswersEndTheTransferWithTheirReasonOrTheDefault)
{
    auto t = OfferAndAccept(10);
    // The frame has no reason, so the engine supplies its own code. The second half sends a reason
    // and expects its code and text to be kept as they came.
    one.Feed(ControlFrame(QStringLiteral(R"({"v":1,"t":"error","id":"%1"})").arg(Id(id))));
    EXPECT_EQ(Code(t), QStringLiteral("file_failed_at_peer"));
    id = QUuid::createUuid();
    t = OfferAndAccept(10);
    one.Feed(ControlFrame(
        QStringLiteral(
            R"({"v":1,"t":"cancel","id":"%1","reason":"Stop.","reasonCode":"consent_withdrawn_file_stopped"})")
            .arg(Id(id))));
    EXPECT_EQ(t->State(), State::Canceled);
    EXPECT_EQ(Code(t), QStringLiteral("consent_withdrawn_file_stopped"));
    EXPECT_EQ(t->Error()->Text(), QStringLiteral("Stop."));
}

TEST_F(Receiving, TooManyWaitingOffersAreRefused)
{
    for (int i = 0; i < 21; ++i) {
        // OnMessage only queues the frame, so the flood goes in without a wait per frame; Sync
        // then lets the engine work through it before the results are counted.
        one.engine->OnMessage(
            ControlFrame(QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"a","size":1})")
                             .arg(Id(QUuid::createUuid()))));
    }
    one.Sync();
    int rejected = 0;
    for (const auto& t : one.engine->Transfers()) {
        // The conditional operator binds more loosely than the && before it, so this adds 1 only
        // when both the state and the code match.
        rejected +=
            t->State() == State::Rejected && Code(t) == QStringLiteral("file_too_many_pending") ? 1 : 0;
    }
    EXPECT_EQ(rejected, 1);
    // Twenty offers may wait at once. The twenty-first is recorded as rejected and answered, but
    // the offer event is not raised for it.
    EXPECT_EQ(one.events.OfferedCount(), 20);
    EXPECT_TRUE(one.out->WaitForControl(QStringLiteral("reject")));
}

// Handlers run outside the engine's lock: one that waits for another thread's call into the engine (here
// a close) goes on instead of holding the engine for ever.
TEST_F(Receiving, AHandlerThatWaitsForAnotherThreadsCallIntoTheEngineGoesOn)
{
    one.Feed(
        ControlFrame(QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"a","size":1})").arg(Id(id))));
    ASSERT_TRUE(one.events.WaitForOffer());
    std::atomic<bool> entered = false;
    std::atomic<bool> closed = false;
    auto subscription = one.engine->Changed.Subscribe(
        [&](FileTransferEngine& engine, const std::shared_ptr<FileTransfer>& t) {
            // The state is tested first, so other changes do not use up the single entry. The
            // exchange then keeps the handler from running its body again if the close raises
            // further changes.
            if (t->State() != State::Rejected || entered.exchange(true)) {
                return;
            }
            // The join makes the handler depend on another thread getting into the engine. If the
            // engine held its lock while calling handlers, Close would wait for the handler and
            // the handler for Close, and this line would not return.
            std::thread([&] {
                engine.Close(CodedText(QStringLiteral("file_link_lost"), QStringLiteral("perdue")));
            }).join();
            closed = true;
        });
    one.engine->Reject(id, CodedText(QStringLiteral("file_rejected"), QStringLiteral("Non.")));
    // The handler runs within Reject, so the flag can be read right after the call.
    EXPECT_TRUE(closed.load());
}

// The offer behind the one being shown when the link closes: it gets no live transfer on the closed
// engine, and nothing of it stays on the disk.
TEST_F(Receiving, AnOfferStillQueuedAtCloseIsRefusedWithTheCloseReason)
{
    const QUuid late = QUuid::createUuid();
    // Shared with the handler, which the engine's thread may still call after this body.
    const auto release = std::make_shared<std::latch>(1);
    const auto holding = std::make_shared<std::atomic<bool>>(false);
    auto offeredSubscription = one.engine->Offered.Subscribe(
        [first = id, release, holding](FileTransferEngine&, const std::shared_ptr<FileTransfer>& t) {
            // Only the first offer blocks the engine's thread, and only once. That keeps the
            // second one in the queue until the latch is released.
            if (t->Id() == first && !holding->exchange(true)) {
                release->wait();
            }
        });
    for (const QUuid& offer : {id, late}) {
        one.engine->OnMessage(
            ControlFrame(QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"in.bin","size":10,"caps":6})")
                             .arg(Id(offer))));
    }
    // Closing before the handler is known to be blocking could let the second offer be handled
    // first, and the test would no longer cover a queued offer.
    ASSERT_TRUE(one.events.WaitUntil([&] { return holding->load(); }));
    one.engine->Close(CodedText(QStringLiteral("file_link_lost"), QStringLiteral("perdue")));
    release->count_down();
    const auto refusal = one.out->WaitForControl(QStringLiteral("reject"), late);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->json.value("reasonCode").toString(), QStringLiteral("file_link_lost"));
    for (const QUuid& offer : {id, late}) {
        // Accepting either offer after the close must have no effect: no transfer comes back to
        // life and no file is created.
        one.engine->Accept(offer, QDir(one.dir.path()).filePath(QStringLiteral("in.bin")), false);
    }
    for (const auto& t : one.engine->Transfers()) {
        EXPECT_FALSE(t->IsActive()) << Id(t->Id()).toStdString();
    }
    // The engine is shut down before the folder is read, so no work still under way can add a file
    // after the check.
    one.engine->Dispose();
    EXPECT_EQ(QDir(one.dir.path()).entryList(QDir::Files), QStringList());
}

TEST_F(Receiving, AFullTransferTableRefusesWithoutRecording)
{
    const QString source = QDir(one.dir.path()).filePath(QStringLiteral("s.bin"));
    WriteFile(source, 1);
    for (int i = 0; i < 1000; ++i) {
        // The same source serves for every send, as only the ids have to differ. None is answered,
        // so the 1,000 transfers stay in the table.
        one.engine->Send(source, std::nullopt, std::nullopt, QUuid::createUuid(), false);
    }
    one.Feed(
        ControlFrame(QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"a","size":1})").arg(Id(id))));
    const auto reject = one.out->WaitForControl(QStringLiteral("reject"), id);
    ASSERT_TRUE(reject);
    EXPECT_EQ(reject->json.value("reasonCode").toString(), QStringLiteral("file_too_many_transfers"));
    // Unlike an offer over the waiting limit, this one is answered without being added, so a peer
    // cannot make the table grow past 1,000.
    EXPECT_EQ(one.engine->Transfers().size(), 1000);
}

TEST_F(Receiving, NotEnoughSpaceRefusesTheOffer)
{
    // 1 GiB more than the temporary folder holds.
    const qint64 size = FreeSpace(one.dir.path()) + (qint64(1) << 30);
    one.Feed(ControlFrame(QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"a","size":%2,"caps":4})")
                              .arg(Id(id))
                              .arg(size)));
    const auto t = one.events.WaitForOffer();
    // The space is checked on accept, when the target folder is known; until then the offer is
    // presented as usual.
    one.engine->Accept(id, QDir(one.dir.path()).filePath(QStringLiteral("a")), false);
    EXPECT_EQ(t->State(), State::Rejected);
    EXPECT_EQ(Code(t), QStringLiteral("file_disk_full"));
    EXPECT_EQ(QDir(one.dir.path()).entryList(QDir::Files).size(), 0);
}

// A second offer named after the first one's part file, accepted with replace, must not take the place of
// that part: each file keeps its own bytes.
TEST_F(Receiving, AFileNamedLikeALivePartNeverReplacesIt)
{
    const QByteArray first = QByteArray("report-bytes");
    const QByteArray second = QByteArray("intruder");
    const auto report = OfferAndAccept(first.size(), QStringLiteral("report.pdf"));
    ASSERT_TRUE(report);
    // Six of the twelve bytes arrive, so the part file exists and is still being written when the
    // second offer comes.
    one.Feed(DataFrame(id, first.left(6)));
    const QString livePart = QDir(one.dir.path()).filePath(QStringLiteral("report.pdf.part"));
    ASSERT_TRUE(QFileInfo::exists(livePart));

    const QUuid intruderId = QUuid::createUuid();
    one.Feed(
        ControlFrame(QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"report.pdf.part","size":%2})")
                         .arg(Id(intruderId))
                         .arg(second.size())));
    const auto intruder = one.events.WaitForOffer();
    ASSERT_TRUE(intruder);
    // The replace flag permits overwriting whatever is at this path, which is the first transfer's
    // part. The engine has to choose another path despite the flag.
    one.engine->Accept(intruderId, livePart, true);
    one.Feed(DataFrame(intruderId, second));
    one.Feed(ControlFrame(
        QStringLiteral(R"({"v":1,"t":"end","id":"%1","hash":"%2"})").arg(Id(intruderId), Sha256Hex(second))));
    ASSERT_EQ(intruder->State(), State::Completed);
    EXPECT_NE(intruder->Path(), livePart);
    EXPECT_EQ(ReadFile(*intruder->Path()), second);

    // The first transfer carries on after the other has finished. Its hash would fail if the
    // second file's bytes had reached its part.
    one.Feed(DataFrame(id, first.mid(6)));
    one.Feed(ControlFrame(
        QStringLiteral(R"({"v":1,"t":"end","id":"%1","hash":"%2"})").arg(Id(id), Sha256Hex(first))));
    ASSERT_EQ(report->State(), State::Completed) << Code(report).value_or(QString()).toStdString();
    EXPECT_EQ(ReadFile(*report->Path()), first);
    // The second file is read again because the first has since moved from its part to its final
    // name, which must not have touched it.
    EXPECT_EQ(ReadFile(*intruder->Path()), second);
}

class HostileNames : public testing::TestWithParam<QString> {};

// Each name arrives twice: the second copy is saved under a numbered name beside the first.
TEST_P(HostileNames, AReceivedFileStaysInItsFolder)
{
    Single one;
    QStringList paths;
    for (int copy = 0; copy < 2; ++copy) {
        const QUuid id = QUuid::createUuid();
        // Building the offer as a JSON object escapes backslashes and control characters, which
        // the text templates used elsewhere would pass on raw and so break the frame.
        QJsonObject offer{{"v", 1}, {"t", "offer"}, {"id", Id(id)}, {"name", GetParam()}, {"size", 3}};
        one.Feed(ControlFrame(QString::fromUtf8(QJsonDocument(offer).toJson(QJsonDocument::Compact))));
        const auto t = one.events.WaitForOffer();
        ASSERT_TRUE(t);
        // The target is built from the transfer's name rather than the offered one, so the test
        // depends on the engine having made that name fit for use in a path.
        one.engine->Accept(id, QDir(one.dir.path()).filePath(t->Name()), false);
        one.Feed(DataFrame(id, "abc"));
        one.Feed(ControlFrame(
            QStringLiteral(R"({"v":1,"t":"end","id":"%1","hash":"%2"})").arg(Id(id), Sha256Hex("abc"))));
        ASSERT_EQ(t->State(), State::Completed) << t->Error()->Text().toStdString();
        const QFileInfo saved(*t->Path());
        EXPECT_EQ(saved.absolutePath(), QFileInfo(one.dir.path()).absoluteFilePath());
        EXPECT_TRUE(saved.isFile());
        EXPECT_FALSE(saved.fileName().startsWith(u'.'));
        // The name may have 200 characters, and the numbered copy adds the four of " (2)".
        EXPECT_LE(saved.fileName().size(), 200 + 4);
        paths.append(saved.absoluteFilePath());
    }
    EXPECT_NE(paths[0], paths[1]);
}

// The names cover climbing out of the folder, separators of both kinds, control characters, a mark
// that reverses the displayed text, a reserved Windows device name and a hidden file. The last
// ones test length: 201 characters is one over the limit, while 125 accented letters with ".bin"
// take 254 bytes in UTF-8 and 63 emoji take 252. Those two fit the usual 255 bytes, but leave no
// room for " (2)" or ".part".
INSTANTIATE_TEST_SUITE_P(Cases, HostileNames,
                         testing::Values(QStringLiteral("../../etc/passwd"), QStringLiteral(".."),
                                         QStringLiteral("a/../../b"), QStringLiteral("C:\\x\\..\\y"),
                                         QStringLiteral("bell\u0007and\nnewline"),
                                         QStringLiteral("rtl\u202Egpj.exe"), QStringLiteral("NUL"),
                                         QStringLiteral(".hidden"), QString(201, u'w'), QStringLiteral("/"),
                                         QString(125, u'\u00E9') + QStringLiteral(".bin"),
                                         QString::fromUcs4(U"\U0001F600").repeated(63)));

TEST(Links, ASymbolicLinkInTheTargetFolderIsNeverFollowed)
{
    Single one;
    Kestova::Testing::TestFolder outside;
    const QString victim = QDir(outside.path()).filePath(QStringLiteral("victim"));
    WriteFile(victim, 5);
    const QByteArray before = ReadFile(victim);
    const QString target = QDir(one.dir.path()).filePath(QStringLiteral("x.txt"));
    // One link sits at the part file's name and one at the target. Writing through either would
    // put the new bytes into the file outside the folder.
    ASSERT_TRUE(QFile::link(victim, target + QStringLiteral(".part")));
    ASSERT_TRUE(QFile::link(victim, target));
    const QUuid id = QUuid::createUuid();
    one.Feed(
        ControlFrame(QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"x.txt","size":3})").arg(Id(id))));
    const auto t = one.events.WaitForOffer();
    // With the replace flag the link at the target has to be replaced as an entry of the folder,
    // leaving the file it points to alone.
    one.engine->Accept(id, target, true);
    one.Feed(DataFrame(id, "new"));
    one.Feed(ControlFrame(
        QStringLiteral(R"({"v":1,"t":"end","id":"%1","hash":"%2"})").arg(Id(id), Sha256Hex("new"))));
    ASSERT_EQ(t->State(), State::Completed);
    EXPECT_EQ(ReadFile(victim), before);
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_EQ(ReadFile(target), QByteArray("new"));
}

// The sending side against a peer written by hand.
class Sending : public testing::Test {
protected:
    Single one;
    QUuid id = QUuid::createUuid();

    // Sends a file and at once plays the peer's accept, which starts the stream. The id must be
    // new for each call, as Send refuses one already used.
    std::shared_ptr<FileTransfer> SendAccepted(const QString& path, qint64 offset = 0)
    {
        const auto t = one.engine->Send(path, std::nullopt, std::nullopt, id, false);
        one.Feed(ControlFrame(
            QStringLiteral(R"({"v":1,"t":"accept","id":"%1","offset":%2})").arg(Id(id)).arg(offset)));
        return t;
    }
};

TEST_F(Sending, AnOffsetBeyondTheSizeFails)
{
    const QString source = QDir(one.dir.path()).filePath(QStringLiteral("a"));
    WriteFile(source, 10);
    // An offset of 11 in a 10 byte file has no data to start from, so the engine fails the
    // transfer and tells the peer.
    const auto t = SendAccepted(source, 11);
    EXPECT_EQ(Code(t), QStringLiteral("file_incomplete"));
    EXPECT_TRUE(one.out->WaitForControl(QStringLiteral("error"), id));
}

TEST_F(Sending, AFileThatChangesWhileSentFails)
{
    for (const int actual : {50, 150}) {
        id = QUuid::createUuid();
        int opened = 0;
        one.engine->SetOpenRead([&](const QString&) -> std::unique_ptr<QIODevice> {
            auto buffer = std::make_unique<QBuffer>();
            // The file is opened first for the offer, where it has 100 bytes, and again for the
            // stream, where it has 50 or 150. Both a shorter and a longer file must be noticed,
            // since the peer was promised exactly 100.
            buffer->setData(QByteArray(++opened == 1 ? 100 : actual, 'q'));
            buffer->open(QIODevice::ReadOnly);
            return buffer;
        });
        const auto t = SendAccepted(QStringLiteral("/virtual"));
        ASSERT_TRUE(one.events.WaitUntil([&] { return Final(t); }));
        EXPECT_EQ(Code(t), QStringLiteral("file_changed_during_send"));
        const auto error = one.out->WaitForControl(QStringLiteral("error"), id);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->json.value("reasonCode").toString(), QStringLiteral("file_changed_during_send"));
    }
}

TEST_F(Sending, AnUnreadableSourceFails)
{
    one.engine->SetOpenRead(
        [](const QString&) -> std::unique_ptr<QIODevice> { return std::make_unique<SizedDevice>(100); });
    // The offer succeeds because it needs only the size; the failure comes with the first read,
    // after the accept.
    const auto t = SendAccepted(QStringLiteral("/virtual"));
    ASSERT_TRUE(one.events.WaitUntil([&] { return Final(t); }));
    EXPECT_EQ(Code(t), QStringLiteral("file_read_failed"));
    EXPECT_EQ(t->Error()->Args()->size(), 1);
}

TEST_F(Sending, ASourceThatThrowsOtherwiseFailsAsWell)
{
    int opened = 0;
    one.engine->SetOpenRead([&](const QString&) -> std::unique_ptr<QIODevice> {
        if (++opened > 1) {
            // The exception comes from the second open, the one for the stream, and is not a file
            // error. It has to become a failed transfer and not escape from the engine's thread.
            throw std::logic_error("source gone");
        }
        return std::make_unique<SizedDevice>(100);
    });
    const auto t = SendAccepted(QStringLiteral("/virtual"));
    ASSERT_TRUE(one.events.WaitUntil([&] { return Final(t); }));
    EXPECT_EQ(Code(t), QStringLiteral("file_read_failed"));
    EXPECT_TRUE(one.out->WaitForControl(QStringLiteral("error"), id));
}

// A peer that answers "done" before it was sent the file does not end the transfer: only after "end".
TEST_F(Sending, DoneCountsOnlyAfterEnd)
{
    const QString source = QDir(one.dir.path()).filePath(QStringLiteral("a"));
    WriteFile(source, 100'000);
    const QByteArray done =
        ControlFrame(QStringLiteral(R"({"v":1,"t":"done","id":"%1","saved":"a"})").arg(Id(id)));
    // The channel looks full: the stream waits before its first frame.
    one.out->buffered = 2 * FileTransferEngine::MaxBufferedBytes;
    const auto t = SendAccepted(source);
    one.Feed(done);
    EXPECT_EQ(t->State(), State::Transferring);
    // With no frame sent, the early "done" cannot have been an answer to the content, so the
    // transfer has to stay active.
    EXPECT_EQ(one.out->DataFrames(), 0);
    one.out->buffered = 0;
    ASSERT_TRUE(one.out->WaitForControl(QStringLiteral("end"), id));
    one.Feed(done);
    EXPECT_EQ(t->State(), State::Completed);
    // 100,000 bytes make six full frames of 16,384 and a last one of 1,696.
    EXPECT_EQ(one.out->DataFrames(), 7);
    EXPECT_EQ(t->SavedAs(), QStringLiteral("a"));
}

TEST_F(Sending, ALostLinkFailsTheTransferWithoutTellingThePeer)
{
    const QString source = QDir(one.dir.path()).filePath(QStringLiteral("a"));
    WriteFile(source, 100'000);
    std::atomic<int> frames{0};
    // The counter rises only for data frames, as the first test stops the others. Two frames go
    // out, and the third of the seven is refused, so the link breaks in the middle of the stream.
    one.out->refuse = [&](const QByteArray& m) { return m[0] == 0x02 && ++frames > 2; };
    const auto t = SendAccepted(source);
    ASSERT_TRUE(one.events.WaitUntil([&] { return Final(t); }));
    EXPECT_EQ(Code(t), QStringLiteral("file_link_lost"));
    // No time is needed for this wait: the transfer is already final, and an error frame to a peer
    // that cannot be reached would be pointless.
    EXPECT_FALSE(one.out->WaitForControl(QStringLiteral("error"), id, std::chrono::seconds(0)));
}

TEST_F(Sending, AnEndThatCannotBeSentFailsTheTransfer)
{
    const QString source = QDir(one.dir.path()).filePath(QStringLiteral("a"));
    WriteFile(source, 100);
    // The match relies on the engine writing its JSON without spaces. The data gets through, and
    // only the closing frame is refused.
    one.out->refuse = [](const QByteArray& m) { return m.contains("\"t\":\"end\""); };
    const auto t = SendAccepted(source);
    ASSERT_TRUE(one.events.WaitUntil([&] { return Final(t); }));
    EXPECT_EQ(t->State(), State::Failed);
    EXPECT_EQ(Code(t), QStringLiteral("file_link_lost"));
}

TEST_F(Sending, ARefusalWithoutReasonGetsTheDefault)
{
    const QString source = QDir(one.dir.path()).filePath(QStringLiteral("a"));
    WriteFile(source, 100);
    const auto t = one.engine->Send(source, std::nullopt, std::nullopt, id, false);
    one.Feed(ControlFrame(QStringLiteral(R"({"v":1,"t":"reject","id":"%1"})").arg(Id(id))));
    EXPECT_EQ(t->State(), State::Rejected);
    EXPECT_EQ(Code(t), QStringLiteral("file_rejected_by_peer"));
}

TEST_F(Sending, AFailedOfferSendGivesAFailedTransfer)
{
    const QString source = QDir(one.dir.path()).filePath(QStringLiteral("a"));
    WriteFile(source, 100);
    // The channel is down before the offer, so Send returns a transfer that has already failed,
    // with the same code as on a closed engine.
    one.out->open = false;
    const auto t = one.engine->Send(source, std::nullopt, std::nullopt, id, false);
    EXPECT_EQ(t->State(), State::Failed);
    EXPECT_EQ(Code(t), QStringLiteral("file_link_not_established"));
}

// The processing thread is held while the peer floods the channel: the queue passes 128 MiB.
TEST(Overflow, FloodedIntakeFailsTransfersInsteadOfBlocking)
{
    Single one;
    const QUuid outgoingId = QUuid::createUuid();
    const QString source = QDir(one.dir.path()).filePath(QStringLiteral("out.bin"));
    WriteFile(source, 10);
    // Accepting checks the free space, so on a nearly full disk the test would fail for a reason
    // that has nothing to do with the queue.
    if (FreeSpace(one.dir.path()) < 600LL << 20) {
        GTEST_SKIP() << "not enough space to accept";
    }
    const QUuid smallId = QUuid::createUuid();
    one.Feed(ControlFrame(QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"in","size":%2})")
                              .arg(Id(smallId))
                              .arg(1 << 20)));
    const auto small = one.events.WaitForOffer();
    one.engine->Accept(smallId, QDir(one.dir.path()).filePath(QStringLiteral("in")), false);
    const auto outgoing = one.engine->Send(source, std::nullopt, std::nullopt, outgoingId, false);
    one.Feed(ControlFrame(QStringLiteral(R"({"v":1,"t":"accept","id":"%1"})").arg(Id(outgoingId))));
    // Both outgoing files have sent everything and wait only for "done". If that answer is lost,
    // nothing else would end them, which is why the overflow has to.
    ASSERT_TRUE(one.out->WaitForControl(QStringLiteral("end"), outgoingId));
    const QUuid unfinishedId = QUuid::createUuid();
    const auto unfinished = one.engine->Send(source, std::nullopt, std::nullopt, unfinishedId, false);
    one.Feed(ControlFrame(QStringLiteral(R"({"v":1,"t":"accept","id":"%1"})").arg(Id(unfinishedId))));
    ASSERT_TRUE(one.out->WaitForControl(QStringLiteral("end"), unfinishedId));

    // Shared with the handler, which the engine's thread may still call after this body.
    const auto release = std::make_shared<std::latch>(1);
    const auto holding = std::make_shared<std::atomic<bool>>(false);
    auto changedSubscription = one.engine->Changed.Subscribe(
        [smallId, release, holding](FileTransferEngine&, const std::shared_ptr<FileTransfer>& t) {
            // The first change of the small transfer blocks the engine's thread. From then on
            // frames are queued but not taken out, until the latch is released.
            if (t->Id() == smallId && !holding->exchange(true)) {
                release->wait();
            }
        });
    one.engine->OnMessage(DataFrame(smallId, QByteArray(16'384, 'a')));
    ASSERT_TRUE(one.events.WaitUntil([&] { return holding->load(); }));
    const QByteArray chunk = DataFrame(smallId, QByteArray(16'384, 'b'));
    // Fill the queue to exactly 128 MiB, then one frame more.
    const qint64 full = FileTransferEngine::MaxQueuedBytes / chunk.size();
    for (qint64 i = 0; i < full; ++i) {
        one.engine->OnMessage(chunk);
    }
    one.engine->OnMessage(
        DataFrame(smallId, QByteArray(FileTransferEngine::MaxQueuedBytes - full * chunk.size() - 17, 'c')));
    // This call has to return although the queue is full and its reader is blocked. If it waited
    // for room, the latch below would never be released.
    one.engine->OnMessage(chunk);
    // The answer to the outgoing file is lost in the flood.
    one.engine->OnMessage(ControlFrame(
        QStringLiteral(R"({"v":1,"t":"done","id":"%1","saved":"out.bin"})").arg(Id(outgoingId))));
    // A dropped frame is not parsed on the transport's thread: only its id is read, so one that is long and
    // never finished still names its transfer.
    one.engine->OnMessage(
        ControlFrame(QStringLiteral(R"({"v":1,"t":"done","id":"%1","pad":[)").arg(Id(unfinishedId))) +
        QByteArray(1 << 20, '['));
    release->count_down();
    ASSERT_TRUE(one.events.WaitUntil([&] { return Final(small) && Final(outgoing) && Final(unfinished); },
                                     std::chrono::seconds(120)));
    // The queued data goes far beyond the announced 1 MiB, so the overflow has to be settled
    // before that data is counted; otherwise the code would be the one for a file that is too
    // large.
    EXPECT_EQ(Code(small), QStringLiteral("file_receive_overflow"));
    EXPECT_EQ(Code(outgoing), QStringLiteral("file_receive_overflow"));
    EXPECT_EQ(Code(unfinished), QStringLiteral("file_receive_overflow"));
    EXPECT_TRUE(one.out->WaitForControl(QStringLiteral("error"), smallId));
}

} // namespace
