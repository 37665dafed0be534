/*
 * Pauses by waiting on a private latch that is never set, so only the time limit or a stop ends
 * it.
 */
#include "DelayAsync.h"

#include "AsyncLatch.h"

namespace Tarnivex::Core {

QCoro::Task<void> DelayAsync(TimeSource& time, std::chrono::nanoseconds span, std::stop_token stop)
{
    AsyncLatch never;
    co_await never.WaitAsync(stop, &time, span);
}

} // namespace Tarnivex::Core
