// The sign-in page's enrolment of an authenticator app, its recovery codes, and the portal link.
#include "core/OwnerGuard.h"
#include "views/signin/LoginViewModel.h"

#include "server/auth/AuthClient.h"
#include "server/auth/TokenManager.h"
#include "server/http/ServerEndpoint.h"
#include "views/signin/LoginInput.h"
#include "views/signin/LoginMessages.h"

#include "localization/LoginTexts.h"

#include <QPointer>

#include <new>

namespace Tarnivex::Server {

using Localization::LoginTexts;

// HandleSignInResultAsync comes here with the setup token of its answer. The token is traded for a
// key; without one the page returns to the credentials, and the error is set after that step
// change.
QCoro::Task<> LoginViewModel::StartTwoFactorSetupAsync(QString setupToken)
{
    const Core::OwnerWatch owner(this);
    StopEmailLinkWait(false);
    TwoFactorSetupResult answer = co_await host_->Auth().StartTwoFactorSetupAsync(setupToken);
    // The page may be destroyed while the request runs. The watch lives in the coroutine frame, so
    // it can be asked before any member is touched.
    if (owner.Gone())
        co_return;
    if (answer.Key) {
        // From here the setup token carries the enrolment: the confirmation sends it with the code
        // and no password, so the typed secrets can go.
        fields_->ClearSecrets();
        enrolment_->Begin(setupToken, answer.Key->SharedKey(), answer.Key->QrCodePng());
        fields_->SetSetupCode(QString());
        status_->SetInformationMessage(std::nullopt);
        steps_->GoTo(LoginStep::TwoFactorSetup);
        Focus(LoginField::SetupCode);
        co_return;
    }
    BackToCredentials();
    if (answer.Failure)
        status_->SetErrorMessage(LoginMessages::Describe(*answer.Failure, true).first);
}

QCoro::Task<> LoginViewModel::ConfirmTwoFactorSetupAsync()
{
    const Core::OwnerWatch owner(this);
    status_->SetErrorMessage(std::nullopt);
    // Without a setup token there is nothing to confirm, so the user starts again from the
    // credentials.
    if (enrolment_->SetupToken().isNull()) {
        BackToCredentials();
        co_return;
    }
    const auto code = LoginInput::TryNormalizeTwoFactorCode(fields_->SetupCode());
    if (!code) {
        status_->SetErrorMessage(LoginTexts::SetupCodeHasSixDigits());
        Focus(LoginField::SetupCode);
        co_return;
    }
    // The lambda borrows the locals by reference, which holds because this frame stays suspended
    // until the guarded call ends.
    co_await GuardedAsync([&]() -> QCoro::Task<> {
        auto request =
            requests_.TwoFactorSetupConfirm(enrolment_->SetupToken(), *code, fields_->RememberMe());
        auto [result, recoveryCodes] =
            co_await host_->Tokens().ConfirmTwoFactorSetupAsync(std::move(request));
        if (owner.Gone())
            co_return;
        auto [message, outcome] = LoginMessages::Describe(result, true);
        if (outcome == LoginOutcome::SignedIn) {
            // SignedIn is put off: the user is kept with the enrolment so that the recovery codes
            // can be shown first. ContinueAfterRecoveryCodesAsync finishes the sign-in.
            enrolment_->Confirmed(*result.Tokens()->User(), recoveryCodes);
            fields_->SetSetupCode(QString());
            steps_->GoTo(LoginStep::RecoveryCodes);
        } else if (outcome == LoginOutcome::InvalidTwoFactorCode) {
            fields_->SetSetupCode(QString());
            status_->SetErrorMessage(message);
            Focus(LoginField::SetupCode);
        } else {
            // Only a rejected setup token ends the enrolment. Other failures keep the step and the
            // typed code for another try.
            if (result.ErrorCode() == u"invalid_setup_token")
                BackToCredentials();
            status_->SetErrorMessage(message);
        }
    });
}

QCoro::Task<> LoginViewModel::ContinueAfterRecoveryCodesAsync()
{
    if (const std::optional<Contracts::AppUserProfile> user = enrolment_->TakePendingUser())
        SignedIn(*user);
    co_return;
}

QCoro::Task<> LoginViewModel::OpenTwoFactorSetupAsync()
{
    const Core::OwnerWatch owner(this);
    // The path is relative, so the base address decides the result: a base path of /app/ gives
    // /app/account/login, while /app gives /account/login.
    const QUrl address = host_->Server().BaseAddress().resolved(QUrl(u"account/login"_qs));
    const bool opened = co_await host_->OpenUriAsync(address);
    if (owner.Gone())
        co_return;
    if (!opened)
        status_->SetErrorMessage(LoginTexts::BrowserNotOpened(address.toString()));
}

} // namespace Tarnivex::Server
