/*
 * Checks a registry in which a session counts as open for as long as its registration object
 * lives. EndAllAsync starts the callback of every session, passes each the limit and returns when
 * all have ended or the limit is reached. The second test covers a session that ends, one that
 * fails and one that hangs.
 */
#include "AwaitTask.h"
#include "EventLoop.h"
#include "ManualTimeSource.h"

#include "core/AsyncLatch.h"
#include "core/SessionRegistry.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace Tarnivex::Core;
using namespace std::chrono_literals;

TEST(SessionRegistryTest, RegistrationsEndWithTheirHolders)
{
    SessionRegistry registry;
    EXPECT_FALSE(registry.HasOpenSessions());
    auto screen =
        registry.Add(QStringLiteral("écran"), [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
    auto files = registry.Add(QStringLiteral("fichiers"),
                              [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
    EXPECT_EQ(registry.Count(), 2);
    screen.reset();
    EXPECT_EQ(registry.Count(), 1);
    files.reset();
    EXPECT_FALSE(registry.HasOpenSessions());
}

TEST(SessionRegistryTest, EndsEverySessionAtOnceAndGivesUpOnTheSlowOnesAtTheLimit)
{
    Kestova::Testing::ManualTimeSource clock;
    SessionRegistry registry(clock);
    std::vector<std::chrono::milliseconds> limits;
    int ended = 0;
    std::unique_ptr<SessionRegistry::Registration> quick;
    // Declared before it is assigned, because the callback captures the variable that will hold
    // its own registration. After resetting it, the callback touches no more captures.
    quick = registry.Add(QStringLiteral("rapide"), [&](std::chrono::milliseconds limit) -> QCoro::Task<> {
        limits.push_back(limit);
        ++ended;
        quick.reset(); // a session that ends takes its registration with it
        co_return;
    });
    auto failing =
        registry.Add(QStringLiteral("en erreur"), [&](std::chrono::milliseconds limit) -> QCoro::Task<> {
            limits.push_back(limit);
            throw std::runtime_error("déjà fermée");
            // Never reached, but it makes the lambda a coroutine, so the exception is stored in
            // the task instead of leaving the call.
            co_return;
        });
    AsyncLatch never;
    auto stuck =
        registry.Add(QStringLiteral("bloquée"), [&](std::chrono::milliseconds limit) -> QCoro::Task<> {
            limits.push_back(limit);
            co_await never.WaitAsync();
        });

    bool done = false;
    // Named: the coroutine reaches its captures through the lambda object, which must outlive it.
    const auto endAll = [&]() -> QCoro::Task<> {
        co_await registry.EndAllAsync(4s);
        done = true;
    };
    auto all = endAll();
    QCoreApplication::processEvents();
    // All three were started before the clock moved: neither the error nor the hanging session
    // held back the others.
    EXPECT_EQ(limits.size(), 3u);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(done);
    clock.Advance(4s);
    Kestova::Testing::DrainEvents();
    EXPECT_TRUE(done);
    // The failing and the stuck session keep their registrations; only `quick` dropped its own.
    EXPECT_EQ(registry.Count(), 2);
    // Lets the stuck coroutine finish while the locals it refers to still exist.
    never.Set();
    Kestova::Testing::DrainEvents();
}
