/*
 * Checks that the pool limits its threads, reuses idle ones, finishes queued work on Join and can
 * be destroyed from one of its own workers. Gate holds tasks in place, so a test can look at the
 * pool while its workers are busy and then release them all by calling Open.
 */
#include "transport/files/WorkerPool.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Tarnivex::Transport::Files::WorkerPool;

// Tasks that hold their worker until the gate opens.
struct Gate {
    std::mutex lock;
    std::condition_variable signal;
    bool open = false;
    std::atomic<int> running{0};
    std::atomic<int> done{0};

    // The task refers to this gate, so the gate must outlive every worker running it.
    std::function<void()> Task()
    {
        return [this] {
            ++running;
            std::unique_lock guard(lock);
            // The predicate lets tasks that start after Open pass straight through, though they
            // missed the notification.
            signal.wait(guard, [&] { return open; });
            ++done;
        };
    }
    void Open()
    {
        {
            std::lock_guard guard(lock);
            open = true;
        }
        signal.notify_all();
    }
};

TEST(WorkerPool, WorkPastTheSizeWaitsItsTurnAndJoinRunsWhatIsQueued)
{
    Gate gate;
    WorkerPool pool(3);
    for (int i = 0; i < 10; ++i) {
        pool.Post(gate.Task());
    }
    ASSERT_TRUE(Kestova::Testing::WaitUntil([&] { return gate.running.load() == 3; }));
    EXPECT_EQ(pool.Started(), 3U);
    EXPECT_EQ(gate.done.load(), 0);
    gate.Open();
    // Join lets the seven queued tasks run before it returns.
    pool.Join();
    EXPECT_EQ(gate.running.load(), 10);
    EXPECT_EQ(gate.done.load(), 10);
    EXPECT_EQ(pool.Started(), 0U);

    // Posted after Join: run at once on the posting thread.
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    pool.Post([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, caller);
}

TEST(WorkerPool, IdleWorkersAreReusedRatherThanAddingThreads)
{
    WorkerPool pool(4);
    std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i) {
        pool.Post([&] { ++done; });
        ASSERT_TRUE(Kestova::Testing::WaitUntil([&] { return done.load() == i + 1; }));
    }
    // A second thread is tolerated: done rises inside the task, so the next Post may come before
    // the worker is idle again.
    EXPECT_LE(pool.Started(), 2U);
}

TEST(WorkerPool, ALastOwnerLetGoOnAWorkerDoesNotJoinItself)
{
    auto pool = std::make_shared<WorkerPool>(2);
    Gate gate;
    std::atomic<bool> ended{false};
    std::weak_ptr<WorkerPool> watch = pool;
    // Needs mutable so that the captured copy can be reset inside the task.
    pool->Post([pool, &gate, &ended]() mutable {
        gate.Task()();
        // The test let go first: the pool ends here, on its own worker.
        pool.reset();
        ended = true;
    });
    pool.reset();
    gate.Open();
    ASSERT_TRUE(Kestova::Testing::WaitUntil([&] { return ended.load(); }));
    EXPECT_TRUE(watch.expired());
}

} // namespace
