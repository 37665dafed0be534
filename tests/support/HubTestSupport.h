#pragma once

#include "server/hub/HubConnection.h"

#include "EventLoop.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace Kestova::Testing::Hub {

// Drains the event loop after each test, so that nothing is left in flight when the process exits.
class DrainAfterEachTest final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { Kestova::Testing::DrainEvents(); }
};

inline const bool DrainRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new DrainAfterEachTest);
    return true;
}();

// Retries at once, then after a few milliseconds, for ever; remembers what it was asked.
class QuickRetries final : public Tarnivex::Server::Hub::HubRetryPolicy {
public:
    std::optional<std::chrono::milliseconds>
    NextRetryDelay(const Tarnivex::Server::Hub::HubRetryContext& context) override
    {
        Contexts.push_back(context);
        if (GiveUpAfter >= 0 && context.PreviousRetryCount >= GiveUpAfter)
            return std::nullopt;
        return std::chrono::milliseconds(context.PreviousRetryCount == 0 ? 0 : 20);
    }
    std::vector<Tarnivex::Server::Hub::HubRetryContext> Contexts;
    long long GiveUpAfter = -1;
};

} // namespace Kestova::Testing::Hub
