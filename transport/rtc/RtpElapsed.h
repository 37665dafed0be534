#pragma once

#include <cstdint>

namespace Tarnivex::Transport::Native {

// The time of a sending track's frames since its timestamp offset, in clock-rate units, from their 32-bit
// RTP timestamps: it goes on rising past a wrap of the timestamps (13 h 15 min at 90 kHz, 24 h 51 min at
// 48 kHz), so that the PTS made from it keep rising while the payloader, which keeps the low 32 bits of
// offset + PTS × rate, writes the timestamps asked for.
class RtpElapsed {
public:
    explicit RtpElapsed(std::uint32_t offset = 0) : last_(offset) {}

    // The frame's time: a step of less than 2^31 from the last frame (the offset, for the first) goes
    // forwards, a larger one goes back (a frame late by that much), never before the offset.
    std::uint64_t Advance(std::uint32_t timestamp)
    {
        const auto step = static_cast<std::int32_t>(timestamp - last_);
        const auto back = static_cast<std::uint64_t>(-static_cast<std::int64_t>(step));
        elapsed_ =
            step >= 0 ? elapsed_ + static_cast<std::uint64_t>(step) : (back > elapsed_ ? 0 : elapsed_ - back);
        last_ = timestamp;
        return elapsed_;
    }

private:
    std::uint32_t last_;
    std::uint64_t elapsed_ = 0;
};

} // namespace Tarnivex::Transport::Native
