/*
 * Computes the wait before the next relay probe and tells whether two relay lists differ. Lists
 * are compared as sorted pairs of host and online state, so their order has no effect. Nothing is
 * kept between calls.
 */
#include "server/http/NetworkCheckPlan.h"

#include <algorithm>

namespace Tarnivex::Server {

namespace {

constexpr std::chrono::nanoseconds ProbeInterval = std::chrono::seconds(60);

int Rank(const std::optional<bool>& online)
{
    return !online ? 0 : (*online ? 2 : 1);
}

} // namespace

std::chrono::nanoseconds NetworkCheckPlan::DelayBeforeProbe(std::optional<Clock::time_point> lastCheck,
                                                            Clock::time_point now)
{
    if (!lastCheck)
        return std::chrono::nanoseconds::zero();
    // A last check that lies ahead counts as 0 s elapsed. After 45 s the wait is 15 s, and from 60
    // s on it is zero.
    const auto elapsed =
        std::max<std::chrono::nanoseconds>(now - *lastCheck, std::chrono::nanoseconds::zero());
    return elapsed < ProbeInterval ? ProbeInterval - elapsed : std::chrono::nanoseconds::zero();
}

std::vector<std::pair<QString, std::optional<bool>>>
NetworkCheckPlan::State(const std::vector<std::optional<Contracts::RelayStatusDto>>& relays)
{
    std::vector<std::pair<QString, std::optional<bool>>> state;
    state.reserve(relays.size());
    // A null entry stays as an empty host, so gaining or losing one counts as a change.
    for (const auto& relay : relays)
        if (relay)
            state.emplace_back(relay->Host(), relay->Online());
        else
            state.emplace_back(QString(), std::nullopt);
    std::sort(state.begin(), state.end(), [](const auto& a, const auto& b) {
        if (const int c = QString::compare(a.first, b.first, Qt::CaseSensitive); c != 0)
            return c < 0;
        // Gives entries of the same host a fixed order, which the comparison of two lists needs.
        return Rank(a.second) < Rank(b.second);
    });
    return state;
}

bool NetworkCheckPlan::RelaysChanged(const RelayList& previous, const RelayList& current)
{
    if (!previous && !current)
        return false;
    if (!previous || !current)
        return true;
    return State(*previous) != State(*current);
}

} // namespace Tarnivex::Server
