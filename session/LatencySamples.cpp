/*
 * Keeps recent latencies in a ring and summarises them on demand. Adding overwrites the oldest
 * slot once the ring is full; summarising copies the filled slots under the same mutex and sorts
 * the copy after releasing it, so a writer never waits for a sort.
 */
#include "session/LatencySamples.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace Tarnivex::Session {

std::string LatencySummary::ToString() const
{
    std::ostringstream text;
    text << "LatencySummary { Median = " << Median << ", P95 = " << P95 << ", Max = " << Max
         << ", Count = " << Count << " }";
    return text.str();
}

void LatencySamples::Add(double milliseconds)
{
    // A NaN would break the ordering that the sort relies on.
    if (!std::isfinite(milliseconds) || milliseconds < 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    ring_[next_] = milliseconds;
    next_ = (next_ + 1) % Capacity;
    count_ = std::min(count_ + 1, Capacity);
}

std::optional<LatencySummary> LatencySamples::Summary() const
{
    std::array<double, Capacity> values;
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        count = count_;
        // The filled slots are always the first count_ ones; their age order is lost, which
        // sorting makes irrelevant.
        std::copy_n(ring_.begin(), count, values.begin());
    }
    if (count == 0) {
        return std::nullopt;
    }
    const std::span<double> sorted(values.data(), count);
    std::sort(sorted.begin(), sorted.end());
    return LatencySummary{Percentile(sorted, 0.5), Percentile(sorted, 0.95), sorted.back(),
                          static_cast<std::int32_t>(count)};
}

double LatencySamples::Percentile(std::span<const double> sorted, double fraction)
{
    if (sorted.empty()) {
        return 0;
    }
    // With 10 values, 0.95 gives 9.5, hence rank 10 and index 9; a fraction of 0 is raised to rank
    // 1.
    const auto rank = static_cast<std::ptrdiff_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[static_cast<std::size_t>(
        std::clamp<std::ptrdiff_t>(rank, 1, static_cast<std::ptrdiff_t>(sorted.size())) - 1)];
}

} // namespace Tarnivex::Session
