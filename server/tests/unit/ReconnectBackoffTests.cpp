/*
 * Checks how long the client waits between reconnect attempts, first the delay formula and then
 * the retry policy built on it. Jitter is handed in as a number or a fixed function, so each delay
 * is exact and no test waits.
 */
#include "server/hubclient/ReconnectBackoff.h"
#include "server/hubclient/TechnicianHubClient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tarnivex::Server;
using namespace Tarnivex::Core;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

struct BackoffCase {
    long long Attempt;
    double Jitter;
    double ExpectedSeconds;
};

class ReconnectBackoffTable : public ::testing::TestWithParam<BackoffCase> {};

TEST_P(ReconnectBackoffTable, FollowsTheSchedule)
{
    const auto& c = GetParam();
    const Ticks delay = ReconnectBackoff::GetDelay(c.Attempt, std::nullopt, c.Jitter);
    // A tick is 100 ns, so a second is 10,000,000 of them. Rounding keeps a value such as 59.97
    // from landing one tick short.
    EXPECT_EQ(delay, Ticks(std::llround(c.ExpectedSeconds * 10'000'000))) << c.Attempt << " " << c.Jitter;
}

// The base is 2^(attempt - 1) seconds, at most 60, and the delay is half of it plus jitter times
// the other half. Attempt 3 with 0.5 gives 2 + 1 = 3 s; attempt 7 would reach 64 and is held at
// 60. The largest attempt number shows that the doubling does not overflow, and NaN counts as
// jitter 0.
INSTANTIATE_TEST_SUITE_P(
    Attempts, ReconnectBackoffTable,
    ::testing::Values(
        // 1 or less: 1 s whatever the jitter.
        BackoffCase{-5, 0.7, 1}, BackoffCase{0, 1.0, 1}, BackoffCase{1, 0.0, 1}, BackoffCase{1, 1.0, 1},
        // From half of the base to the whole base.
        BackoffCase{2, 0.0, 1}, BackoffCase{2, 1.0, 2}, BackoffCase{3, 0.0, 2}, BackoffCase{3, 0.5, 3},
        BackoffCase{3, 1.0, 4}, BackoffCase{4, 0.0, 4}, BackoffCase{4, 1.0, 8}, BackoffCase{5, 0.0, 8},
        BackoffCase{5, 1.0, 16}, BackoffCase{6, 0.0, 16}, BackoffCase{6, 1.0, 32},
        // The base stops at 60 s.
        BackoffCase{7, 0.0, 30}, BackoffCase{7, 1.0, 60}, BackoffCase{11, 0.999, 59.97},
        BackoffCase{100, 0.0, 30}, BackoffCase{100, 1.0, 60},
        BackoffCase{std::numeric_limits<long long>::max(), 0.5, 45},
        // Jitter outside [0, 1] is clamped.
        BackoffCase{3, -3.0, 2}, BackoffCase{3, 7.5, 4}, BackoffCase{3, std::nan(""), 2}));

TEST(ReconnectBackoff, MinimumRaisesOnly)
{
    // The schedule gives 1 s here, which the minimum lifts to 5; the 16 s below are already above
    // it.
    EXPECT_EQ(ReconnectBackoff::GetDelay(1, Ticks(seconds(5)), 0.0), Ticks(seconds(5)));
    EXPECT_EQ(ReconnectBackoff::GetDelay(5, Ticks(seconds(5)), 1.0), Ticks(seconds(16)));
}

TEST(ForeverRetryPolicy, RetriesAtOnceThenBacksOffForEver)
{
    // Fixed jitter of 1.0 gives the full base each time.
    TechnicianHubClient::ForeverRetryPolicy policy([] { return 1.0; });
    Tarnivex::Server::Hub::HubRetryContext context;
    EXPECT_EQ(policy.NextRetryDelay(context), milliseconds(0));
    // From here on the count acts as the attempt number: 1 gives 1 s and 3 gives 4 s. A count of 0
    // retries without waiting.
    context.PreviousRetryCount = 1;
    EXPECT_EQ(policy.NextRetryDelay(context), milliseconds(1000));
    context.PreviousRetryCount = 3;
    EXPECT_EQ(policy.NextRetryDelay(context), milliseconds(4000));
    context.PreviousRetryCount = 1'000'000;
    // Even after a year the policy still returns a delay, so it does not give up.
    context.ElapsedTime = std::chrono::hours(24 * 365);
    EXPECT_EQ(policy.NextRetryDelay(context), milliseconds(60000));
}

} // namespace
