#pragma once

#include "core/TimeSource.h"

#include <cstdint>

namespace Tarnivex::Core {

// The clock rule of a dangerous button: the first click arms it, a second click within 5 s confirms.
// It reads the monotonic clock, so a change of the wall clock neither arms nor disarms it.
class TwoStepConfirmation {
public:
    static constexpr Ticks Window{50'000'000};

    explicit TwoStepConfirmation(const TimeSource& time);

    bool IsArmed() const;
    // True: confirmed (and disarmed). False: armed from now on.
    bool Click();
    void Reset();

private:
    const TimeSource& time_;
    bool armed_ = false;
    std::int64_t armedAt_ = 0;
};

} // namespace Tarnivex::Core
