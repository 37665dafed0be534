#pragma once
// Waits for a condition that no signal announces, serving this thread's events meanwhile; true when it
// held before the limit. Where the object has a signal for the thing, wait on the signal (SignalWait.h).
#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <thread>

namespace Kestova::Testing {

template <typename Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        if (QCoreApplication::instance() != nullptr)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

} // namespace Kestova::Testing
