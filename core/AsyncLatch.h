#pragma once

#include "core/OperationCanceledException.h"
#include "core/TimeSource.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <stop_token>
#include <vector>

namespace Tarnivex::Core {

// A one-shot event that any number of coroutines of the main thread await with a stop token and a time
// limit. Every resumption is posted to the main thread's event loop.
class AsyncLatch {
public:
    AsyncLatch() = default;
    AsyncLatch(const AsyncLatch&) = delete;
    AsyncLatch& operator=(const AsyncLatch&) = delete;

    bool IsSet() const { return set_; }

    // Sets the latch and resumes every waiter (posted). Call on the main thread.
    void Set();

    // True once the latch is set; false when `limit` on `time` passes first; OperationCanceledException when
    // `stop` is requested first. The latch must outlive the wait.
    QCoro::Task<bool> WaitAsync(std::stop_token stop = {}, TimeSource* time = nullptr,
                                std::chrono::nanoseconds limit = std::chrono::nanoseconds::max());

private:
    enum class Outcome { Pending, Set, Timeout, Stopped };
    struct Waiter {
        std::coroutine_handle<> handle;
        Outcome outcome = Outcome::Pending;
    };
    static void Resume(const std::shared_ptr<Waiter>& waiter, Outcome outcome);

    bool set_ = false;
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

} // namespace Tarnivex::Core
