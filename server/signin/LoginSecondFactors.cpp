/*
 * Keeps the state of the second sign-in factor: the methods on offer, the wait for an e-mail link
 * and the running security-key operation, and passes changes on through notify_. A wait runs from
 * BeginWait to EndWait, which also asks it to stop. A key operation is a stop source that the
 * caller gets from BeginKeyOperation and hands back to EndKeyOperation when it finishes.
 */
#include "server/signin/LoginSecondFactors.h"

#include "server/auth/AuthResult.h"

namespace Tarnivex::Server {

void LoginSecondFactors::SetFactor(QString value)
{
    // QString compares null and empty as equal, so isNull() is checked as well: going from null to
    // "" still counts as a change.
    if (factor_ == value && factor_.isNull() == value.isNull())
        return;
    factor_ = std::move(value);
    notify_(LoginChange::AlternativeFactorLabel);
}

void LoginSecondFactors::SetAvailable(const AuthResult& result)
{
    AssignFlag(canUseEmailLink_, result.CanUseTwoFactorMethod(u"email"_qs), notify_,
               LoginChange::CanUseEmailLink);
    AssignFlag(canUseAuthenticator_, result.CanUseTwoFactorMethod(u"authenticator"_qs), notify_,
               LoginChange::CanUseAuthenticator);
    AssignFlag(canUseSecurityKey_, result.CanUseTwoFactorMethod(u"security-key"_qs) && keyPlatformUsable_,
               notify_, LoginChange::CanUseSecurityKey);
}

void LoginSecondFactors::ClearAvailable()
{
    AssignFlag(canUseSecurityKey_, false, notify_, LoginChange::CanUseSecurityKey);
    AssignFlag(canUseEmailLink_, false, notify_, LoginChange::CanUseEmailLink);
    AssignFlag(canUseAuthenticator_, false, notify_, LoginChange::CanUseAuthenticator);
}

std::shared_ptr<EmailLinkWait> LoginSecondFactors::BeginWait(const QString& token, bool rememberMe)
{
    auto wait = std::make_shared<EmailLinkWait>();
    wait->Token = token;
    wait->RememberMe = rememberMe;
    // Replacing a running wait leaves the page waiting, so only a start from no wait notifies.
    const bool was = wait_ != nullptr;
    wait_ = wait;
    if (!was) {
        notify_(LoginChange::IsWaitingForEmailLink);
        notify_(LoginChange::SubmitLabel);
    }
    return wait;
}

std::shared_ptr<EmailLinkWait> LoginSecondFactors::EndWait()
{
    if (!wait_)
        return nullptr;
    // Emptied before the notifications, so that a listener no longer finds a wait; stop callbacks
    // run inside request_stop(), after the state has settled.
    std::shared_ptr<EmailLinkWait> wait = std::move(wait_);
    wait_.reset();
    notify_(LoginChange::IsWaitingForEmailLink);
    notify_(LoginChange::SubmitLabel);
    wait->Cancellation->request_stop();
    return wait;
}

std::shared_ptr<std::stop_source> LoginSecondFactors::BeginKeyOperation()
{
    CancelKeyOperation();
    auto operation = std::make_shared<std::stop_source>();
    keyOperation_ = operation;
    AssignFlag(isWaitingForSecurityKey_, true, notify_, LoginChange::IsWaitingForSecurityKey);
    return operation;
}

void LoginSecondFactors::EndKeyOperation(const std::shared_ptr<std::stop_source>& operation)
{
    // When operation B has replaced A, A's late call finds B here and must not clear B's waiting
    // flag.
    if (keyOperation_ != operation)
        return;
    keyOperation_.reset();
    AssignFlag(isWaitingForSecurityKey_, false, notify_, LoginChange::IsWaitingForSecurityKey);
}

void LoginSecondFactors::CancelKeyOperation()
{
    // The operation stays stored after the stop request; EndKeyOperation clears it.
    if (keyOperation_)
        keyOperation_->request_stop();
}

} // namespace Tarnivex::Server
