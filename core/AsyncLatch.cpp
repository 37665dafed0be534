/*
 * Parks each waiting coroutine in a shared record that the latch, the timer and the stop callback
 * can all reach. Whichever of them is delivered first through the event loop settles the outcome,
 * and WaitAsync turns that into true, false or an exception.
 */
#include "AsyncLatch.h"

#include "PostToMain.h"

#include <algorithm>

namespace Tarnivex::Core {

void AsyncLatch::Set()
{
    if (set_)
        return;
    set_ = true;
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters)
        PostToMain([waiter] { Resume(waiter, Outcome::Set); });
}

void AsyncLatch::Resume(const std::shared_ptr<Waiter>& waiter, Outcome outcome)
{
    // Several resumptions may be queued for one waiter; only the first may run, since resuming a
    // handle twice is undefined behaviour.
    if (waiter->outcome != Outcome::Pending || !waiter->handle)
        return;
    waiter->outcome = outcome;
    waiter->handle.resume();
}

QCoro::Task<bool> AsyncLatch::WaitAsync(std::stop_token stop, TimeSource* time,
                                        std::chrono::nanoseconds limit)
{
    if (set_)
        co_return true;
    if (stop.stop_requested())
        throw OperationCanceledException();
    auto waiter = std::make_shared<Waiter>();
    waiters_.push_back(waiter);
    std::stop_callback onStop(stop, [waiter] { PostToMain([waiter] { Resume(waiter, Outcome::Stopped); }); });
    std::unique_ptr<TimerHandle> timer;
    // The maximum duration means no limit, so no timer is started.
    if (limit != std::chrono::nanoseconds::max()) {
        TimeSource& clock = time ? *time : TimeSource::System();
        timer =
            clock.StartTimer(limit, [waiter] { PostToMain([waiter] { Resume(waiter, Outcome::Timeout); }); });
    }
    struct Suspend {
        std::shared_ptr<Waiter> waiter;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->handle = handle; }
        void await_resume() const noexcept {}
    };
    co_await Suspend{waiter};
    // Set has already emptied the list; this removes the entry after a timeout or a stop.
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
    if (waiter->outcome == Outcome::Stopped)
        throw OperationCanceledException();
    co_return waiter->outcome == Outcome::Set;
}

} // namespace Tarnivex::Core
