#pragma once

#include "AsyncLatch.h"

#include <deque>
#include <memory>

namespace Tarnivex::Core {

// A gate that admits one holder at a time, in arrival order (a semaphore of capacity 1 for coroutines on
// the main thread).
class AsyncGate {
public:
    // True once this caller holds the gate; false when `limit` on `time` passed first.
    QCoro::Task<bool> AcquireAsync(TimeSource* time = nullptr,
                                   std::chrono::nanoseconds limit = std::chrono::nanoseconds::max());
    // Hands the gate to the next waiter, or frees it.
    void Release();
    bool IsTaken() const { return taken_; }

    // Releases a gate that its holder acquired when the hold ends, on every path out of the holder's scope.
    class Hold {
    public:
        explicit Hold(AsyncGate& gate) : gate_(gate) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { gate_.Release(); }

    private:
        AsyncGate& gate_;
    };

private:
    bool taken_ = false;
    std::deque<std::shared_ptr<AsyncLatch>> waiters_;
};

} // namespace Tarnivex::Core
