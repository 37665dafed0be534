/*
 * Runs the time limit, the detached wait and the gate on hand-moved clocks, so that no test
 * depends on real time. Each test starts a coroutine, then moves a clock, requests a stop or
 * releases the gate, and awaits the outcome. Where the limit and the work have separate clocks,
 * either side can be made to win, and PendingTimers shows whether the loser's timer is gone.
 */
#include "AwaitTask.h"
#include "EventLoop.h"
#include "ManualTimeSource.h"

#include "core/AsyncGate.h"
#include "core/AwaitDetached.h"
#include "core/DelayAsync.h"
#include "core/OperationCanceledException.h"
#include "core/TimeoutException.h"
#include "core/WithTimeout.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Tarnivex::Core;
using namespace std::chrono_literals;

namespace {

// Work that takes 10 s of the given clock unless stopped.
auto SlowWork(TimeSource& time, int value)
{
    // The coroutine reads its captures through the lambda object. WithTimeout takes the work by
    // value, so that object lives in its frame for as long as the work runs; the clock is captured
    // by reference and must outlive the task.
    return [&time, value](std::stop_token token) -> QCoro::Task<int> {
        co_await DelayAsync(time, 10s, token);
        co_return value;
    };
}

TEST(WithTimeout, TheTimerCancelsTheWorkAndReportsATimeout)
{
    Kestova::Testing::ManualTimeSource limitClock;
    Kestova::Testing::ManualTimeSource workClock;
    auto task = WithTimeout(limitClock, 50ms, {}, SlowWork(workClock, 1));
    // Only the limit's clock moves, past 50 ms; the work's 10 s delay can therefore end only
    // through the inner token.
    limitClock.Advance(60ms);
    EXPECT_THROW(Kestova::Testing::Await(std::move(task)), TimeoutException);
    EXPECT_EQ(workClock.PendingTimers(), 0u) << "the work must have been cancelled, not left behind";
}

TEST(WithTimeout, TheCallerStopIsACancellationNotATimeout)
{
    Kestova::Testing::ManualTimeSource clock;
    std::stop_source caller;
    // The shared clock never moves, so neither the limit nor the delay can fall due and the stop
    // alone decides the outcome.
    auto task = WithTimeout(clock, 50ms, caller.get_token(), SlowWork(clock, 1));
    caller.request_stop();
    try {
        Kestova::Testing::Await(std::move(task));
        FAIL();
    } catch (const TimeoutException&) {
        FAIL() << "a stop of the caller is no timeout";
    } catch (const OperationCanceledException&) {
    }
}

TEST(WithTimeout, WorkThatFinishesFirstCancelsTheTimer)
{
    Kestova::Testing::ManualTimeSource limitClock;
    Kestova::Testing::ManualTimeSource workClock;
    auto task = WithTimeout(limitClock, 20s, {}, SlowWork(workClock, 7));
    // Exactly 10 s makes the delay due, while the 20 s limit still stands at zero.
    workClock.Advance(10s);
    EXPECT_EQ(Kestova::Testing::Await(std::move(task)), 7);
    EXPECT_EQ(limitClock.PendingTimers(), 0u);
}

TEST(AwaitDetached, TheCallerStopsWaitingWhileTheWorkGoesOn)
{
    Kestova::Testing::ManualTimeSource clock;
    auto finished = std::make_shared<bool>(false);
    // The clock and the flag come in as parameters, not captures, so the coroutine needs nothing
    // from the lambda object; it holds its own share of the flag.
    auto work = [](TimeSource& time, std::shared_ptr<bool> done) -> QCoro::Task<int> {
        co_await DelayAsync(time, 5s);
        *done = true;
        co_return 3;
    };
    std::stop_source caller;
    auto waiting = AwaitDetached(work(clock, finished), caller.get_token());
    caller.request_stop();
    EXPECT_THROW(Kestova::Testing::Await(std::move(waiting)), OperationCanceledException);
    EXPECT_FALSE(*finished);
    clock.Advance(5s);
    // The due delay resumes the work from the event loop, so the flag is set only once the posted
    // events have run.
    Kestova::Testing::DrainEvents();
    EXPECT_TRUE(*finished);
}

TEST(AsyncGate, AdmitsInOrderAndGivesUpAtItsLimit)
{
    Kestova::Testing::ManualTimeSource clock;
    AsyncGate gate;
    EXPECT_TRUE(Kestova::Testing::Await(gate.AcquireAsync()));
    auto second = gate.AcquireAsync();
    // Queues behind `second`, which has no limit. Giving up after 1 s must neither take the gate
    // nor disturb the waiter ahead.
    auto limited = gate.AcquireAsync(&clock, 1s);
    clock.Advance(2s);
    EXPECT_FALSE(Kestova::Testing::Await(std::move(limited)));
    gate.Release();
    EXPECT_TRUE(Kestova::Testing::Await(std::move(second)));
    // One Release for each successful acquire: the first caller's and `second`'s. The waiter that
    // gave up owes none.
    gate.Release();
    EXPECT_FALSE(gate.IsTaken());
}

TEST(AsyncGate, AHoldHandsTheGateOnWhenItsScopeEndsByAnError)
{
    AsyncGate gate;
    EXPECT_TRUE(Kestova::Testing::Await(gate.AcquireAsync()));
    auto next = gate.AcquireAsync();
    try {
        // Hold takes over a gate that is already acquired; its destructor releases it during
        // unwinding, which lets `next` in.
        const AsyncGate::Hold hold(gate);
        throw std::runtime_error("échec");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(Kestova::Testing::Await(std::move(next)));
    {
        // The gate now belongs to `next`, so this Hold ends that turn.
        const AsyncGate::Hold hold(gate);
    }
    EXPECT_FALSE(gate.IsTaken());
}

} // namespace
