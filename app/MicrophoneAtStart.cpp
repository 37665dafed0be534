/*
 * Answers at most once whether to switch the microphone on.
 */
#include "MicrophoneAtStart.h"

namespace Tarnivex::App {

MicrophoneAtStart::MicrophoneAtStart(std::function<bool()> enabled) : enabled_(std::move(enabled))
{
    if (!enabled_)
        enabled_ = [] { return false; };
}

bool MicrophoneAtStart::TryApply()
{
    if (!pending_ || ShownCount == 0)
        return false;
    // Spent before the option is read: an option that is off uses up the attempt too.
    pending_ = false;
    return enabled_();
}

} // namespace Tarnivex::App
