/*
 * Tracks the second step of a sign-in: the chosen factor, the factors on offer, and the two waits
 * that can be running, for an emailed link and for a security key. Each wait has a stop source
 * shared with the code that performs it, so that it can be stopped from here. All changes are
 * signalled to the page.
 */
#include "views/signin/LoginSecondFactors.h"

#include "server/auth/AuthResult.h"
#include "views/signin/LoginText.h"

namespace Tarnivex::Server {

void LoginSecondFactors::SetFactor(QString value)
{
    // QString treats null and empty as equal, so the null test is needed to notice a change
    // between the two.
    if (factor_ == value && factor_.isNull() == value.isNull())
        return;
    factor_ = std::move(value);
    Q_EMIT factorChanged();
}

void LoginSecondFactors::SetAvailable(const AuthResult& result)
{
    // A security key is offered only when the server allows it and this machine can use one.
    SetAvailable(result.CanUseTwoFactorMethod(u"email"_qs), result.CanUseTwoFactorMethod(u"authenticator"_qs),
                 result.CanUseTwoFactorMethod(u"security-key"_qs) && keyPlatformUsable_);
}

void LoginSecondFactors::ClearAvailable()
{
    SetAvailable(false, false, false);
}

void LoginSecondFactors::SetAvailable(bool email, bool authenticator, bool securityKey)
{
    AssignValue(*this, canUseEmailLink_, email, &LoginSecondFactors::canUseEmailLinkChanged);
    AssignValue(*this, canUseAuthenticator_, authenticator, &LoginSecondFactors::canUseAuthenticatorChanged);
    AssignValue(*this, canUseSecurityKey_, securityKey, &LoginSecondFactors::canUseSecurityKeyChanged);
}

void LoginSecondFactors::SetIsSecurityKeyOnly(bool value)
{
    AssignValue(*this, isSecurityKeyOnly_, value, &LoginSecondFactors::isSecurityKeyOnlyChanged);
}

void LoginSecondFactors::SetIsWaitingForSecurityKey(bool value)
{
    AssignValue(*this, isWaitingForSecurityKey_, value, &LoginSecondFactors::isWaitingForSecurityKeyChanged);
}

std::shared_ptr<EmailLinkWait> LoginSecondFactors::BeginWait(const QString& token, bool rememberMe)
{
    auto wait = std::make_shared<EmailLinkWait>();
    wait->Token = token;
    wait->RememberMe = rememberMe;
    const bool was = wait_ != nullptr;
    wait_ = wait;
    // Replacing a running wait leaves the page waiting as before, so only the first one signals.
    if (!was)
        Q_EMIT isWaitingForEmailLinkChanged();
    return wait;
}

std::shared_ptr<EmailLinkWait> LoginSecondFactors::EndWait()
{
    if (!wait_)
        return nullptr;
    std::shared_ptr<EmailLinkWait> wait = std::move(wait_);
    wait_.reset();
    Q_EMIT isWaitingForEmailLinkChanged();
    // Stop callbacks run inside this call. The wait is already detached by then, so they find none
    // running.
    wait->Cancellation->request_stop();
    return wait;
}

std::shared_ptr<std::stop_source> LoginSecondFactors::BeginKeyOperation()
{
    // The previous operation is told to stop before its place is taken; its owner may still finish
    // later.
    CancelKeyOperation();
    auto operation = std::make_shared<std::stop_source>();
    keyOperation_ = operation;
    SetIsWaitingForSecurityKey(true);
    return operation;
}

void LoginSecondFactors::EndKeyOperation(const std::shared_ptr<std::stop_source>& operation)
{
    // If A was replaced by B, the late end of A does not match and B keeps its waiting state.
    if (keyOperation_ != operation)
        return;
    keyOperation_.reset();
    SetIsWaitingForSecurityKey(false);
}

void LoginSecondFactors::CancelKeyOperation()
{
    // Only asks. The operation stays registered and the page keeps waiting until EndKeyOperation
    // is called for it.
    if (keyOperation_)
        keyOperation_->request_stop();
}

} // namespace Tarnivex::Server
