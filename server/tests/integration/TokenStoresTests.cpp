// The stores over the real keyring of the test session: what one run writes, the next run reads.
#include "AwaitTask.h"

#include "server/storage/ChatHistoryStores.h"
#include "server/storage/DataProtectors.h"
#include "server/storage/MemoryOnlyTokenStore.h"
#include "server/storage/ProtectedTokenStore.h"
#include "server/storage/TokenStores.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include "SecretServiceKeyFixture.h"

#include <gtest/gtest.h>

using Tarnivex::Contracts::ChatMessageDto;
using Tarnivex::Contracts::DateTimeOffset;
using namespace Tarnivex::Server;

namespace {

// Built on first use and shared by the tests. The explicit port matters: it becomes part of the
// session file's name.
const ServerEndpoint& Server()
{
    static const ServerEndpoint server =
        ServerEndpoint::Parse(QStringLiteral("https://support.example.com:8443"));
    return server;
}

// One "run" of the console: a protector fetched from the keyring as at start-up.
std::shared_ptr<const IDataProtector> StartRun(const QString& schema)
{
    // The schema name decides which keyring entry is used, so two runs with the same name get the
    // same key and a different name gives another key.
    SecretServiceKey::Options options;
    options.SchemaName = schema;
    return Kestova::Testing::Await(DataProtectors::CreateAsync(options));
}

TEST(TokenStoresTest, SessionAndChatSurviveARestartThroughTheKeyring)
{
    QTemporaryDir root;
    // The random part keeps each execution apart from keys that earlier ones left in the keyring.
    const QString schema =
        QStringLiteral("org.kestova.Console.Test.") + QUuid::createUuid().toString(QUuid::Id128);
    // Only a pattern for the file name: the store adds host and port, turning session.dat into
    // session-support.example.com-8443.dat in the same folder.
    const QString defaultFile = root.filePath(QStringLiteral("Tarnivex/session.dat"));
    const StoredSession session(Server().Origin(), QStringLiteral("refresh-token-1"),
                                QStringLiteral("tech@example.com"),
                                DateTimeOffset::FromUnixMilliseconds(1'767'225'600'000LL));
    const QUuid account = QUuid::createUuid();
    const QUuid request = QUuid::createUuid();
    const QString discussions =
        root.filePath(QStringLiteral("Tarnivex/Discussions/") + account.toString(QUuid::Id128));
    const ChatMessageDto message(QUuid::createUuid(), request, QStringLiteral("user"), QStringLiteral("Léa"),
                                 QStringLiteral("Bonjour"),
                                 DateTimeOffset::FromUnixMilliseconds(1'767'225'601'000LL));
    {
        // The protector and stores live only inside this block, so the second run can get at the
        // data only through the keyring and the files.
        auto protector = StartRun(schema);
        ASSERT_NE(protector, nullptr) << "the test session's keyring gave no key";
        auto store = TokenStores::Create(Server(), protector, defaultFile);
        // Confirms that the encrypting store was chosen; a memory store would accept the save too,
        // and the fault would show only in the next run.
        ASSERT_NE(dynamic_cast<ProtectedTokenStore*>(store.get()), nullptr);
        store->Save(session);
        ChatHistoryStores::Create(account, protector, discussions)->Save(request, {message});
    }
    EXPECT_TRUE(
        QFile::exists(root.filePath(QStringLiteral("Tarnivex/session-support.example.com-8443.dat"))));
    {
        auto protector = StartRun(schema);
        ASSERT_NE(protector, nullptr);
        // Compares the whole session, so every field taking part in equality must survive the
        // round trip.
        EXPECT_EQ(TokenStores::Create(Server(), protector, defaultFile)->Load(), session);
        const auto history = ChatHistoryStores::Create(account, protector, discussions)->Load(request);
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0], message);
    }
    // Another keyring key (another installation) cannot open them: they are dropped.
    {
        auto protector = StartRun(schema + QStringLiteral(".other"));
        ASSERT_NE(protector, nullptr);
        // Data that cannot be opened is reported as no session, not as an exception.
        EXPECT_FALSE(TokenStores::Create(Server(), protector, defaultFile)->Load().has_value());
    }
}

// No Secret Service on the bus: the session lives in memory and chats are not kept. Runs in a child of
// this test program, on a private bus that has no services at all.
TEST(TokenStoresTest, WithoutSecretServiceTheStoresKeepNothingOnDisk)
{
    // The same test body runs in two processes. The child makes the checks and returns, while the
    // parent skips this block, starts the child and judges its exit code.
    if (SecretServiceKeyFixture::InChildWithoutSecretService()) {
        QTemporaryDir root;
        auto protector = StartRun(QStringLiteral("org.kestova.Console.Test.none"));
        // A missing keyring service is reported by a null protector, and both factories below
        // accept it as the sign to keep nothing on disk.
        EXPECT_EQ(protector, nullptr);
        auto store = TokenStores::Create(Server(), protector, root.filePath(QStringLiteral("session.dat")));
        ASSERT_NE(dynamic_cast<MemoryOnlyTokenStore*>(store.get()), nullptr);
        const StoredSession session(Server().Origin(), QStringLiteral("t"), QStringLiteral("e"),
                                    DateTimeOffset());
        store->Save(session);
        EXPECT_EQ(store->Load(), session);
        store->Clear();
        EXPECT_FALSE(store->Load().has_value());
        auto chats =
            ChatHistoryStores::Create(QUuid::createUuid(), protector, root.filePath(QStringLiteral("d")));
        // The shared instance that keeps nothing is returned, so comparing pointers is enough.
        EXPECT_EQ(chats, ChatHistoryStores::None());
        // Checked after saving and clearing, so a file or folder made by either store would show
        // up here.
        EXPECT_TRUE(QDir(root.path()).isEmpty());
        return;
    }
    // The filter must match this test's suite and name exactly; renaming the test means changing
    // the string as well.
    const auto child = SecretServiceKeyFixture::RunWithoutSecretService(
        QStringLiteral("TokenStoresTest.WithoutSecretServiceTheStoresKeepNothingOnDisk"));
    // The child's output is attached because its failed checks are not otherwise visible in the
    // parent.
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
}

} // namespace
