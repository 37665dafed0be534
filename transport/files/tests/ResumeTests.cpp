/*
 * Checks how a partly received file outlives a lost link and is continued by a later transfer.
 * PartialReceipts holds receipts by transfer id, each pointing to a part file on disk, and the
 * Receipts tests move a manual clock to see them expire, be evicted or be disposed of. The Resume
 * tests close a running transfer; the first of them shares one store between two links, so the
 * second link finds what the first left. ResumeCandidates prepares part and receipt itself, then
 * plays the peer in a fixed order: offer, Accept, remaining data, end with hash.
 */
#include "EngineFixture.h"

#include "ManualTimeSource.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace Tarnivex::Transport::Files;
using Tarnivex::Localization::CodedText;
using namespace Kestova::Testing::Files;
using Kestova::Testing::ManualTimeSource;
using namespace std::chrono_literals;

class Receipts : public testing::Test {
protected:
    ManualTimeSource clock;
    Kestova::Testing::TestFolder dir;

    // Writes a real 4-byte part for a declared size of 10, so a test can tell from the disk
    // whether dropping the receipt also deleted the file.
    PartialReceipt Receipt(const QUuid& id, const QString& name)
    {
        PartialReceipt r;
        r.Id = id;
        r.PartPath = QDir(dir.path()).filePath(name);
        r.TargetPath = QDir(dir.path()).filePath(QStringLiteral("target"));
        r.Size = 10;
        WriteFile(r.PartPath, 4);
        return r;
    }
};

TEST_F(Receipts, LiveForTheirLifetime)
{
    PartialReceipts store(1h, clock);
    const QUuid id = QUuid::createUuid();
    store.Keep(Receipt(id, QStringLiteral("a.part")));
    clock.Advance(59min);
    const auto taken = store.Take(id);
    ASSERT_TRUE(taken);
    // Target, overwrite flag and size must all agree; the next line changes only the flag and no
    // longer matches.
    EXPECT_TRUE(taken->Matches(QDir(dir.path()).filePath(QStringLiteral("target")), false, 10));
    EXPECT_FALSE(taken->Matches(QDir(dir.path()).filePath(QStringLiteral("target")), true, 10));
    // Take hands the receipt over and removes it, so a part cannot be resumed twice.
    EXPECT_FALSE(store.Take(id));

    const QUuid late = QUuid::createUuid();
    const auto kept = Receipt(late, QStringLiteral("b.part"));
    store.Keep(kept);
    // 3,600 seconds is exactly the lifetime of one hour, and a receipt of that age already counts
    // as expired: Take gives nothing and its part is deleted.
    clock.SetUtc(clock.GetUtcNow().addSecs(3600));
    EXPECT_FALSE(store.Take(late));
    EXPECT_FALSE(QFileInfo::exists(kept.PartPath));
}

TEST_F(Receipts, TheHundredAndFirstEvictsTheEarliest)
{
    PartialReceipts store(1h, clock);
    std::vector<PartialReceipt> kept;
    for (int i = 0; i < 101; ++i) {
        kept.push_back(Receipt(QUuid::createUuid(), QStringLiteral("%1.part").arg(i)));
        store.Keep(kept.back());
        // Gives every receipt a distinct age, so the first is clearly the earliest. The whole loop
        // covers 101 seconds, far below the hour, so only the limit of 100 can remove one.
        clock.Advance(1s);
    }
    EXPECT_EQ(store.Count(), 100u);
    EXPECT_FALSE(QFileInfo::exists(kept[0].PartPath));
    EXPECT_TRUE(QFileInfo::exists(kept[1].PartPath));
    EXPECT_FALSE(store.Take(kept[0].Id));
}

TEST_F(Receipts, TheSweepRunsWhileReceiptsRemain)
{
    PartialReceipts shortLived(10min, clock);
    const auto r = Receipt(QUuid::createUuid(), QStringLiteral("s.part"));
    shortLived.Keep(r);
    EXPECT_TRUE(shortLived.SweepTimerRunning());
    clock.Advance(9min);
    EXPECT_EQ(shortLived.Count(), 1u);
    // 9 + 1 minutes reach the lifetime exactly. Nobody calls Take here, so it is the timer that
    // removes the receipt and its file.
    clock.Advance(1min);
    EXPECT_EQ(shortLived.Count(), 0u);
    EXPECT_FALSE(QFileInfo::exists(r.PartPath));
    // An empty store stops its timer, leaving none pending on the shared clock. The count of 1
    // further down therefore belongs to the hourly store alone.
    EXPECT_FALSE(shortLived.SweepTimerRunning());
    EXPECT_EQ(clock.PendingTimers(), 0u);

    PartialReceipts hourly(1h, clock);
    hourly.Keep(Receipt(QUuid::createUuid(), QStringLiteral("h.part")));
    clock.Advance(60s);
    EXPECT_EQ(hourly.Count(), 1u);
    EXPECT_EQ(clock.PendingTimers(), 1u);
}

TEST_F(Receipts, AfterDisposeNothingIsKept)
{
    PartialReceipts store(1h, clock);
    const auto before = Receipt(QUuid::createUuid(), QStringLiteral("x.part"));
    store.Keep(before);
    store.Dispose();
    EXPECT_FALSE(QFileInfo::exists(before.PartPath));
    const auto after = Receipt(QUuid::createUuid(), QStringLiteral("y.part"));
    // A disposed store still takes charge of the part handed to it and deletes it, so a late Keep
    // leaves no orphan on disk.
    store.Keep(after);
    EXPECT_FALSE(QFileInfo::exists(after.PartPath));
    EXPECT_EQ(store.Count(), 0u);
    // A lifetime of zero is rejected at construction.
    EXPECT_THROW(PartialReceipts(0ms, clock), std::out_of_range);
}

TEST(Resume, ABrokenLinkResumesWhereItStopped)
{
    // Declared outside the inner block so that it outlives the first link and carries the receipt
    // to the second.
    auto store = std::make_shared<PartialReceipts>();
    Kestova::Testing::TestFolder sourceDir;
    Kestova::Testing::TestFolder targetDir;
    const QString source = QDir(sourceDir.path()).filePath(QStringLiteral("big.bin"));
    // 3,145,851 bytes: 192 full frames of 16,384 and a last one of 123, which makes the rounding
    // in the frame count below matter.
    const qint64 size = (3 << 20) + 123;
    const QByteArray content = WriteFile(source, size);
    const QString target = QDir(targetDir.path()).filePath(QStringLiteral("big.bin"));
    const QUuid id = QUuid::createUuid();
    const qint64 delivered = 10 * 16'384;
    {
        Link link;
        link.peer->SetPartialReceipts(store);
        std::atomic<int> frames{0};
        // Lets ten data frames through and refuses the eleventh. The first-byte test comes before
        // the increment, so control frames are neither counted nor refused.
        link.toPeer->refuse = [&](const QByteArray& m) { return m[0] == 0x02 && ++frames > 10; };
        const auto outgoing =
            link.console->Send(source, QStringLiteral("downloads"), std::nullopt, id, false);
        const auto incoming = link.peerEvents.WaitForOffer();
        link.peer->Accept(id, target, false);
        ASSERT_TRUE(link.consoleEvents.WaitUntil([&] { return !outgoing->IsActive(); }));
        EXPECT_EQ(outgoing->Error()->Code(), QStringLiteral("file_link_lost"));
        // All ten frames must be taken in before Close. Closing sooner would keep a shorter part,
        // and the expected offset would not hold.
        ASSERT_TRUE(link.peerEvents.WaitUntil([&] { return incoming->Transferred() == delivered; }));
        link.peer->Close(CodedText(QStringLiteral("file_link_lost"), QStringLiteral("perdue")));
        EXPECT_EQ(incoming->State(), FileTransferState::Failed);
        EXPECT_EQ(store->Count(), 1u);
    }
    Link again;
    again.peer->SetPartialReceipts(store);
    // The same id is what lets the peer find the receipt; a new one would start the file from the
    // beginning.
    const auto outgoing = again.console->Send(source, QStringLiteral("downloads"), std::nullopt, id, false);
    const auto incoming = again.peerEvents.WaitForOffer();
    again.peer->Accept(id, target, false);
    ASSERT_TRUE(again.peerEvents.WaitUntil([&] { return !incoming->IsActive(); }));
    ASSERT_EQ(incoming->State(), FileTransferState::Completed);
    ASSERT_TRUE(again.consoleEvents.WaitUntil([&] { return !outgoing->IsActive(); }));
    EXPECT_EQ(outgoing->State(), FileTransferState::Completed);
    const auto accept = again.toConsole->WaitForControl(QStringLiteral("accept"), id);
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->json.value("offset").toInteger(), delivered);
    // Only the rest is sent again: 2,982,011 bytes, rounded up to 183 frames, which is the full
    // 193 less the 10 already delivered.
    EXPECT_EQ(again.toPeer->DataFrames(), (size - delivered + 16'383) / 16'384);
    EXPECT_EQ(ReadFile(target), content);
    EXPECT_EQ(store->Count(), 0u);
    // The finished file is the only one left, so the part did not stay behind beside it.
    EXPECT_EQ(QDir(targetDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("big.bin")});
}

// The closing thread (often the UI thread) never waits for the disk: a kept part is written out at once
// and synced by the engine's own thread, through the destination scope like the other file actions.
TEST(Resume, AKeptPartIsSyncedOffTheClosingThread)
{
    struct Seen {
        std::mutex lock;
        std::atomic<bool> closing{false};
        std::vector<std::thread::id> threads;
    };
    // Shared with the scope callback, which the engine's own thread may still be running when the
    // test returns.
    const auto seen = std::make_shared<Seen>();
    const auto store = std::make_shared<PartialReceipts>();
    Single one;
    one.engine->SetPartialReceipts(store);
    one.engine->SetDestinationScope([seen](const std::function<void()>& action) {
        // File actions from before the close are let through unrecorded; only the threads used
        // afterwards matter.
        if (seen->closing.load()) {
            std::lock_guard guard(seen->lock);
            seen->threads.push_back(std::this_thread::get_id());
        }
        // The scope wraps the real file work, so leaving out this call would mean that nothing is
        // written or synced.
        action();
    });
    const QUuid id = QUuid::createUuid();
    one.Feed(ControlFrame(
        QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"file.txt","size":10,"caps":6})").arg(Id(id))));
    ASSERT_TRUE(one.events.WaitForOffer());
    one.engine->Accept(id, QDir(one.dir.path()).filePath(QStringLiteral("file.txt")), false);
    one.Feed(DataFrame(id, "0123"));

    seen->closing.store(true);
    one.engine->Close(CodedText(QStringLiteral("file_link_lost"), QStringLiteral("perdue")));
    ASSERT_EQ(store->Count(), 1u);
    // Read straight after Close, without waiting: the bytes must already be in the file even if
    // the sync has not run.
    EXPECT_EQ(ReadFile(QDir(one.dir.path()).filePath(QStringLiteral("file.txt.part"))), QByteArray("0123"));
    // The sync comes later on another thread, so the check waits for at least one recorded action;
    // an empty list would make the loop below prove nothing.
    ASSERT_TRUE(Kestova::Testing::WaitUntil([&] {
        std::lock_guard guard(seen->lock);
        return !seen->threads.empty();
    }));
    std::lock_guard guard(seen->lock);
    for (const auto thread : seen->threads) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

// Receipts prepared by the test, offers from a peer written by hand.
class ResumeCandidates : public testing::Test {
protected:
    Single one;
    std::shared_ptr<PartialReceipts> store = std::make_shared<PartialReceipts>();
    QUuid id = QUuid::createUuid();
    QByteArray content = QByteArray("0123456789");
    QString target;
    QString part;

    void SetUp() override
    {
        one.engine->SetPartialReceipts(store);
        target = QDir(one.dir.path()).filePath(QStringLiteral("file.txt"));
        part = QDir(one.dir.path()).filePath(QStringLiteral("file.txt.part"));
    }
    // The receipt states the full size of 10 whatever bytes are written, which lets a test pair it
    // with a part that is too long, or with another target or flag.
    void KeepPart(const QByteArray& bytes, const QString& receiptTarget, bool overwrite = false)
    {
        QFile file(part);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        store->Keep(PartialReceipt{id, part, receiptTarget, overwrite, content.size(), {}, {}});
    }
    // Offers under the id of the kept receipt, with the resume bit 2 included in caps 6. Whether
    // the part is reused shows in the "accept" frame that follows.
    std::shared_ptr<FileTransfer> OfferAndAccept(bool replace = false)
    {
        one.Feed(ControlFrame(
            QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"file.txt","size":10,"caps":6})")
                .arg(Id(id))));
        const auto t = one.events.WaitForOffer();
        one.engine->Accept(id, target, replace);
        return t;
    }
    // The hash covers the whole content and not just the rest, so a resumed transfer completes
    // only if the bytes already on disk are counted in.
    void Finish(const QByteArray& rest)
    {
        if (!rest.isEmpty()) {
            one.Feed(DataFrame(id, rest));
        }
        one.Feed(ControlFrame(
            QStringLiteral(R"({"v":1,"t":"end","id":"%1","hash":"%2"})").arg(Id(id), Sha256Hex(content))));
    }
};

TEST_F(ResumeCandidates, AMatchingPartContinuesAtItsLength)
{
    // Four of ten bytes are kept, so the offset must be 4 and the peer sends content.mid(4), the
    // remaining six.
    KeepPart(content.left(4), target);
    const auto t = OfferAndAccept();
    const auto accept = one.out->WaitForControl(QStringLiteral("accept"), id);
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->json.value("offset").toInt(), 4);
    Finish(content.mid(4));
    ASSERT_EQ(t->State(), FileTransferState::Completed);
    EXPECT_EQ(ReadFile(target), content);
}

TEST_F(ResumeCandidates, AWholePartResumesAtTheSize)
{
    KeepPart(content, target);
    const auto t = OfferAndAccept();
    const auto accept = one.out->WaitForControl(QStringLiteral("accept"), id);
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->json.value("offset").toInt(), 10);
    // No data frame is sent: the offset equals the size, and the end frame alone completes the
    // file.
    Finish({});
    ASSERT_EQ(t->State(), FileTransferState::Completed);
    EXPECT_EQ(ReadFile(target), content);
}

TEST_F(ResumeCandidates, AnUnfitPartIsDeletedAndTheFileStartsOver)
{
    struct Case {
        QByteArray kept;
        QString receiptTarget;
        bool overwrite;
    };
    // Each case breaks one condition: 12 bytes are more than the size of 10, the target path
    // differs, or the receipt's overwrite flag is true while the accept says false.
    for (const Case& c : {Case{QByteArray("0123456789ab"), target, false},
                          Case{QByteArray("0123"), target + QStringLiteral("x"), false},
                          Case{QByteArray("0123"), target, true}}) {
        // A fresh id separates this round from the transfer just finished, and the target it left
        // is removed because Accept is not allowed to replace a file.
        id = QUuid::createUuid();
        QFile::remove(target);
        KeepPart(c.kept, c.receiptTarget, c.overwrite);
        const auto t = OfferAndAccept();
        const auto accept = one.out->WaitForControl(QStringLiteral("accept"), id);
        ASSERT_TRUE(accept);
        // Without an offset the peer sends from the first byte. The old part must be gone by now,
        // before any new data arrives.
        EXPECT_FALSE(accept->json.contains("offset"));
        EXPECT_FALSE(QFileInfo::exists(part));
        Finish(content);
        ASSERT_EQ(t->State(), FileTransferState::Completed);
        EXPECT_EQ(ReadFile(target), content);
    }
}

TEST_F(ResumeCandidates, APartThatShrinksBeforeTheRehashFails)
{
    KeepPart(content.left(8), target);
    auto changedSubscription =
        one.engine->Changed.Subscribe([&](FileTransferEngine&, const std::shared_ptr<FileTransfer>& t) {
            // Strikes after the offer was accepted with 8 bytes kept but before they are read back
            // for the hash, so the reader finds only 3.
            if (t->Id() == id && t->State() == FileTransferState::Transferring) {
                QFile::resize(part, 3);
            }
        });
    const auto t = OfferAndAccept();
    ASSERT_TRUE(one.events.WaitUntil([&] { return !t->IsActive(); }));
    EXPECT_EQ(t->Error()->Code(), QStringLiteral("file_read_failed"));
    EXPECT_EQ(t->Error()->Text(), QStringLiteral("Lecture impossible (Fichier partiel raccourci.)."));
    // The cause is also carried as an argument beside the finished sentence.
    EXPECT_EQ(*t->Error()->Args(), QStringList{QStringLiteral("Fichier partiel raccourci.")});
    EXPECT_TRUE(one.out->WaitForControl(QStringLiteral("error"), id));
}

// Caps 4 lacks the bit 2 that 6 = 4 + 2 contains. The peer could not resume, so Close drops the
// five received bytes and leaves no file in the folder.
TEST_F(ResumeCandidates, WithoutTheResumeBitNothingIsKept)
{
    one.Feed(ControlFrame(
        QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"file.txt","size":10,"caps":4})").arg(Id(id))));
    const auto t = one.events.WaitForOffer();
    one.engine->Accept(id, target, false);
    one.Feed(DataFrame(id, "01234"));
    one.engine->Close(CodedText(QStringLiteral("file_link_lost"), QStringLiteral("perdue")));
    EXPECT_EQ(store->Count(), 0u);
    EXPECT_EQ(QDir(one.dir.path()).entryList(QDir::Files).size(), 0);
}

} // namespace
