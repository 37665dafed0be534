#pragma once

#include "server/signin/LoginChange.h"
#include "server/signin/LoginStep.h"

namespace Tarnivex::Server {

// The step the sign-in page shows, and the one way it changes.
class LoginSteps {
public:
    explicit LoginSteps(LoginNotify notify) : notify_(std::move(notify)) {}

    LoginStep Current() const { return step_; }
    bool Is(LoginStep step) const { return step_ == step; }
    // Every step but the first and the recovery codes asks for a code of some kind.
    bool IsCodeStep() const { return step_ != LoginStep::Credentials && step_ != LoginStep::RecoveryCodes; }

    // Moves to `next`. A real change raises the step, and the submit and alternative-factor labels that
    // depend on it, once each.
    void GoTo(LoginStep next);

private:
    LoginNotify notify_;
    LoginStep step_ = LoginStep::Credentials;
};

} // namespace Tarnivex::Server
