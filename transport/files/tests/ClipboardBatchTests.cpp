/*
 * Exercises ClipboardFileBatches against a real engine fed with hand-made frames. Arrive takes a
 * file through offer, accept, data and end, while Refused stops one at the offer; both return the
 * id that a test can pass to Expect. A batch can become complete in two ways, and the tests keep
 * them apart: Expect returns the paths when its files are already there, otherwise OnChanged
 * returns them on a later change and they land in delivered.
 */
#include "EngineFixture.h"

#include "transport/files/ClipboardFileBatches.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using namespace Tarnivex::Transport::Files;
using Tarnivex::Localization::CodedText;
using namespace Kestova::Testing::Files;

class ClipboardBatches : public testing::Test {
protected:
    Single one;
    ClipboardFileBatches batches;
    std::vector<QStringList> delivered;
    // Declared last, hence destroyed first, before the batches and delivered that its callback
    // uses.
    Tarnivex::Core::Subscription changed;

    void SetUp() override
    {
        changed = one.engine->Changed.Subscribe(
            [this](FileTransferEngine&, const std::shared_ptr<FileTransfer>& t) {
                if (auto paths = batches.OnChanged(t)) {
                    delivered.push_back(*paths);
                }
            });
    }
    QUuid Arrive(const QByteArray& content, QUuid id = QUuid::createUuid())
    {
        one.Feed(ControlFrame(
            QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"c.txt","size":%2,"dest":"clipboard"})")
                .arg(Id(id))
                .arg(content.size())));
        const auto t = one.events.WaitForOffer();
        one.engine->Accept(id, QDir(one.dir.path()).filePath(t->Name()), false);
        one.Feed(DataFrame(id, content));
        one.Feed(ControlFrame(
            QStringLiteral(R"({"v":1,"t":"end","id":"%1","hash":"%2"})").arg(Id(id), Sha256Hex(content))));
        return id;
    }
    QUuid Refused(QUuid id = QUuid::createUuid())
    {
        one.Feed(ControlFrame(
            QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"c.txt","size":1,"dest":"clipboard"})")
                .arg(Id(id))));
        one.events.WaitForOffer();
        one.engine->Reject(id, CodedText(QStringLiteral("file_canceled"), QStringLiteral("Annulé.")));
        return id;
    }
};

TEST_F(ClipboardBatches, FilesThatArrivedFirstAreGivenInTheAnnouncedOrder)
{
    const QUuid a = Arrive("a");
    const QUuid b = Arrive("bb");
    EXPECT_TRUE(delivered.empty());
    const auto paths = batches.Expect({b, a});
    ASSERT_TRUE(paths);
    ASSERT_EQ(paths->size(), 2);
    EXPECT_EQ(ReadFile(paths->at(0)), QByteArray("bb"));
    EXPECT_EQ(ReadFile(paths->at(1)), QByteArray("a"));
    // Asking again gives the same paths, so a first answer does not use the files up.
    EXPECT_EQ(batches.Expect({b, a}), paths);
}

TEST_F(ClipboardBatches, ABatchCompletesWhenItsLastFileArrives)
{
    const QUuid a = Arrive("a");
    const QUuid next = QUuid::createUuid();
    EXPECT_FALSE(batches.Expect({a, next}));
    Arrive("n", next);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].size(), 2);
}

TEST_F(ClipboardBatches, AFailedFileDropsItsBatch)
{
    const QUuid a = Arrive("a");
    const QUuid refused = Refused();
    EXPECT_FALSE(batches.Expect({a, refused}));
    const QUuid b = Arrive("b");
    const QUuid failedLater = QUuid::createUuid();
    EXPECT_FALSE(batches.Expect({b, failedLater}));
    Refused(failedLater);
    EXPECT_TRUE(delivered.empty());
    // The refusal dropped the batch of b and failedLater, but b itself did arrive and must still
    // be given when asked for alone.
    EXPECT_TRUE(batches.Expect({b}));
}

TEST_F(ClipboardBatches, OnlyTheLast40FilesAreRemembered)
{
    const QUuid first = Arrive("0");
    // With the first, 41 files arrive in all, one more than is remembered, so the oldest is gone.
    for (int i = 0; i < 40; ++i) {
        Arrive("x");
    }
    EXPECT_FALSE(batches.Expect({first}));
}

} // namespace
