// The sign-in page's credential steps: password and directory sign-in, and the dispatch of every answer.
#include "core/OwnerGuard.h"
#include "views/signin/LoginViewModel.h"

#include "server/auth/AuthClient.h"
#include "server/auth/DirectoryLoginPins.h"
#include "server/auth/DirectoryPasswords.h"
#include "server/auth/TokenManager.h"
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

// The answers that send the technician back to the password.
bool SendsBackToCredentials(const QString& code)
{
    // Compared case-sensitively: "locked_out" leads back to the password, "LOCKED_OUT" does not. A
    // code left out of this list keeps the user on the current step.
    static const QStringList codes{u"locked_out"_qs,
                                   u"not_allowed"_qs,
                                   u"invalid_credentials"_qs,
                                   u"directory_account_locked"_qs,
                                   u"directory_attempts_limited"_qs,
                                   u"directory_password_expired"_qs,
                                   u"directory_sign_in_required"_qs,
                                   u"directory_account_restricted"_qs};
    return !code.isNull() && codes.contains(code);
}

} // namespace

// The one path for the password and for each second factor that accompanies it. Nothing is kept on
// a half-finished sign-in: every attempt sends login and password again and adds what the current
// step holds. On the authenticator step, " 123-456 " is sent as code 123456 with no recovery code;
// on the credentials step both stay null.
QCoro::Task<>
LoginViewModel::SignInWithPasswordAsync(QString method,
                                        std::optional<Contracts::SecurityKeyAssertion> assertion)
{
    const Core::OwnerWatch owner(this);
    status_->SetErrorMessage(std::nullopt);
    factors_->SetIsSecurityKeyOnly(false);
    enrolment_->SetShowTwoFactorSetup(false);
    status_->SetShowForgetDirectoryLogin(false);

    const auto login = LoginInput::TryNormalizeEmail(fields_->Email());
    if (!login) {
        status_->SetErrorMessage(LoginTexts::EnterEmailOrLogin());
        Focus(LoginField::Email);
        co_return;
    }
    // This can also happen on a second-factor step, where the password is needed again. The user
    // is therefore taken back to the field that is missing, and the e-mail poll is stopped because
    // its step is being left.
    if (!LoginInput::IsAcceptablePassword(fields_->Password())) {
        StopEmailLinkWait(false);
        steps_->GoTo(LoginStep::Credentials);
        status_->SetErrorMessage(LoginTexts::EnterPassword());
        Focus(LoginField::Password);
        co_return;
    }
    // Stays null unless the authenticator step is showing, so a code left over from another step
    // is not sent.
    QString code;
    if (steps_->Is(LoginStep::TwoFactorCode)) {
        const auto normalized = LoginInput::TryNormalizeTwoFactorCode(fields_->TwoFactorCode());
        if (!normalized) {
            status_->SetErrorMessage(LoginTexts::CodeHasSixDigits());
            Focus(LoginField::TwoFactorCode);
            co_return;
        }
        code = *normalized;
    }
    QString recovery;
    if (steps_->Is(LoginStep::RecoveryCode)) {
        const auto normalized = LoginInput::TryNormalizeRecoveryCode(fields_->RecoveryCode());
        if (!normalized) {
            status_->SetErrorMessage(LoginTexts::EnterRecoveryCode());
            Focus(LoginField::RecoveryCode);
            co_return;
        }
        recovery = *normalized;
    }

    co_await GuardedAsync([&]() -> QCoro::Task<> {
        QString effectiveMethod = method;
        // A method passed by the caller wins. The current step is consulted only for a null one,
        // and only the e-mail step supplies a value.
        if (effectiveMethod.isNull() && steps_->Is(LoginStep::EmailLink))
            effectiveMethod = u"email"_qs;
        const bool rememberMe = requests_.RememberMe(fields_->RememberMe());

        // Stays empty when a branch below has already shown its own error; the common dispatch is
        // then skipped and does not overwrite it.
        std::optional<AuthResult> result;
        bool directory = false;
        // Only the login goes out at this point. The answer decides which request, if any, will
        // carry the password.
        SignInMethodResult signInMethod = co_await host_->Auth().GetSignInMethodAsync(*login);
        if (owner.Gone())
            co_return;
        if (signInMethod.Failure) {
            result = std::move(signInMethod.Failure);
        } else if (signInMethod.Method && signInMethod.Method->Method() == u"directory") {
            // Remembers that this login belongs to a directory. If a later answer for the same
            // login no longer says "directory", the IsPinned branch below stops before the
            // password goes into an ordinary login request.
            host_->DirectoryPins().Pin(*login);
            directory = true;
            AuthResult answer = co_await SignInWithDirectoryAsync(*signInMethod.Method, *login, code,
                                                                  recovery, effectiveMethod, assertion);
            if (owner.Gone())
                co_return;
            result = std::move(answer);
        } else if (host_->DirectoryPins().IsPinned(*login)) {
            // Refused without sending the password. The user is offered to forget the remembered
            // directory login, for the case where the account really has changed.
            status_->SetErrorMessage(AuthTexts::DirectoryPinned());
            Focus(LoginField::Email);
            status_->SetShowForgetDirectoryLogin(true);
        } else if (DirectoryPasswords::IsWindowsLogin(*login)) {
            // A login such as ACME\marc, or marc without an @, is a Windows login. If the server
            // does not know it as a directory login, the password is not sent.
            status_->SetErrorMessage(AuthTexts::UnknownWindowsLogin());
            Focus(LoginField::Email);
        } else {
            auto request = requests_.Login(*login, fields_->Password(), code, recovery, fields_->RememberMe(),
                                           effectiveMethod, assertion);
            AuthResult answer = co_await host_->Tokens().LoginAsync(std::move(request));
            if (owner.Gone())
                co_return;
            result = std::move(answer);
        }
        if (result) {
            co_await HandleSignInResultAsync(std::move(*result), rememberMe, directory);
            if (owner.Gone())
                co_return;
        }
    });
}

// Signs in through the directory, renewing an expired challenge once. At most two login requests
// are made: the first with the method passed in, the second with a renewed one if the first answer
// was "sign_in_expired".
QCoro::Task<AuthResult>
LoginViewModel::SignInWithDirectoryAsync(Contracts::SignInMethodResponse method, QString login, QString code,
                                         QString recoveryCode, QString twoFactorMethod,
                                         std::optional<Contracts::SecurityKeyAssertion> assertion)
{
    const Core::OwnerWatch owner(this);
    int renewals = 0;
    for (;;) {
        // Checked on each round, since a renewed method may also come without connectors. The
        // failure is built locally in the form of a server answer, so the caller handles it like
        // the others.
        if (!method.Connectors() || method.Connectors()->empty())
            co_return AuthResult::Failure(503, u"directory_unavailable"_qs, std::nullopt);
        auto request = requests_.DirectoryLogin(method, fields_->Password(), code, recoveryCode,
                                                fields_->RememberMe(), twoFactorMethod, assertion);
        AuthResult result = co_await host_->Tokens().DirectoryLoginAsync(std::move(request));
        // The value returned here does not matter: the caller has its own watch and leaves before
        // using it.
        if (owner.Gone())
            co_return result;
        // With renewals at 0 an expired answer goes on to the renewal; at 1 it is returned as it
        // is, which keeps a server that always answers "expired" from looping forever.
        if (result.ErrorCode() != u"sign_in_expired" || renewals > 0)
            co_return result;
        SignInMethodResult renewed = co_await host_->Auth().GetSignInMethodAsync(login);
        if (owner.Gone())
            co_return result;
        if (renewed.Method && renewed.Method->Method() == u"directory") {
            method = *renewed.Method;
            ++renewals;
            continue;
        }
        // A failed renewal explains more than the expiry and replaces it. If the login is simply
        // no longer a directory one, the expired answer is returned.
        if (renewed.Failure)
            co_return *renewed.Failure;
        co_return result;
    }
}

// Turns an answer into the next step, for password, directory and key-only sign-ins alike. Cases
// that choose a step or focus return themselves; those that break are handled by error code at the
// end.
QCoro::Task<> LoginViewModel::HandleSignInResultAsync(AuthResult result, bool rememberMe, bool directory)
{
    auto [message, outcome] = LoginMessages::Describe(result, directory);
    switch (outcome) {
    case LoginOutcome::SignedIn:
        SignedIn(*result.Tokens()->User());
        co_return;
    case LoginOutcome::TwoFactorRequired:
        factors_->SetFactor(u"authenticator"_qs);
        factors_->SetAvailable(result);
        // The sign-in now continues with another factor, so a poll left from the e-mail factor
        // must not finish it behind this step.
        StopEmailLinkWait(false);
        ClearFactorInputs();
        steps_->GoTo(LoginStep::TwoFactorCode);
        Focus(LoginField::TwoFactorCode);
        co_return;
    case LoginOutcome::EmailLinkSent:
        factors_->SetFactor(u"email"_qs);
        factors_->SetAvailable(result);
        ClearFactorInputs();
        fields_->SetEmailCode(QString());
        steps_->GoTo(LoginStep::EmailLink);
        // Also ends any earlier wait, which is why this case has no stop of its own. The
        // remember-me choice travels with the wait because the sign-in completes later, in the
        // poll.
        StartEmailLinkWait(result.EmailLinkToken(), rememberMe);
        Focus(LoginField::EmailCode);
        co_return;
    case LoginOutcome::EmailLinkUnavailable:
        // The factor stays "email" although the recovery step is shown, so
        // UseAlternativeFactorAsync can try the e-mail again.
        factors_->SetFactor(u"email"_qs);
        factors_->SetAvailable(result);
        StopEmailLinkWait(false);
        status_->SetInformationMessage(std::nullopt);
        fields_->SetRecoveryCode(QString());
        steps_->GoTo(LoginStep::RecoveryCode);
        status_->SetErrorMessage(message);
        Focus(LoginField::RecoveryCode);
        co_return;
    case LoginOutcome::InvalidTwoFactorCode:
        fields_->SetTwoFactorCode(QString());
        fields_->SetRecoveryCode(QString());
        status_->SetErrorMessage(message);
        // This answer arrives for both kinds of code and the step does not change, so the step
        // tells which field to return to.
        Focus(steps_->Is(LoginStep::RecoveryCode) ? LoginField::RecoveryCode : LoginField::TwoFactorCode);
        co_return;
    case LoginOutcome::SecurityKeyRequired:
        factors_->SetFactor(u"security-key"_qs);
        factors_->SetAvailable(result);
        StopEmailLinkWait(false);
        ClearFactorInputs();
        factors_->SetIsSecurityKeyOnly(false);
        factors_->SetChallenge(result.SecurityKey());
        steps_->GoTo(LoginStep::SecurityKey);
        // The key is asked at once if no PIN is needed or one is already typed.
        // CallSecurityKeyAsync empties the PIN after each attempt, so when a PIN is in use a
        // repeated demand waits for input here instead of calling the key again.
        if (!factors_->AsksPin() || !fields_->SecurityKeyPin().isEmpty()) {
            co_await AnswerSecurityKeyAsync();
        } else {
            Focus(LoginField::SecurityKeyPin);
        }
        co_return;
    case LoginOutcome::InvalidSecurityKey:
        // The rejected challenge is dropped; the next attempt finds none and requests another.
        factors_->SetChallenge(std::nullopt);
        status_->SetErrorMessage(message);
        Focus(LoginField::SecurityKeyPin);
        co_return;
    case LoginOutcome::TwoFactorSetupRequired:
        // Going back comes first, so that the message and the setup offer are set on the
        // credentials step.
        BackToCredentials();
        status_->SetErrorMessage(message);
        enrolment_->SetShowTwoFactorSetup(true);
        co_return;
    case LoginOutcome::TwoFactorSetupInApp:
        co_await StartTwoFactorSetupAsync(result.TwoFactorSetupToken());
        co_return;
    // The poll and the code entry give the e-mail outcomes their own handling. Here they count as
    // plain failures.
    case LoginOutcome::EmailLinkPending:
    case LoginOutcome::EmailLinkDenied:
    case LoginOutcome::EmailLinkExpired:
    case LoginOutcome::InvalidEmailCode:
    case LoginOutcome::Failed:
        break;
    }
    if (SendsBackToCredentials(result.ErrorCode())) {
        BackToCredentials();
        status_->SetErrorMessage(message);
        Focus(LoginField::Password);
    } else {
        // The step and its inputs are kept, so after an answer such as "rate_limited" the user can
        // simply try again.
        status_->SetErrorMessage(message);
    }
}

} // namespace Tarnivex::Server
