#pragma once

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace Tarnivex::Core {

// Time spans of the wire and of the session rules are counted in ticks of 100 ns.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

// A pending one-shot timer; destroying the handle cancels it.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
};

// Where the services read the time and start their timers, so that tests can drive time by hand instead of
// sleeping. Timers fire on the event loop of the thread that started them.
class TimeSource {
public:
    virtual ~TimeSource() = default;

    // Monotonic timestamp, in TimestampFrequency() units per second; never goes backwards.
    virtual std::int64_t GetTimestamp() const = 0;
    virtual std::int64_t TimestampFrequency() const = 0;
    virtual QDateTime GetUtcNow() const = 0;

    // Calls `fire` once after `delay`, unless the handle is destroyed first. `fire` must not destroy the
    // handle synchronously.
    virtual std::unique_ptr<TimerHandle> StartTimer(std::chrono::nanoseconds delay,
                                                    std::function<void()> fire) = 0;

    // Converts a span to timestamp units, saturating at the largest 64-bit value.
    std::int64_t ToTimestampUnits(Ticks span) const;

    // The system clocks: steady_clock and the UTC wall clock, Qt timers.
    static TimeSource& System();
};

// A time span in the invariant "[d.]hh:mm:ss[.fffffff]" form of the diagnostics.
QString FormatSpan(Ticks span);

} // namespace Tarnivex::Core
