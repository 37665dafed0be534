// The sign-in page's second factors: the e-mail link and code, security keys (as second factor and
// alone), and the switches between the factors.
#include "core/OwnerGuard.h"
#include "views/signin/LoginViewModel.h"

#include "core/DelayAsync.h"
#include "core/ErrorSink.h"
#include "core/Trace.h"
#include "server/auth/AuthClient.h"
#include "server/auth/TokenManager.h"
#include "server/securitykeys/SecurityKeyClient.h"
#include "views/signin/LoginInput.h"
#include "views/signin/LoginMessages.h"

#include "localization/AuthTexts.h"
#include "localization/LoginTexts.h"

#include <QPointer>

#include <new>

namespace Tarnivex::Server {

using Localization::AuthTexts;
using Localization::LoginTexts;

namespace {

// Codes after which another poll or another typed code is pointless. The poll and the code entry
// both go back to the credentials on them, while other failures keep the link alive.
bool EndsTheWait(const QString& code)
{
    return code == u"locked_out" || code == u"client_outdated";
}

} // namespace

// E-mail link and code

void LoginViewModel::StartEmailLinkWait(const QString& token, bool rememberMe)
{
    // The previous wait is ended before the next begins, so two polls do not compete for the page.
    StopEmailLinkWait(false);
    // Nobody awaits the poll: it ends through the wait's cancellation, or on an answer that ends it.
    auto poll = WaitForEmailLinkAsync(factors_->BeginWait(token, rememberMe));
}

// Detaches the current wait, if there is one. With tellServer false nothing is sent, which suits a
// link that was answered, has expired or is about to be waited for again; with true the server is
// also asked to cancel it.
void LoginViewModel::StopEmailLinkWait(bool tellServer)
{
    const std::shared_ptr<EmailLinkWait> wait = factors_->EndWait();
    if (!wait || !tellServer)
        return;
    // The lambda captures nothing on purpose: it is destroyed when this method returns, while its
    // coroutine may still be suspended. Parameters are kept in the coroutine frame, and the shared
    // pointer keeps the token manager alive even if the page goes away.
    auto cancel = [](std::shared_ptr<TokenManager> tokens, QString token) -> QCoro::Task<> {
        try {
            co_await tokens->CancelEmailLinkAsync(std::move(token));
        } catch (...) {
            // The link expires on its own; nothing to show for a cancellation that did not arrive.
            Core::Trace(QStringLiteral("Annulation du lien par courriel non transmise : ") +
                        Core::DescribeError(std::current_exception()));
        }
    };
    auto running = cancel(host_->Tokens().shared_from_this(), wait->Token);
}

// Polls until the link is answered, expires or the wait is stopped. The wait is taken by value, so
// its token and stop source outlive its removal from factors_. After each await both the page and
// the stop request are checked before anything on the page is changed.
QCoro::Task<> LoginViewModel::WaitForEmailLinkAsync(std::shared_ptr<EmailLinkWait> wait)
{
    const Core::OwnerWatch owner(this);
    const std::stop_token stop = wait->Cancellation->get_token();
    std::chrono::nanoseconds delay = PendingPollDelay;
    while (!stop.stop_requested()) {
        try {
            co_await Core::DelayAsync(time_, delay, stop);
            if (owner.Gone() || stop.stop_requested())
                co_return;
            AuthResult result =
                co_await host_->Tokens().PollEmailLinkAsync(wait->Token, wait->RememberMe, stop);
            // An answer that arrives after the stop is dropped whatever it says, because another
            // step or a newer wait now owns the page.
            if (owner.Gone() || stop.stop_requested())
                co_return;
            auto [message, outcome] = LoginMessages::Describe(result, false);
            if (outcome == LoginOutcome::SignedIn) {
                SignedIn(*result.Tokens()->User());
                co_return;
            }
            // The usual "not yet" answer. The delay is set again because an earlier failure may
            // have left it at RetryPollDelay.
            if (outcome == LoginOutcome::EmailLinkPending) {
                delay = PendingPollDelay;
                continue;
            }
            // A final refusal. The wait is ended first, then the step changes, and the message
            // comes last so that it belongs to the credentials step.
            if (outcome == LoginOutcome::EmailLinkDenied || EndsTheWait(result.ErrorCode())) {
                StopEmailLinkWait(false);
                BackToCredentials();
                status_->SetErrorMessage(message);
                co_return;
            }
            // The poll keeps running when the user switches to a recovery code, since
            // UseRecoveryCode does not end the wait. An expiry is therefore shown only if the
            // e-mail step is still on screen.
            if (outcome == LoginOutcome::EmailLinkExpired) {
                StopEmailLinkWait(false);
                if (steps_->Is(LoginStep::EmailLink))
                    status_->SetErrorMessage(message);
                co_return;
            }
            // Other failures, such as an unreachable server, are treated as passing: no message,
            // just another poll after the retry delay.
            delay = RetryPollDelay;
        } catch (const std::bad_alloc&) {
            // Running out of memory is not a network failure, so it is passed on instead of being
            // retried.
            throw;
        } catch (...) {
            // Whatever was thrown, a stopped wait or a vanished page ends the poll quietly; any
            // other exception only delays the next poll.
            if (owner.Gone() || stop.stop_requested())
                co_return;
            delay = RetryPollDelay;
        }
    }
}

// Signs in with the code typed from the e-mail instead of the link. It holds its own reference to
// the wait, because the token and the remember-me choice are needed again after the wait has been
// ended, to send the code and perhaps to restart the poll.
QCoro::Task<> LoginViewModel::SubmitEmailCodeAsync(std::shared_ptr<EmailLinkWait> wait)
{
    const Core::OwnerWatch owner(this);
    status_->SetErrorMessage(std::nullopt);
    const auto code = LoginInput::TryNormalizeTwoFactorCode(fields_->EmailCode());
    if (!code) {
        status_->SetErrorMessage(LoginTexts::EmailCodeHasSixDigits());
        Focus(LoginField::EmailCode);
        co_return;
    }
    // The poll is stopped only once the code is well formed, so a typing mistake does not
    // interrupt it. It must stop before the request, or the link and the code could both complete
    // the sign-in.
    StopEmailLinkWait(false);
    co_await GuardedAsync(
        [&]() -> QCoro::Task<> {
            AuthResult result =
                co_await host_->Tokens().SubmitEmailCodeAsync(wait->Token, *code, wait->RememberMe);
            if (owner.Gone())
                co_return;
            auto [message, outcome] = LoginMessages::Describe(result, false);
            switch (outcome) {
            case LoginOutcome::SignedIn:
                SignedIn(*result.Tokens()->User());
                break;
            case LoginOutcome::EmailLinkDenied:
                BackToCredentials();
                status_->SetErrorMessage(message);
                break;
            // The link is dead, so no poll is restarted. The step stays, and with no wait left
            // UseEmailLinkAsync asks for a new link.
            case LoginOutcome::EmailLinkExpired:
                fields_->SetEmailCode(QString());
                status_->SetErrorMessage(message);
                break;
            // Only the code was wrong; the link itself can still be followed, so polling resumes
            // with the same token.
            case LoginOutcome::InvalidEmailCode:
                fields_->SetEmailCode(QString());
                StartEmailLinkWait(wait->Token, wait->RememberMe);
                status_->SetErrorMessage(message);
                Focus(LoginField::EmailCode);
                break;
            default:
                // For codes without a case of their own, the link is given up only if EndsTheWait
                // says so. Otherwise the poll stopped above has to be started again.
                if (EndsTheWait(result.ErrorCode())) {
                    BackToCredentials();
                } else {
                    StartEmailLinkWait(wait->Token, wait->RememberMe);
                }
                status_->SetErrorMessage(message);
                break;
            }
        },
        [&] {
            // The poll was stopped before the request. Without this restart, a link followed later
            // would go unnoticed.
            StartEmailLinkWait(wait->Token, wait->RememberMe);
            status_->SetErrorMessage(LoginMessages::ServerUnavailable());
        });
}

QCoro::Task<> LoginViewModel::UseEmailLinkAsync()
{
    factors_->CancelKeyOperation();
    status_->SetErrorMessage(std::nullopt);
    fields_->SetTwoFactorCode(QString());
    factors_->SetFactor(u"email"_qs);
    // The step is set before the sign-in below, which passes no method: SignInWithPasswordAsync
    // then takes "email" from the current step.
    steps_->GoTo(LoginStep::EmailLink);
    // A running wait means an e-mail is already out, so the user returns to it and no second one
    // is requested.
    if (factors_->Wait()) {
        Focus(LoginField::EmailCode);
        co_return;
    }
    co_await SignInWithPasswordAsync(QString(), std::nullopt);
}

// Security keys

QCoro::Task<> LoginViewModel::AnswerSecurityKeyAsync()
{
    const Core::OwnerWatch owner(this);
    status_->SetErrorMessage(std::nullopt);
    // Without a challenge the password sign-in is repeated, naming the key as method. If the
    // answer is SecurityKeyRequired, HandleSignInResultAsync stores the new challenge and, when no
    // PIN is missing, calls this method again.
    if (!factors_->Challenge()) {
        co_await SignInWithPasswordAsync(u"security-key"_qs, std::nullopt);
        co_return;
    }
    status_->SetIsBusy(true);
    std::optional<SecurityKeyResult> result = co_await CallSecurityKeyAsync(*factors_->Challenge());
    if (owner.Gone())
        co_return;
    // An empty result means the operation was cancelled, usually by a switch to another factor.
    // That is no error, so no message is shown.
    if (!result) {
        status_->SetIsBusy(false);
        co_return;
    }
    if (result->Succeeded()) {
        // A challenge is dropped as soon as it has been answered, so a later attempt has to obtain
        // a fresh one. When the key itself fails, the challenge stays for the next try.
        factors_->SetChallenge(std::nullopt);
        co_await SignInWithPasswordAsync(QString(), result->Assertion);
        if (owner.Gone())
            co_return;
    } else {
        status_->SetErrorMessage(DescribeSecurityKeyStatus(result->Status));
        Focus(LoginField::SecurityKeyPin);
    }
    status_->SetIsBusy(false);
}

// Asks the key to answer the challenge. A value is the key's own result, or Failed if the call
// threw; an empty optional means cancelled or page gone, and callers must then stay silent.
QCoro::Task<std::optional<SecurityKeyResult>>
LoginViewModel::CallSecurityKeyAsync(Contracts::SecurityKeyChallenge challenge)
{
    const Core::OwnerWatch owner(this);
    // The source is held locally as well, so a cancellation is still seen here after another step
    // has replaced the current operation.
    const std::shared_ptr<std::stop_source> source = factors_->BeginKeyOperation();
    std::optional<QString> pin;
    if (factors_->AsksPin())
        pin = fields_->SecurityKeyPin();
    std::optional<SecurityKeyResult> result;
    try {
        SecurityKeyResult answer = co_await host_->SecurityKeys().AnswerAsync(
            std::move(challenge), host_->ParentWindowHandle(), std::move(pin), source->get_token());
        // A late answer to a cancelled operation is discarded, or it would sign in from a step the
        // user has left.
        if (!source->stop_requested())
            result = std::move(answer);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        if (!source->stop_requested())
            result = SecurityKeyResult(SecurityKeyStatus::Failed);
    }
    if (owner.Gone())
        co_return std::nullopt;
    // The operation is ended by its own source, and the PIN is erased after every attempt, good or
    // bad, so it must be typed again for the next one.
    factors_->EndKeyOperation(source);
    fields_->SetSecurityKeyPin(QString());
    co_return result;
}

// Signs in with the key alone, without login or password. When a PIN is needed this takes two
// calls: the first, from another step, opens the key step and returns; the second, made on that
// step with the PIN typed, asks for the challenge.
QCoro::Task<> LoginViewModel::SignInWithSecurityKeyOnlyAsync()
{
    const Core::OwnerWatch owner(this);
    status_->SetErrorMessage(std::nullopt);
    enrolment_->SetShowTwoFactorSetup(false);
    status_->SetShowForgetDirectoryLogin(false);
    if (!steps_->Is(LoginStep::SecurityKey)) {
        factors_->SetFactor(QString());
        factors_->SetChallenge(std::nullopt);
        factors_->ClearAvailable();
        factors_->SetIsSecurityKeyOnly(true);
        if (factors_->AsksPin()) {
            fields_->ClearSecrets();
            steps_->GoTo(LoginStep::SecurityKey);
            Focus(LoginField::SecurityKeyPin);
            co_return;
        }
    }
    co_await GuardedAsync([&]() -> QCoro::Task<> {
        const bool rememberMe = requests_.RememberMe(fields_->RememberMe());
        SecurityKeyChallengeResult challenge = co_await host_->Auth().GetSecurityKeyChallengeAsync();
        if (owner.Gone())
            co_return;
        // Relies on the result holding a failure whenever it holds no challenge.
        if (!challenge.Challenge) {
            status_->SetErrorMessage(LoginMessages::Describe(*challenge.Failure, false).first);
        } else {
            std::optional<SecurityKeyResult> key = co_await CallSecurityKeyAsync(*challenge.Challenge);
            if (owner.Gone())
                co_return;
            // Three cases: the key failed, the key answered, or the operation was cancelled. The
            // last falls through both branches and shows nothing.
            if (key && !key->Succeeded()) {
                status_->SetErrorMessage(DescribeSecurityKeyStatus(key->Status));
                Focus(LoginField::SecurityKeyPin);
            } else if (key) {
                auto request = requests_.SecurityKeyLogin(*key->Assertion, fields_->RememberMe());
                AuthResult answer = co_await host_->Tokens().SecurityKeyLoginAsync(std::move(request));
                if (owner.Gone())
                    co_return;
                // These two codes are caught before the common dispatch because they need their
                // own wording when no password was given. The other answers go through
                // HandleSignInResultAsync.
                if (answer.ErrorCode() == u"invalid_security_key") {
                    status_->SetErrorMessage(AuthTexts::UnknownSecurityKey());
                } else if (answer.ErrorCode() == u"directory_sign_in_required") {
                    BackToCredentials();
                    status_->SetErrorMessage(AuthTexts::SecurityKeyAfterWindowsPassword());
                } else {
                    co_await HandleSignInResultAsync(std::move(answer), rememberMe, false);
                    if (owner.Gone())
                        co_return;
                }
            }
        }
    });
}

QCoro::Task<> LoginViewModel::UseSecurityKeyInsteadAsync()
{
    status_->SetErrorMessage(std::nullopt);
    fields_->SetTwoFactorCode(QString());
    fields_->SetRecoveryCode(QString());
    factors_->SetFactor(u"security-key"_qs);
    factors_->SetIsSecurityKeyOnly(false);
    steps_->GoTo(LoginStep::SecurityKey);
    // A PIN has to be typed first, and submitting it continues the sign-in. Without one the key
    // can be asked at once.
    if (factors_->AsksPin()) {
        Focus(LoginField::SecurityKeyPin);
        co_return;
    }
    co_await AnswerSecurityKeyAsync();
}

// Recovery and authenticator codes

void LoginViewModel::UseRecoveryCode()
{
    // Cancelling makes a pending CallSecurityKeyAsync return empty, so its answer cannot disturb
    // the recovery step. The factor is left as it was, which lets UseAlternativeFactorAsync find
    // the way back.
    factors_->CancelKeyOperation();
    status_->SetErrorMessage(std::nullopt);
    fields_->SetTwoFactorCode(QString());
    steps_->GoTo(LoginStep::RecoveryCode);
    Focus(LoginField::RecoveryCode);
}

void LoginViewModel::UseAuthenticator()
{
    factors_->CancelKeyOperation();
    status_->SetErrorMessage(std::nullopt);
    fields_->SetRecoveryCode(QString());
    factors_->SetFactor(u"authenticator"_qs);
    steps_->GoTo(LoginStep::TwoFactorCode);
    Focus(LoginField::TwoFactorCode);
}

// Returns from the recovery code to the factor in use before it, read from factors_. An e-mail
// wait that is still running is picked up again; otherwise a new link is requested.
QCoro::Task<> LoginViewModel::UseAlternativeFactorAsync()
{
    factors_->CancelKeyOperation();
    status_->SetErrorMessage(std::nullopt);
    fields_->SetRecoveryCode(QString());
    if (factors_->Factor() == u"security-key") {
        co_await UseSecurityKeyInsteadAsync();
    } else if (factors_->Factor() == u"email") {
        steps_->GoTo(LoginStep::EmailLink);
        if (factors_->Wait()) {
            Focus(LoginField::EmailCode);
        } else {
            co_await SignInWithPasswordAsync(QString(), std::nullopt);
        }
    } else {
        // Also the fallback when no factor has been set.
        steps_->GoTo(LoginStep::TwoFactorCode);
        Focus(LoginField::TwoFactorCode);
    }
}

} // namespace Tarnivex::Server
