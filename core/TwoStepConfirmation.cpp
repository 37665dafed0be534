/*
 * A click confirms only while armed; any other click arms and restarts the window from its own
 * timestamp.
 */
#include "TwoStepConfirmation.h"

namespace Tarnivex::Core {

TwoStepConfirmation::TwoStepConfirmation(const TimeSource& time) : time_(time) {}

bool TwoStepConfirmation::IsArmed() const
{
    // The comparison is strict: exactly 5 s after arming is too late.
    return armed_ && time_.GetTimestamp() - armedAt_ < time_.ToTimestampUnits(Window);
}

bool TwoStepConfirmation::Click()
{
    if (IsArmed()) {
        Reset();
        return true;
    }
    armed_ = true;
    armedAt_ = time_.GetTimestamp();
    return false;
}

void TwoStepConfirmation::Reset()
{
    armed_ = false;
    armedAt_ = 0;
}

} // namespace Tarnivex::Core
