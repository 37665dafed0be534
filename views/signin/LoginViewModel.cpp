/*
 * Joins the parts of the sign-in page: builds them, derives labels and focus from them, and picks
 * the flow a submit runs. Commands call member functions, and SubmitAsync chooses by the current
 * step. Signals of the parts are forwarded as the model's own, so a binding to a derived label
 * refreshes when the part behind it changes. Work that suspends can outlive the page, which is why
 * GuardedAsync watches its owner and Dispose ends the wait and the key operation.
 */
#include "views/signin/LoginViewModel.h"
#include "core/OperationCanceledException.h"
#include "core/OwnerGuard.h"
#include "core/UnexpectedErrors.h"
#include "server/http/ApiException.h"
#include "server/http/HttpRequestException.h"

#include "server/auth/DirectoryLoginPins.h"
#include "server/auth/TokenManager.h"
#include "server/http/ClientInfo.h"
#include "server/securitykeys/SecurityKeyClient.h"
#include "views/signin/LoginInput.h"
#include "views/signin/LoginMessages.h"

#include "localization/LoginTexts.h"

#include <QPointer>

#include <new>
#include <stdexcept>

namespace Tarnivex::Server {

using Localization::LoginTexts;

namespace {

// The failures that the sign-in services report by design: the server out of reach, refusing or ending the
// session (ApiException and its kinds), a failed exchange, a call stopped or out of time.
bool IsExpectedFailure(const std::exception_ptr& error)
{
    // Rethrown only so that the catch clauses can sort the exception by type; it never leaves this
    // function. `error` must not be null, since rethrowing a null pointer is undefined;
    // GuardedAsync passes the one it is handling.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException&) {
        return true;
    } catch (const HttpRequestException&) {
        return true;
    } catch (const Core::OperationCanceledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Checks the host while host_ is being initialised, because the initialisers after it already
// dereference it for the token store, the client and the key platform.
std::unique_ptr<ILoginHost> RequireHost(std::unique_ptr<ILoginHost> host)
{
    if (!host)
        throw std::invalid_argument("host");
    return host;
}

} // namespace

// Members are initialised in their order of declaration, and this relies on it: requests_ takes
// canRememberMe_, and factors_ asks requests_ whether keys are supported. Reordering those fields
// in the class could read them before they are set.
LoginViewModel::LoginViewModel(std::unique_ptr<ILoginHost> host, QString email,
                               std::optional<QString> informationMessage, Core::TimeSource& time,
                               QObject* parent)
    : Core::ViewModelBase(parent), host_(RequireHost(std::move(host))), time_(time),
      canRememberMe_(host_->TokenStore()->KeepsSessions()),
      requests_(host_->Client().DeviceName(), canRememberMe_,
                SignInRequests::OffersSecurityKeys(*host_->SecurityKeys().Platform())),
      steps_(new LoginSteps(this)), fields_(new LoginFields(std::move(email), this)),
      status_(new LoginStatus(std::move(informationMessage), this)),
      factors_(new LoginSecondFactors(host_->SecurityKeys().Platform()->AsksForPin(),
                                      requests_.SupportsSecurityKey(), this)),
      enrolment_(new LoginEnrolment(this))
{
    // What the page derives follows the parts it reads.
    connect(steps_, &LoginSteps::stepChanged, this, &LoginViewModel::submitLabelChanged);
    connect(steps_, &LoginSteps::stepChanged, this, &LoginViewModel::alternativeFactorLabelChanged);
    connect(steps_, &LoginSteps::stepChanged, this, &LoginViewModel::showSecurityKeySignInChanged);
    connect(steps_, &LoginSteps::stepChanged, this, &LoginViewModel::initialFocusChanged);
    // In the e-mail step the submit label also depends on the wait, which can begin or end while
    // the step stays the same.
    connect(factors_, &LoginSecondFactors::isWaitingForEmailLinkChanged, this,
            &LoginViewModel::submitLabelChanged);
    connect(factors_, &LoginSecondFactors::factorChanged, this,
            &LoginViewModel::alternativeFactorLabelChanged);

    auto async = [this](QCoro::Task<> (LoginViewModel::*run)()) {
        return new Core::Command(Core::Command::AsyncAction([this, run] { return (this->*run)(); }), this);
    };
    auto sync = [this](void (LoginViewModel::*run)()) {
        return new Core::Command(Core::Command::Action([this, run] { (this->*run)(); }), this);
    };
    submitCommand_ = async(&LoginViewModel::SubmitAsync);
    resendEmailCodeCommand_ = async(&LoginViewModel::ResendEmailCodeAsync);
    forgetDirectoryLoginCommand_ = sync(&LoginViewModel::ForgetDirectoryLogin);
    signInWithSecurityKeyOnlyCommand_ = async(&LoginViewModel::SignInWithSecurityKeyOnlyAsync);
    useSecurityKeyInsteadCommand_ = async(&LoginViewModel::UseSecurityKeyInsteadAsync);
    useRecoveryCodeCommand_ = sync(&LoginViewModel::UseRecoveryCode);
    useEmailLinkCommand_ = async(&LoginViewModel::UseEmailLinkAsync);
    useAuthenticatorCommand_ = sync(&LoginViewModel::UseAuthenticator);
    useAlternativeFactorCommand_ = async(&LoginViewModel::UseAlternativeFactorAsync);
    backToCredentialsCommand_ = sync(&LoginViewModel::BackToCredentials);
    openTwoFactorSetupCommand_ = async(&LoginViewModel::OpenTwoFactorSetupAsync);
}

LoginViewModel::~LoginViewModel()
{
    Dispose();
}

// Only the first call acts, so an explicit Dispose followed by the destructor does the work once.
// The destructor can still use the parts: as child objects they are deleted later, by QObject's
// own destructor.
void LoginViewModel::Dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    StopEmailLinkWait(false);
    factors_->CancelKeyOperation();
    enrolment_->DropQrCode();
}

// Labels and focus

QString LoginViewModel::SubmitLabel() const
{
    switch (steps_->Current()) {
    case LoginStep::Credentials:
        return LoginTexts::SignIn();
    case LoginStep::TwoFactorCode:
    case LoginStep::RecoveryCode:
        return LoginTexts::Confirm();
    case LoginStep::EmailLink:
        // Mirrors SubmitAsync: with a wait the typed code is submitted, without one the button
        // asks for a new code.
        return factors_->IsWaitingForEmailLink() ? LoginTexts::SignIn() : LoginTexts::SendNewCode();
    case LoginStep::SecurityKey:
        return LoginTexts::UseMySecurityKey();
    case LoginStep::TwoFactorSetup:
        return LoginTexts::EnableAndSignIn();
    case LoginStep::RecoveryCodes:
        return LoginTexts::RecoveryCodesNoted();
    }
    return LoginTexts::SignIn();
}

QString LoginViewModel::AlternativeFactorLabel() const
{
    if (factors_->Factor() == u"email")
        return LoginTexts::ReceiveEmailCode();
    if (factors_->Factor() == u"security-key")
        return LoginTexts::UseMySecurityKey();
    // Also the label when the account asked for no factor, since a null factor equals neither
    // string above.
    return LoginTexts::UseAuthenticatorCode();
}

LoginField LoginViewModel::InitialFocus() const
{
    switch (steps_->Current()) {
    case LoginStep::TwoFactorCode:
        return LoginField::TwoFactorCode;
    case LoginStep::RecoveryCode:
        return LoginField::RecoveryCode;
    case LoginStep::EmailLink:
        return LoginField::EmailCode;
    case LoginStep::SecurityKey:
        return LoginField::SecurityKeyPin;
    case LoginStep::TwoFactorSetup:
        return LoginField::SetupCode;
    case LoginStep::Credentials:
    case LoginStep::RecoveryCodes:
        break;
    }
    // The recovery codes step has no field in the switch, so it shares the credentials rule: with
    // an e-mail address already filled in, focus goes to the password.
    return fields_->Email().isEmpty() ? LoginField::Email : LoginField::Password;
}

QString LoginViewModel::SecurityKeyHint() const
{
    return factors_->AsksPin() ? LoginTexts::SecurityKeyHintPin() : LoginTexts::SecurityKeyHintWindows();
}

QString LoginViewModel::SecurityKeyWaitingText() const
{
    return factors_->AsksPin() ? LoginTexts::SecurityKeyWaitingTouch()
                               : LoginTexts::SecurityKeyWaitingWindows();
}

void LoginViewModel::Focus(LoginField field)
{
    Q_EMIT focusRequested(field);
}

void LoginViewModel::SetInformationMessage(std::optional<QString> value)
{
    status_->SetInformationMessage(std::move(value));
}

// Steps shared by every flow

QCoro::Task<> LoginViewModel::SubmitAsync()
{
    switch (steps_->Current()) {
    case LoginStep::EmailLink:
        if (factors_->Wait()) {
            // The task takes its own reference to the wait, so a wait that is ended or replaced
            // meanwhile stays alive until the task finishes.
            co_await SubmitEmailCodeAsync(factors_->Wait());
        } else {
            co_await SignInWithPasswordAsync(QString(), std::nullopt);
        }
        co_return;
    case LoginStep::SecurityKey:
        // One step serves two flows; the flag tells a key used alone from one that answers a
        // second-factor request.
        if (factors_->IsSecurityKeyOnly()) {
            co_await SignInWithSecurityKeyOnlyAsync();
        } else {
            co_await AnswerSecurityKeyAsync();
        }
        co_return;
    case LoginStep::TwoFactorSetup:
        co_await ConfirmTwoFactorSetupAsync();
        co_return;
    case LoginStep::RecoveryCodes:
        co_await ContinueAfterRecoveryCodesAsync();
        co_return;
    case LoginStep::Credentials:
    case LoginStep::TwoFactorCode:
    case LoginStep::RecoveryCode:
        break;
    }
    co_await SignInWithPasswordAsync(QString(), std::nullopt);
}

QCoro::Task<> LoginViewModel::ResendEmailCodeAsync()
{
    co_await SignInWithPasswordAsync(QString(), std::nullopt);
}

void LoginViewModel::ClearFactorInputs()
{
    status_->SetInformationMessage(std::nullopt);
    fields_->ClearFactorCodes();
}

void LoginViewModel::BackToCredentials()
{
    // Unlike Dispose and SignedIn, this asks for the server to be told that the wait is over.
    StopEmailLinkWait(true);
    factors_->CancelKeyOperation();
    status_->SetErrorMessage(std::nullopt);
    fields_->ClearSecrets();
    factors_->SetFactor(QString());
    factors_->SetChallenge(std::nullopt);
    factors_->SetIsSecurityKeyOnly(false);
    factors_->ClearAvailable();
    enrolment_->Abandon();
    fields_->SetSetupCode(QString());
    // Secrets and factor state are cleared before the step changes, so handlers of stepChanged see
    // the cleared state. GoTo emits nothing when the credentials are already shown; focus is
    // requested either way.
    steps_->GoTo(LoginStep::Credentials);
    Focus(LoginField::Password);
}

void LoginViewModel::ForgetDirectoryLogin()
{
    if (const auto login = LoginInput::TryNormalizeEmail(fields_->Email()))
        host_->DirectoryPins().Forget(*login);
    status_->SetShowForgetDirectoryLogin(false);
    status_->SetErrorMessage(std::nullopt);
    status_->SetInformationMessage(LoginTexts::DirectoryLoginForgotten());
    Focus(LoginField::Password);
}

void LoginViewModel::SignedIn(const Contracts::AppUserProfile& user)
{
    StopEmailLinkWait(false);
    factors_->SetChallenge(std::nullopt);
    fields_->ClearSecrets();
    host_->ShowHome(user);
}

QCoro::Task<> LoginViewModel::GuardedAsync(std::function<QCoro::Task<>()> body,
                                           std::function<void()> onFailure)
{
    // Created before the body runs: the page may be destroyed while the body is suspended, and
    // after that no member may be touched. `body` is taken by value so that it lives in this
    // coroutine's frame for as long as its task runs.
    const Core::OwnerWatch owner(this);
    status_->SetIsBusy(true);
    try {
        co_await body();
    } catch (const std::bad_alloc&) {
        // Running out of memory is not turned into a message: busy is cleared if the page still
        // exists, and the exception goes on to the caller.
        if (!owner.Gone())
            status_->SetIsBusy(false);
        throw;
    } catch (...) {
        // What the sign-in services report is shown as "server unavailable"; anything else is a fault of
        // this console and is reported as one too, so that it does not pass for a server outage.
        if (!IsExpectedFailure(std::current_exception()))
            Core::UnexpectedErrors::ReportUi(std::current_exception());
        // The report above needs no page, so a fault is reported even after the page has gone;
        // only the message or `onFailure` is skipped.
        if (owner.Gone())
            co_return;
        if (onFailure)
            onFailure();
        else
            status_->SetErrorMessage(LoginMessages::ServerUnavailable());
    }
    // Reached after success and after a handled failure. The owner is checked here too, since the
    // body can also end normally once the page has gone.
    if (!owner.Gone())
        status_->SetIsBusy(false);
}

} // namespace Tarnivex::Server
