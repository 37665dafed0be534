// The plaintext of a protected file must not outlive its use in freed memory. This program replaces the
// global operator new and delete so that, while a test watches, every block given back is searched for
// the secret before it is freed. It is a program of its own so that no other test pays for the search.

#include "ProtectedFiles.h"
#include "server/storage/ProtectedChatHistoryStore.h"
#include "server/storage/ProtectedTokenStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

namespace {

std::atomic<bool> watching{false};
std::atomic<int> blocksWithSecret{0};
const char* secret = nullptr;
std::size_t secretSize = 0;

void Inspect(void* block)
{
    if (!watching.load(std::memory_order_relaxed) || block == nullptr) {
        return;
    }
    if (memmem(block, malloc_usable_size(block), secret, secretSize) != nullptr) {
        blocksWithSecret.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

void* operator new(std::size_t size)
{
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return ::operator new(size);
}
void operator delete(void* block) noexcept
{
    Inspect(block);
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    ::operator delete(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    ::operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    ::operator delete(block);
}

using Tarnivex::Contracts::ChatMessageDto;
using Tarnivex::Contracts::DateTimeOffset;
using Tarnivex::Server::ProtectedChatHistoryStore;
using Tarnivex::Server::ProtectedTokenStore;
using Tarnivex::Server::StoredSession;

namespace {

using Kestova::Testing::Server::TestProtector;

// Counts the freed blocks that held `text` while `work` runs.
template <class Work> int FreedBlocksHolding(const QByteArray& text, Work work)
{
    secret = text.constData();
    secretSize = static_cast<std::size_t>(text.size());
    blocksWithSecret = 0;
    watching = true;
    work();
    watching = false;
    return blocksWithSecret.load();
}

TEST(FreedPlaintext, SessionFileLeavesNoRefreshTokenBehind)
{
    QTemporaryDir root;
    const QString origin = QStringLiteral("https://support.example.com");
    const QByteArray token = "rt-" + QByteArray(200, 'k') + "-end-of-the-refresh-token";
    const StoredSession session(origin, QString::fromLatin1(token), QStringLiteral("tech@example.com"),
                                DateTimeOffset::FromUnixMilliseconds(1'767'225'600'000LL));
    ProtectedTokenStore store(root.filePath(QStringLiteral("session.dat")), origin, TestProtector());

    EXPECT_EQ(FreedBlocksHolding(token, [&] { store.Save(session); }), 0);
    std::optional<StoredSession> loaded;
    EXPECT_EQ(FreedBlocksHolding(token, [&] { loaded = store.Load(); }), 0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->RefreshToken, session.RefreshToken);
}

TEST(FreedPlaintext, ChatHistoryLeavesNoMessageBehind)
{
    QTemporaryDir root;
    const QUuid request = QUuid::createUuid();
    const QByteArray words = "a message nobody else may read, " + QByteArray(300, 'm');
    std::vector<ChatMessageDto> messages;
    for (int i = 0; i < 50; ++i) {
        messages.push_back(Kestova::Testing::Server::TestChatMessage(request, i, QString::fromLatin1(words)));
    }
    ProtectedChatHistoryStore store(root.filePath(QStringLiteral("Discussions")), TestProtector());

    EXPECT_EQ(FreedBlocksHolding(words, [&] { store.Save(request, messages); }), 0);
    std::vector<ChatMessageDto> loaded;
    EXPECT_EQ(FreedBlocksHolding(words, [&] { loaded = store.Load(request); }), 0);
    ASSERT_EQ(loaded.size(), messages.size());
    EXPECT_EQ(loaded.back().Text(), QString::fromLatin1(words));
}

} // namespace
