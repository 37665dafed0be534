#include "session/LatencyHistogram.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace Tarnivex::Session {

namespace {

// Below this many microseconds a bucket is one microsecond wide; above, each power of two has SubBuckets.
constexpr std::uint64_t ExactBelow = 128;
constexpr std::uint64_t SubBuckets = 64;
constexpr std::uint64_t LargestMicroseconds = (std::uint64_t{1} << 37) - 1;

} // namespace

std::size_t LatencyHistogram::BucketOf(double milliseconds)
{
    const double microseconds = std::round(milliseconds * 1000);
    const std::uint64_t v = microseconds >= static_cast<double>(LargestMicroseconds)
                                ? LargestMicroseconds
                                : static_cast<std::uint64_t>(microseconds);
    if (v < ExactBelow) {
        return static_cast<std::size_t>(v);
    }
    // v >> shift lies in [64, 128): the power of two picks the row, the six bits below the top one the
    // column.
    const auto shift = static_cast<std::uint64_t>(std::bit_width(v)) - 7;
    return static_cast<std::size_t>(ExactBelow + (shift - 1) * SubBuckets + ((v >> shift) - SubBuckets));
}

double LatencyHistogram::ValueOf(std::size_t bucket)
{
    if (bucket < ExactBelow) {
        return static_cast<double>(bucket) / 1000;
    }
    const std::uint64_t shift = (bucket - ExactBelow) / SubBuckets + 1;
    const std::uint64_t lower = ((bucket - ExactBelow) % SubBuckets + SubBuckets) << shift;
    const std::uint64_t width = std::uint64_t{1} << shift;
    return (static_cast<double>(lower) + static_cast<double>(width - 1) / 2) / 1000;
}

void LatencyHistogram::Add(double milliseconds)
{
    if (!std::isfinite(milliseconds) || milliseconds < 0) {
        return;
    }
    counts_[BucketOf(milliseconds)].fetch_add(1, std::memory_order_relaxed);
}

LatencyCounts LatencyHistogram::Read() const
{
    LatencyCounts counts;
    counts.Buckets.resize(BucketCount);
    for (std::size_t i = 0; i < BucketCount; ++i) {
        counts.Buckets[i] = counts_[i].load(std::memory_order_relaxed);
    }
    return counts;
}

LatencyCounts LatencyCounts::Since(const LatencyCounts& before) const
{
    LatencyCounts window = *this;
    for (std::size_t i = 0; i < std::min(window.Buckets.size(), before.Buckets.size()); ++i) {
        // A bucket only grows; a reading taken out of order counts nothing rather than wrapping around.
        window.Buckets[i] -= std::min(window.Buckets[i], before.Buckets[i]);
    }
    return window;
}

std::optional<LatencySummary> LatencyCounts::Summary() const
{
    std::uint64_t total = 0;
    for (const std::uint64_t n : Buckets) {
        total += n;
    }
    if (total == 0) {
        return std::nullopt;
    }
    // The bucket holding the value of nearest rank ceiling(p × n), as LatencySamples::Percentile ranks.
    const auto valueAt = [&](double fraction) {
        const auto rank = std::clamp<std::uint64_t>(
            static_cast<std::uint64_t>(std::ceil(fraction * static_cast<double>(total))), 1, total);
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < Buckets.size(); ++i) {
            seen += Buckets[i];
            if (seen >= rank) {
                return LatencyHistogram::ValueOf(i);
            }
        }
        return 0.0;
    };
    const auto top = static_cast<std::size_t>(
        std::distance(std::find_if(Buckets.rbegin(), Buckets.rend(), [](std::uint64_t n) { return n > 0; }),
                      Buckets.rend()) -
        1);
    return LatencySummary{
        valueAt(0.5), valueAt(0.95), LatencyHistogram::ValueOf(top),
        static_cast<std::int32_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::int32_t>::max()))};
}

} // namespace Tarnivex::Session
