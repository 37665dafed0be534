#pragma once

#include "session/TimeSpan.h"

#include <cstdint>
#include <vector>

namespace Tarnivex::Session {

// How much later a frame arrives than the best-placed frame of the last 10 s, from RTP timestamps and
// arrival times. Belongs to one stream and its transport thread.
class QueueDelayEstimator {
public:
    QueueDelayEstimator();

    // The queue delay in ms, never negative.
    double Add(std::uint32_t rtpTimestamp, TimeSpan arrival);

    static constexpr TimeSpan Window{100000000};

private:
    struct Entry {
        TimeSpan arrival;
        double offset; // seconds
    };
    // A ring that grows and never shrinks, so a steady stream allocates nothing.
    std::size_t Size() const { return count_; }
    Entry& At(std::size_t i) { return ring_[(head_ + i) & (ring_.size() - 1)]; }
    void PushBack(const Entry& entry);

    bool hasPrevious_ = false;
    std::uint32_t previous_ = 0;
    std::int64_t unwrapped_ = 0;
    std::vector<Entry> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

} // namespace Tarnivex::Session
