/*
 * Estimates queueing delay as a packet's arrival-minus-timestamp offset above the smallest offset
 * in a time window, which cancels the unknown difference between both clocks.
 */
#include "session/QueueDelayEstimator.h"

namespace Tarnivex::Session {

// The size must stay a power of two, since the head wraps by a bit mask; growth doubles it.
QueueDelayEstimator::QueueDelayEstimator() : ring_(1024) {}

void QueueDelayEstimator::PushBack(const Entry& entry)
{
    if (count_ == ring_.size()) {
        std::vector<Entry> larger(ring_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i) {
            larger[i] = At(i);
        }
        ring_ = std::move(larger);
        head_ = 0;
    }
    At(count_++) = entry;
}

double QueueDelayEstimator::Add(std::uint32_t rtpTimestamp, TimeSpan arrival)
{
    if (!hasPrevious_) {
        unwrapped_ = rtpTimestamp;
        hasPrevious_ = true;
    } else {
        // The signed difference survives timestamp wraparound: 0xFFFFFF00 to 0x00000100 adds 512.
        unwrapped_ += static_cast<std::int32_t>(rtpTimestamp - previous_);
    }
    previous_ = rtpTimestamp;
    const double offset =
        static_cast<double>(arrival.count()) / 1e7 - static_cast<double>(unwrapped_) / 90000.0;
    // Dropping entries no smaller than the new one keeps offsets ascending, so the front is the
    // minimum.
    while (count_ > 0 && At(count_ - 1).offset >= offset) {
        --count_;
    }
    PushBack({arrival, offset});
    while (count_ > 0 && At(0).arrival < arrival - Window) {
        head_ = (head_ + 1) & (ring_.size() - 1);
        --count_;
    }
    const double delay = (offset - At(0).offset) * 1000.0;
    return delay < 0 ? 0 : delay;
}

} // namespace Tarnivex::Session
