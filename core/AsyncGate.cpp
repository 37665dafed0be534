/*
 * Keeps latecomers in a queue of latches, one for each waiter, and wakes the front one on release.
 */
#include "AsyncGate.h"

#include <algorithm>

namespace Tarnivex::Core {

QCoro::Task<bool> AsyncGate::AcquireAsync(TimeSource* time, std::chrono::nanoseconds limit)
{
    if (!taken_) {
        taken_ = true;
        co_return true;
    }
    auto turn = std::make_shared<AsyncLatch>();
    waiters_.push_back(turn);
    const bool admitted = co_await turn->WaitAsync({}, time, limit);
    if (admitted)
        co_return true;
    if (turn->IsSet()) {
        // The gate was handed over just as the limit passed: pass it on.
        Release();
    } else {
        waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), turn), waiters_.end());
    }
    co_return false;
}

void AsyncGate::Release()
{
    // The gate stays taken during a handover, so no newcomer can slip in before the woken waiter
    // runs.
    if (waiters_.empty()) {
        taken_ = false;
        return;
    }
    auto next = waiters_.front();
    waiters_.pop_front();
    next->Set();
}

} // namespace Tarnivex::Core
