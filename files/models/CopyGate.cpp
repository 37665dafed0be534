/*
 * Queues coroutines behind one flag: a free gate is taken at once, otherwise the caller waits on
 * its own latch until Release sets it. Each successful AcquireAsync needs one Release.
 */
#include "CopyGate.h"

#include "core/OperationCanceledException.h"

#include <algorithm>

namespace Tarnivex::Files {

QCoro::Task<void> CopyGate::AcquireAsync(std::stop_token stop)
{
    if (stop.stop_requested()) {
        throw Core::OperationCanceledException();
    }
    if (!taken_) {
        taken_ = true;
        co_return;
    }
    auto turn = std::make_shared<Core::AsyncLatch>();
    waiters_.push_back(turn);
    bool canceled = false;
    try {
        co_await turn->WaitAsync(stop);
    } catch (const Core::OperationCanceledException&) {
        canceled = true;
    }
    if (!canceled) {
        co_return;
    }
    if (turn->IsSet()) {
        // The gate was handed over just as the wait was cancelled: pass it on.
        Release();
    } else {
        waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), turn), waiters_.end());
    }
    throw Core::OperationCanceledException();
}

void CopyGate::Release()
{
    if (waiters_.empty()) {
        taken_ = false;
        return;
    }
    // `taken_` stays true while the gate passes straight to the front waiter, so a newcomer cannot
    // slip in between.
    auto next = waiters_.front();
    waiters_.pop_front();
    next->Set();
}

} // namespace Tarnivex::Files
