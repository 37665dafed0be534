#include "DelayAsync.h"

#include "AsyncLatch.h"

namespace Tarnivex::Core {

QCoro::Task<void> DelayAsync(TimeSource& time, std::chrono::nanoseconds span, std::stop_token stop)
{
    AsyncLatch never;
    auto pause = never.WaitAsync(stop, &time, span);
    co_await pause;
}

} // namespace Tarnivex::Core
