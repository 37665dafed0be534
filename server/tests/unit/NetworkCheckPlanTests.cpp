/*
 * Checks the two decisions behind a relay probe: how long to wait since the last one, and whether
 * a new relay list differs enough from the old one to count. The current time goes in as an
 * argument, so the waits are exact and nothing sleeps. The list comparison works on host and
 * online-state pairs, which State puts in a fixed order.
 */
#include "server/http/NetworkCheckPlan.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Server;
using namespace Tarnivex::Contracts;
using namespace std::chrono_literals;

namespace {

std::optional<RelayStatusDto> Relay(const char* host, std::optional<bool> online, int sessions = 0,
                                    double fill = 0.1)
{
    return RelayStatusDto(QString::fromLatin1(host), online, sessions, MakeList<QString>({u"turn:x"_qs}),
                          fill);
}

TEST(NetworkCheckPlan, DelayCountsDownFromSixtySecondsOnTheMonotonicClock)
{
    const NetworkCheckPlan::Clock::time_point now{1000s};
    EXPECT_EQ(NetworkCheckPlan::DelayBeforeProbe(std::nullopt, now), 0s);
    // 60 - 15 leaves 45 s; after 90 s the result would be -30 s and is held at zero.
    EXPECT_EQ(NetworkCheckPlan::DelayBeforeProbe(now - 15s, now), 45s);
    EXPECT_EQ(NetworkCheckPlan::DelayBeforeProbe(now - 90s, now), 0s);
    // A last check that lies ahead never stretches the wait past the interval.
    EXPECT_EQ(NetworkCheckPlan::DelayBeforeProbe(now + 300s, now), 60s);
}

TEST(NetworkCheckPlan, OnlyHostsAndOnlineStatesCount)
{
    auto list = [](std::vector<std::optional<RelayStatusDto>> relays) { return MakeList(std::move(relays)); };
    const auto base = list({Relay("b", true), Relay("a", false)});
    EXPECT_FALSE(NetworkCheckPlan::RelaysChanged(nullptr, nullptr));
    EXPECT_TRUE(NetworkCheckPlan::RelaysChanged(nullptr, base));
    // Order, session count (5) and fill (0.9) all differ here, yet nothing counts as changed.
    EXPECT_FALSE(NetworkCheckPlan::RelaysChanged(base, list({Relay("a", false, 5, 0.9), Relay("b", true)})));
    EXPECT_TRUE(NetworkCheckPlan::RelaysChanged(base, list({Relay("a", true), Relay("b", true)})));
    EXPECT_TRUE(NetworkCheckPlan::RelaysChanged(base, list({Relay("a", false)})));
    EXPECT_TRUE(NetworkCheckPlan::RelaysChanged(base, list({Relay("a", std::nullopt), Relay("b", true)})));
    const auto twins = list({Relay("a", true), Relay("a", true)});
    EXPECT_FALSE(NetworkCheckPlan::RelaysChanged(twins, list({Relay("a", true), Relay("a", true)})));
    // Equal hosts are ordered by state too, with unknown before false before true, so a host
    // listed twice compares the same in either order.
    const auto state =
        NetworkCheckPlan::State(*list({Relay("a", true), Relay("a", std::nullopt), Relay("a", false)}));
    EXPECT_EQ(state[0].second, std::nullopt);
    EXPECT_EQ(state[1].second, false);
    EXPECT_EQ(state[2].second, true);
}

} // namespace
