#include "Confirmation.h"

#include <QPointer>

#include <chrono>

namespace Tarnivex::Core {

Confirmation::Confirmation(QObject* parent) : Confirmation(TimeSource::System(), parent) {}

Confirmation::Confirmation(TimeSource& time, QObject* parent) : QObject(parent), time_(time), rule_(time) {}

Confirmation::~Confirmation() = default;

bool Confirmation::click()
{
    const bool confirmed = rule_.Click();
    timer_.reset();
    if (!confirmed) {
        QPointer<Confirmation> self(this);
        timer_ = time_.StartTimer(
            std::chrono::duration_cast<std::chrono::nanoseconds>(TwoStepConfirmation::Window), [self] {
                if (self)
                    self->Expire();
            });
    }
    SetArmed(!confirmed);
    return confirmed;
}

void Confirmation::disarm()
{
    timer_.reset();
    Expire();
}

void Confirmation::Expire()
{
    // Runs inside the timer's own tick, which must not drop its handle: the spent handle goes with the
    // next click or Disarm.
    rule_.Reset();
    SetArmed(false);
}

void Confirmation::SetArmed(bool armed)
{
    if (isArmed_ == armed)
        return;
    isArmed_ = armed;
    Q_EMIT isArmedChanged();
}

} // namespace Tarnivex::Core
