#pragma once

#include "core/AsyncLatch.h"

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <stop_token>

namespace Tarnivex::Files {

// Admits one copy of a direction at a time, in the order they asked; a copy that is cancelled while it
// waits leaves the queue (Core::OperationCanceledException). Main thread only.
class CopyGate {
public:
    QCoro::Task<void> AcquireAsync(std::stop_token stop);
    void Release();
    bool IsTaken() const { return taken_; }

private:
    bool taken_ = false;
    std::deque<std::shared_ptr<Core::AsyncLatch>> waiters_;
};

} // namespace Tarnivex::Files
