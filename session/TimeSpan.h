#pragma once

#include <chrono>
#include <cstdint>

namespace Tarnivex::Session {

// Session times count in ticks of 100 ns, the resolution the agent's clock figures are written in.
using TimeSpan = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;

inline double Milliseconds(TimeSpan span)
{
    return static_cast<double>(span.count()) / 10000.0;
}

} // namespace Tarnivex::Session
