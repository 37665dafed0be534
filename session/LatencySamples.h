#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace Tarnivex::Session {

struct LatencySummary {
    double Median = 0;
    double P95 = 0;
    double Max = 0;
    std::int32_t Count = 0;

    bool operator==(const LatencySummary&) const = default;
    std::string ToString() const;
};

// The last 128 values of one latency, in ms. Safe from any thread; never allocates after construction.
class LatencySamples {
public:
    static constexpr std::size_t Capacity = 128;

    // Ignores values that are negative or not finite.
    void Add(double milliseconds);
    // None while empty.
    std::optional<LatencySummary> Summary() const;
    // Nearest rank of ascending values: the value at rank ceiling(p × n).
    static double Percentile(std::span<const double> sorted, double fraction);

private:
    mutable std::mutex mutex_;
    std::array<double, Capacity> ring_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;
};

} // namespace Tarnivex::Session
