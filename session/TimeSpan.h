#pragma once

#include "core/TimeSource.h"

#include <chrono>
#include <cstdint>

namespace Tarnivex::Session {

// Session times count in ticks of 100 ns.
using TimeSpan = Core::Ticks;

// A monotonic timestamp of the time source, in ticks.
inline TimeSpan TicksOf(const Core::TimeSource& time, std::int64_t timestamp)
{
    const std::int64_t frequency = time.TimestampFrequency();
    return TimeSpan(timestamp / frequency * 10000000 + timestamp % frequency * 10000000 / frequency);
}

inline double Milliseconds(TimeSpan span)
{
    return static_cast<double>(span.count()) / 10000.0;
}

} // namespace Tarnivex::Session
