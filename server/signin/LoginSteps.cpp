/*
 * Stores the new step before notifying, so that a listener reading Current() never sees the old
 * one.
 */
#include "server/signin/LoginSteps.h"

namespace Tarnivex::Server {

void LoginSteps::GoTo(LoginStep next)
{
    if (step_ == next)
        return;
    step_ = next;
    notify_(LoginChange::Step);
    notify_(LoginChange::SubmitLabel);
    notify_(LoginChange::AlternativeFactorLabel);
}

} // namespace Tarnivex::Server
