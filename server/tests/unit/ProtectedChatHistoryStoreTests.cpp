#include "ProtectedFiles.h"
#include "server/storage/ChatHistoryStores.h"
#include "server/storage/ProtectedChatHistoryStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Kestova::Testing::Server::TestProtector;
using Tarnivex::Contracts::ChatMessageDto;
using Tarnivex::Server::ChatHistoryStores;
using Tarnivex::Server::ProtectedChatHistoryStore;

namespace {

// The number goes into the text as well, so messages of one request can be told apart when
// compared.
ChatMessageDto Message(const QUuid& request, int n)
{
    return Kestova::Testing::Server::TestChatMessage(request, n, QStringLiteral("message %1").arg(n));
}

std::vector<ChatMessageDto> Messages(const QUuid& request, int count)
{
    std::vector<ChatMessageDto> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(Message(request, i));
    }
    return out;
}

class ProtectedChatHistoryStoreTest : public ::testing::Test {
protected:
    // root_ must stay declared before folder_, which is built from it. The folder itself is not
    // created here, so the first Save has to make it.
    QTemporaryDir root_;
    const QString folder_ = root_.filePath(QStringLiteral("Discussions/0123456789abcdef0123456789abcdef"));
    const QUuid request_ = QUuid(QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));

    ProtectedChatHistoryStore Store() const { return ProtectedChatHistoryStore(folder_, TestProtector()); }
};

TEST_F(ProtectedChatHistoryStoreTest, HistorySurvivesANewStoreAndKeepsTheLast500)
{
    const auto all = Messages(request_, 650);
    Store().Save(request_, all);
    // The name is the request id as 32 lower-case hex digits, without braces or dashes.
    EXPECT_EQ(Store().PathOf(request_), folder_ + QStringLiteral("/6f9619ff8b86d011b42d00c04fc964ff.dat"));
    EXPECT_TRUE(QFile::exists(Store().PathOf(request_)));

    const auto loaded = Store().Load(request_);
    ASSERT_EQ(loaded.size(), 500u);
    // 650 - 500 = 150, so messages 0 to 149 are dropped and index 150 becomes the oldest one kept.
    EXPECT_EQ(loaded.front(), all[150]);
    EXPECT_EQ(loaded.back(), all.back());
    EXPECT_EQ(loaded.back().SentAt().OffsetMinutes(), 60);
    EXPECT_EQ(QDir(folder_).entryList(QDir::Files).size(), 1);
}

TEST_F(ProtectedChatHistoryStoreTest, LoadKeepsOnlyTheAskedRequestsMessages)
{
    const QUuid other = QUuid::createUuid();
    // The foreign message sits in the middle, so the result also shows that the remaining two keep
    // their order.
    std::vector<ChatMessageDto> mixed = {Message(request_, 1), Message(other, 2), Message(request_, 3)};
    Store().Save(request_, mixed);
    const auto loaded = Store().Load(request_);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], mixed[0]);
    EXPECT_EQ(loaded[1], mixed[2]);
}

TEST_F(ProtectedChatHistoryStoreTest, SavingNothingDeletesTheHistory)
{
    Store().Save(request_, Messages(request_, 3));
    // An empty list removes the file instead of writing an empty history, and loading without a
    // file gives an empty list.
    Store().Save(request_, {});
    EXPECT_FALSE(QFile::exists(Store().PathOf(request_)));
    EXPECT_TRUE(Store().Load(request_).empty());
}

TEST_F(ProtectedChatHistoryStoreTest, AFileUnderAnotherRequestsNameDoesNotOpenAndIsDeleted)
{
    const QUuid other = QUuid::createUuid();
    Store().Save(request_, Messages(request_, 2));
    // The copied bytes are intact and use the same key. Only the name is wrong, so the refusal
    // shows that the contents are bound to the request they were saved for.
    ASSERT_TRUE(QFile::copy(Store().PathOf(request_), Store().PathOf(other)));
    EXPECT_TRUE(Store().Load(other).empty());
    EXPECT_FALSE(QFile::exists(Store().PathOf(other)));

    QFile damaged(Store().PathOf(request_));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write(QByteArray(28, '\x01'));
    damaged.close();
    EXPECT_TRUE(Store().Load(request_).empty());
    EXPECT_FALSE(QFile::exists(Store().PathOf(request_)));
}

TEST_F(ProtectedChatHistoryStoreTest, DeleteAllExceptKeepsOnlyTheOpenRequestsFiles)
{
    const QUuid closed = QUuid::createUuid();
    Store().Save(request_, Messages(request_, 1));
    Store().Save(closed, Messages(closed, 1));
    // The same id in upper case is a second file on a case-sensitive file system. It counts as
    // belonging to the open request and is kept.
    const QString upper = folder_ + QStringLiteral("/6F9619FF8B86D011B42D00C04FC964FF.DAT");
    // The ".abc.tmp" file carries the open request's id but is still removed, as are names that
    // are no id at all.
    for (const QString& name :
         {upper, folder_ + QStringLiteral("/6f9619ff8b86d011b42d00c04fc964ff.abc.tmp"),
          folder_ + QStringLiteral("/notes.txt"), folder_ + QStringLiteral("/not-a-guid.dat")}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(folder_ + QStringLiteral("/sub")));

    Store().DeleteAllExcept({request_});
    QStringList left = QDir(folder_).entryList(QDir::Files);
    // Sorting is by character code, so "6F" comes before "6f".
    left.sort();
    EXPECT_EQ(left,
              (QStringList{"6F9619FF8B86D011B42D00C04FC964FF.DAT", "6f9619ff8b86d011b42d00c04fc964ff.dat"}));
    EXPECT_TRUE(QFileInfo(folder_ + QStringLiteral("/sub")).isDir());

    // An empty set means no request is open, so even the files spared above go.
    Store().DeleteAllExcept({});
    EXPECT_TRUE(QDir(folder_).entryList(QDir::Files).isEmpty());
    // A folder that does not exist is nothing to delete.
    ProtectedChatHistoryStore(root_.filePath(QStringLiteral("missing")), TestProtector()).DeleteAllExcept({});
}

TEST_F(ProtectedChatHistoryStoreTest, WithoutProtectorNothingIsKept)
{
    const QUuid account = QUuid::createUuid();
    auto none = ChatHistoryStores::Create(account, nullptr, folder_);
    // Without a protector, Create hands out the shared None store: Save drops the messages and
    // does not even create the folder.
    EXPECT_EQ(none, ChatHistoryStores::None());
    none->Save(request_, Messages(request_, 2));
    EXPECT_TRUE(none->Load(request_).empty());
    EXPECT_FALSE(QDir(folder_).exists());

    auto kept = ChatHistoryStores::Create(account, TestProtector(), folder_);
    kept->Save(request_, Messages(request_, 2));
    EXPECT_EQ(kept->Load(request_).size(), 2u);
    EXPECT_TRUE(ProtectedChatHistoryStore::DefaultDirectory(account).endsWith(
        QStringLiteral("/Tarnivex/Discussions/") + account.toString(QUuid::Id128)));
}

} // namespace
