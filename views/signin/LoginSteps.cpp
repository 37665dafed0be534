/*
 * Stores a differing step before emitting stepChanged, so listeners read the new one.
 */
#include "views/signin/LoginSteps.h"

namespace Tarnivex::Server {

void LoginSteps::GoTo(Step next)
{
    if (step_ == next)
        return;
    step_ = next;
    Q_EMIT stepChanged();
}

} // namespace Tarnivex::Server
