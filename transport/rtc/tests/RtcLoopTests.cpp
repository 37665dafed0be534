// The binding's callback queue on its own loop.
#include "RtcLoop.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using Tarnivex::Transport::Native::RtcLoop;

TEST(RtcLoop, AFullQueueDropsTheNewestMessageAfterItsWaitAndKeepsTheQueuedOnes)
{
    auto& loop = RtcLoop::Instance();
    // The loop is held inside a callback, so nothing drains while the queue fills.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> holding{false};
    ASSERT_TRUE(loop.Post([&holding, released] {
        holding = true;
        released.wait();
    }));
    ASSERT_TRUE(Kestova::Testing::WaitUntil([&] { return holding.load(); }));

    std::atomic<int> ran{0};
    ASSERT_TRUE(loop.Post([&ran] { ++ran; }, RtcLoop::MaxQueuedBytes / 2));
    ASSERT_TRUE(loop.Post([&ran] { ++ran; }, RtcLoop::MaxQueuedBytes / 2));
    std::atomic<bool> newestRan{false};
    EXPECT_FALSE(loop.Post([&newestRan] { newestRan = true; }, 1));

    release.set_value();
    std::promise<void> drained;
    loop.Post([&drained] { drained.set_value(); });
    drained.get_future().wait();
    EXPECT_EQ(ran.load(), 2);
    EXPECT_FALSE(newestRan.load());
    // Room again once drained.
    std::promise<void> after;
    EXPECT_TRUE(loop.Post([&after] { after.set_value(); }, 1));
    after.get_future().wait();
}
