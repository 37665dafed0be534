#pragma once

#include <QString>

#include <cstdint>

namespace Tarnivex::Session {

// One screen's clock reading and encoder figures from the agent's pong: its 90 kHz RTP clock at the
// moment it answered, and the encode times of its recent pictures.
struct ScreenClock {
    std::int32_t Screen = 0;
    std::uint32_t RtpTimestamp = 0;
    double EncodeMedianMilliseconds = 0;
    double EncodeP95Milliseconds = 0;
    QString Encoder;

    bool operator==(const ScreenClock&) const = default;
};

} // namespace Tarnivex::Session
