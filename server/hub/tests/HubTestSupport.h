#pragma once

#include "server/hub/HubConnection.h"

#include "WaitUntil.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace Tarnivex::Server::Hub::Testing {

// Runs the event loop until `done` holds or `limit` passes; the outcome of `done`.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    return Kestova::Testing::WaitUntil(done, limit);
}

// Lets the work that a test's objects left behind (aborted replies, coroutines that unwind on their next
// resumption, deferred deletions) finish before the test ends, so that nothing is left in flight when the
// process exits.
inline void Drain()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

class DrainAfterEachTest final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { Drain(); }
};

inline const bool DrainRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new DrainAfterEachTest);
    return true;
}();

// Retries at once, then after a few milliseconds, for ever; remembers what it was asked.
class QuickRetries final : public HubRetryPolicy {
public:
    std::optional<std::chrono::milliseconds> NextRetryDelay(const HubRetryContext& context) override
    {
        Contexts.push_back(context);
        if (GiveUpAfter >= 0 && context.PreviousRetryCount >= GiveUpAfter)
            return std::nullopt;
        return std::chrono::milliseconds(context.PreviousRetryCount == 0 ? 0 : 20);
    }
    std::vector<HubRetryContext> Contexts;
    long long GiveUpAfter = -1;
};

} // namespace Tarnivex::Server::Hub::Testing
