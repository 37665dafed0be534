#pragma once

#include "session/LatencySamples.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace Tarnivex::Session {

// How many values of one latency fell in each bucket of a `LatencyHistogram`.
struct LatencyCounts {
    std::vector<std::uint64_t> Buckets;

    // What was added after `before`, an earlier reading of the same histogram.
    LatencyCounts Since(const LatencyCounts& before) const;
    // Median and 95th percentile by nearest rank, and the largest, each as its bucket's middle; none while
    // empty. The count stops at the largest int32.
    std::optional<LatencySummary> Summary() const;
};

// Every value of one latency since construction, in ms, counted in fixed buckets: each bucket is 1 µs wide
// up to 128 µs, then 1/64 of its own lower bound, so a value read back is within 1/128 of what was added,
// up to 2^37 µs (38 hours; larger values count as that). A measured window of any length is summarised
// from two readings without keeping its values. Safe from any thread; never allocates after construction.
class LatencyHistogram {
public:
    static constexpr std::size_t BucketCount = 2048;

    // Ignores values that are negative or not finite.
    void Add(double milliseconds);
    LatencyCounts Read() const;

    static std::size_t BucketOf(double milliseconds);
    // The middle of a bucket, in ms.
    static double ValueOf(std::size_t bucket);

private:
    std::array<std::atomic<std::uint64_t>, BucketCount> counts_{};
};

} // namespace Tarnivex::Session
