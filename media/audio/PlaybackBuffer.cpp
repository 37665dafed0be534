/*
 * Holds received sound in a ring described by a read index and a fill count, both changed only
 * under the mutex. Writes append at the end and bound the delay by dropping old samples; reads
 * take from the front and switch prefilling on when the ring runs empty.
 */
#include "media/audio/PlaybackBuffer.h"

#include <algorithm>

namespace Tarnivex::Media {

PlaybackBuffer::PlaybackBuffer() : ring_(Capacity, 0.0f) {}

void PlaybackBuffer::Write(const float* samples, std::int32_t count)
{
    if (count <= 0)
        return;
    std::lock_guard lock(mutex_);
    // With 23,040 floats stored, writing 1,920 would reach 24,960: 5,760 are kept, 17,280 dropped,
    // and 7,680 remain after the write. The 64-bit sum avoids overflow for a huge count.
    if (static_cast<std::int64_t>(stored_) + count > HighWaterMark) {
        const std::int32_t keep = std::max(TrimTarget - count, 0);
        const std::int32_t discard = stored_ - std::min(keep, stored_);
        readIndex_ = (readIndex_ + discard) % Capacity;
        stored_ -= discard;
    }
    // Only the newest samples can fit; the trim above has already emptied the ring in this case.
    if (count > Capacity) {
        samples += count - Capacity;
        count = Capacity;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        ring_[(readIndex_ + stored_) % Capacity] = samples[i];
        ++stored_;
    }
}

std::int32_t PlaybackBuffer::Read(float* destination, std::int32_t count)
{
    std::lock_guard lock(mutex_);
    if (prefilling_ && stored_ < StartThreshold)
        return 0;
    prefilling_ = false;
    // Clearing the low bit asks for whole left/right pairs, and a negative count becomes 0.
    const std::int32_t n = std::min(stored_, std::max(count, 0) & ~1);
    // The copy splits at the ring's end: from index 95,000, 1,920 floats come as 1,000 and then
    // 920 from the start, leaving the index at 920.
    const std::int32_t first = std::min(n, Capacity - readIndex_);
    std::copy_n(ring_.data() + readIndex_, first, destination);
    std::copy_n(ring_.data(), n - first, destination + first);
    readIndex_ = (readIndex_ + n) % Capacity;
    stored_ -= n;
    if (stored_ == 0)
        prefilling_ = true;
    return n;
}

std::int32_t PlaybackBuffer::Stored() const
{
    std::lock_guard lock(mutex_);
    return stored_;
}

bool PlaybackBuffer::Prefilling() const
{
    std::lock_guard lock(mutex_);
    return prefilling_;
}

} // namespace Tarnivex::Media
