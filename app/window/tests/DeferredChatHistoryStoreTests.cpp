// The home page's chat history store while the keyring has not answered: a chat built meanwhile does not
// replace what was stored, and an ended request's history goes, on a real protected store in a folder of
// the test's own.
#include "ProtectedFiles.h"
#include "app/window/DeferredChatHistoryStore.h"
#include "server/storage/ProtectedChatHistoryStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Kestova::Testing::Server::TestChatMessage;
using Kestova::Testing::Server::TestProtector;
using Tarnivex::App::DeferredChatHistoryStore;
using Tarnivex::Contracts::ChatMessageDto;
using Tarnivex::Server::ProtectedChatHistoryStore;

namespace {

class DeferredHistory : public ::testing::Test {
protected:
    QStringList Texts(const QUuid& request) const
    {
        QStringList texts;
        for (const ChatMessageDto& message : stored->Load(request))
            texts.append(message.Text());
        return texts;
    }

    QTemporaryDir root;
    std::shared_ptr<ProtectedChatHistoryStore> stored =
        std::make_shared<ProtectedChatHistoryStore>(root.filePath(u"Discussions"_qs), TestProtector());
    DeferredChatHistoryStore deferred;
    const QUuid request = QUuid::createUuid();
};

} // namespace

TEST_F(DeferredHistory, AChatBuiltBeforeTheStoreCameKeepsWhatWasStoredAheadOfItsOwn)
{
    const ChatMessageDto first = TestChatMessage(request, 1, u"first"_qs);
    const ChatMessageDto second = TestChatMessage(request, 2, u"second"_qs);
    stored->Save(request, {first, second});

    // The chat reads its history before the keyring answered, and its first message is saved meanwhile.
    EXPECT_TRUE(deferred.Load(request).empty());
    const ChatMessageDto third = TestChatMessage(request, 3, u"third"_qs);
    deferred.Save(request, {third});
    EXPECT_EQ(Texts(request), (QStringList{u"first"_qs, u"second"_qs})) << "nothing written before";

    deferred.Resolve(stored);
    EXPECT_EQ(Texts(request), (QStringList{u"first"_qs, u"second"_qs, u"third"_qs}));
    // Every later save of that chat, which holds only its own messages, keeps the stored ones too.
    deferred.Save(request, {third, TestChatMessage(request, 4, u"fourth"_qs)});
    EXPECT_EQ(Texts(request), (QStringList{u"first"_qs, u"second"_qs, u"third"_qs, u"fourth"_qs}));

    // A chat built once the store came reads and writes it as it is.
    const QUuid other = QUuid::createUuid();
    stored->Save(other, {TestChatMessage(other, 1, u"kept"_qs)});
    ASSERT_EQ(deferred.Load(other).size(), 1u);
    deferred.Save(other, {TestChatMessage(other, 2, u"alone"_qs)});
    EXPECT_EQ(Texts(other), QStringList{u"alone"_qs});
}

TEST_F(DeferredHistory, AnEndedRequestsHistoryGoesAtOnceOrAsSoonAsTheStoreComes)
{
    stored->Save(request, {TestChatMessage(request, 1, u"hello"_qs)});
    const QUuid later = QUuid::createUuid();
    stored->Save(later, {TestChatMessage(later, 1, u"bye"_qs)});
    const QUuid open = QUuid::createUuid();
    stored->Save(open, {TestChatMessage(open, 1, u"still here"_qs)});

    // Ended before the keyring answered: the deletion waits for the store, in its turn with the sweep.
    deferred.Save(request, {});
    deferred.DeleteAllExcept({open, later});
    EXPECT_TRUE(QFile::exists(stored->PathOf(request)));
    deferred.Resolve(stored);
    EXPECT_FALSE(QFile::exists(stored->PathOf(request)));
    EXPECT_TRUE(QFile::exists(stored->PathOf(open)));

    // Ended once it came: gone at once.
    ASSERT_TRUE(QFile::exists(stored->PathOf(later)));
    deferred.Save(later, {});
    EXPECT_FALSE(QFile::exists(stored->PathOf(later)));
    EXPECT_EQ(Texts(open), QStringList{u"still here"_qs});
}
