/*
 * Decides whether a click arms the button or confirms, by comparing timestamps; the timer only
 * ends the armed look. Both ends of the window go through SetArmed, which signals real changes
 * only.
 */
#include "DeviceConfirmation.h"

#include <QPointer>

namespace Tarnivex::Workspace {

DeviceConfirmation::DeviceConfirmation(Core::TimeSource& time, QObject* parent) : QObject(parent), time_(time)
{
}

DeviceConfirmation::~DeviceConfirmation() = default;

bool DeviceConfirmation::Click()
{
    // Read before the timer is dropped. The comparison is strict: a click after 4.9 s confirms,
    // one at exactly 5 s arms again.
    const bool withinWindow =
        armed_ && time_.GetTimestamp() - armedAt_ < time_.ToTimestampUnits(Core::Ticks(Window));
    timer_.reset();
    if (withinWindow) {
        SetArmed(false);
        return true;
    }
    armedAt_ = time_.GetTimestamp();
    QPointer<DeviceConfirmation> self(this);
    // The spent handle goes with the next click or Disarm: a timer never drops its own handle.
    timer_ = time_.StartTimer(Window, [self] {
        if (self)
            self->SetArmed(false);
    });
    SetArmed(true);
    return false;
}

void DeviceConfirmation::Disarm()
{
    timer_.reset();
    SetArmed(false);
}

void DeviceConfirmation::SetArmed(bool armed)
{
    if (armed_ == armed)
        return;
    armed_ = armed;
    Q_EMIT isArmedChanged();
}

} // namespace Tarnivex::Workspace
