#include "AwaitTask.h"
#include "ManualTimeSource.h"

#include "core/AsyncLatch.h"
#include "core/AsyncPromise.h"
#include "core/OwnerGuard.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Kestova::Testing::Await;
using Tarnivex::Core::AsyncLatch;
using Tarnivex::Core::AsyncPromise;
using Tarnivex::Core::AsyncSignal;
using Tarnivex::Core::OwnerLifetime;
using Tarnivex::Core::OwnerWatch;
using namespace std::chrono_literals;

struct Resumption {
    int value = 0;
    std::thread::id thread;
};

QCoro::Task<void> Note(AsyncPromise<int> promise, std::vector<Resumption>& resumed)
{
    const int value = co_await promise.WaitAsync();
    resumed.push_back({value, std::this_thread::get_id()});
}

// Promises completed on another thread resume their waiters on the main loop, never inside the completing
// call, one after the other in the order they were completed; the first completion wins.
TEST(AsyncPromise, WaitersResumeOnTheMainLoopInTheOrderOfCompletion)
{
    AsyncPromise<int> first;
    AsyncPromise<int> second;
    std::vector<Resumption> resumed;
    auto firstWait = Note(first, resumed);
    auto secondWait = Note(second, resumed);
    std::thread([&] {
        second.SetValue(2);
        first.SetValue(1);
        first.SetValue(3);
        second.SetError(std::make_exception_ptr(std::runtime_error("trop tard")));
    }).join();
    EXPECT_TRUE(resumed.empty());
    EXPECT_TRUE(first.IsDone());

    Await(std::move(firstWait));
    Await(std::move(secondWait));
    ASSERT_EQ(resumed.size(), 2u);
    EXPECT_EQ(resumed[0].value, 2);
    EXPECT_EQ(resumed[1].value, 1);
    for (const Resumption& r : resumed)
        EXPECT_EQ(r.thread, std::this_thread::get_id());
}

// A latch whose time limit falls due in the same turn as its Set resumes its waiter once, with the outcome
// that was posted first, in both orders; the latch stays set for later waiters.
TEST(AsyncLatch, ATimeOutRacingASetResumesTheWaiterOnceWithTheFirstOutcome)
{
    for (const bool timeOutFirst : {true, false}) {
        Kestova::Testing::ManualTimeSource clock;
        AsyncLatch latch;
        auto wait = latch.WaitAsync({}, &clock, 1s);
        if (timeOutFirst) {
            clock.Advance(1s);
            latch.Set();
        } else {
            latch.Set();
            clock.Advance(1s);
        }
        EXPECT_EQ(Await(std::move(wait)), !timeOutFirst) << timeOutFirst;
        EXPECT_TRUE(latch.IsSet());
        EXPECT_TRUE(Await(latch.WaitAsync({}, &clock, 1s)));
    }
}

QCoro::Task<std::pair<bool, bool>> GoneAfter(AsyncSignal answer, OwnerWatch object, OwnerWatch lifetime)
{
    co_await answer.WaitAsync();
    co_return std::pair(object.Gone(), lifetime.Gone());
}

// A coroutine that waited while its owner was deleted learns it from its watch after resuming, for a QObject
// owner and for an owner holding a lifetime; a watch never reads the deleted owner.
TEST(OwnerWatch, ACoroutineLearnsAfterResumingThatItsOwnerWasDeleted)
{
    auto object = std::make_unique<QObject>();
    auto lifetime = std::make_unique<OwnerLifetime>();
    const OwnerWatch objectWatch(object.get());
    const OwnerWatch lifetimeWatch = lifetime->Watch();
    EXPECT_FALSE(objectWatch.Gone());
    EXPECT_FALSE(lifetimeWatch.Gone());

    AsyncSignal answer;
    auto waiting = GoneAfter(answer, objectWatch, lifetimeWatch);
    object.reset();
    lifetime.reset();
    answer.SetValue({});
    const auto [objectGone, lifetimeGone] = Await(std::move(waiting));
    EXPECT_TRUE(objectGone);
    EXPECT_TRUE(lifetimeGone);

    OwnerLifetime ended;
    const OwnerWatch early = ended.Watch();
    ended.End();
    EXPECT_TRUE(early.Gone());
}

} // namespace
