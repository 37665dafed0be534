#pragma once
// Waits for a state that has a change signal: on the signal, not by polling (needs Qt6::Test).
#include <QDeadlineTimer>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>

namespace Kestova::Testing {

// Serves events until the condition holds, looking again each time the sender emits the signal; true when
// it held before the limit. The spy is in place before the first look, so no emission is missed.
template <typename Sender, typename Signal, typename Condition>
bool WaitForSignal(const Sender* sender, Signal signal, Condition&& condition,
                   std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    QSignalSpy spy(sender, signal);
    const QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        spy.wait(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
    return true;
}

} // namespace Kestova::Testing
