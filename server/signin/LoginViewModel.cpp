/*
 * Builds the page's commands, turns property writes into change signals, picks labels and focus
 * from the current step, and sends a submit to the flow that step needs. SubmitAsync branches on
 * step_, then on a pending e-mail wait or on isSecurityKeyOnly_. GuardedAsync wraps the work of a
 * flow with the busy flag and the failure message, and allows for the model being destroyed while
 * that work is suspended. SignedIn, BackToCredentials and Dispose are the ways out of a sign-in,
 * and each of them ends the e-mail link wait.
 */
#include "server/signin/LoginViewModel.h"
#include "core/AsyncTimeout.h"
#include "core/OwnerGuard.h"
#include "core/UnexpectedErrors.h"
#include "server/http/ApiException.h"
#include "server/http/HttpRequestException.h"

#include "server/auth/DirectoryLoginPins.h"
#include "server/auth/TokenManager.h"
#include "server/securitykeys/SecurityKeyClient.h"
#include "server/signin/LoginInput.h"
#include "server/signin/LoginMessages.h"

#include "localization/LoginTexts.h"

#include <QPointer>

#include <new>
#include <stdexcept>

namespace Tarnivex::Server {

using Localization::LoginTexts;

namespace {

// Overwrites the characters this string holds before letting it go; a copy that QML still holds is
// beyond reach, so this is the best a QString allows.
void Wipe(QString& text)
{
    // A shared buffer is only let go: fill() would detach first and overwrite a fresh copy,
    // leaving the other holder's characters as they were. After this line text is empty, so the
    // fill below does nothing.
    if (!text.isEmpty() && !text.isDetached())
        text = QString();
    text.fill(QChar(0));
    text.clear();
}

// The failures that the sign-in services report by design: the server out of reach, refusing or ending the
// session (ApiException and its kinds), a failed exchange, a call stopped or out of time.
bool IsExpectedFailure(const std::exception_ptr& error)
{
    // Rethrowing is how an exception_ptr is sorted by type. The pointer must not be null;
    // GuardedAsync takes it from std::current_exception() inside a catch block, where it never is.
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

} // namespace

LoginViewModel::LoginViewModel(std::unique_ptr<ILoginHost> host, QString email,
                               std::optional<QString> informationMessage, Core::TimeSource& time,
                               QObject* parent)
    : Core::ViewModelBase(parent), host_(std::move(host)), time_(time), email_(std::move(email)),
      informationMessage_(std::move(informationMessage))
{
    // The host is used without a null check from here on, so a missing one has to stop
    // construction before the first call on it.
    if (!host_)
        throw std::invalid_argument("host");
    // The canRememberMe and asksSecurityKeyPin properties are CONSTANT, so QML does not look for
    // later changes; both values are settled here, before a view can bind to them.
    canRememberMe_ = host_->TokenStore()->KeepsSessions();
    const auto& platform = host_->SecurityKeys().Platform();
    asksSecurityKeyPin_ = platform->AsksForPin();
    keyPlatformUsable_ = asksSecurityKeyPin_ && platform->IsAvailable();

    // Each command is a child of the model, so the captured `this` is valid for as long as the
    // command exists. The member pointer is captured by value because this helper ends with the
    // constructor.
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
    // A virtual call in a destructor runs this class's own Dispose; if the page was disposed of
    // earlier it returns at once.
    Dispose();
    // Wiped directly rather than through the setters, so that no change signal for them leaves a
    // model that is being destroyed.
    Wipe(password_);
    Wipe(securityKeyPin_);
}

void LoginViewModel::Dispose()
{
    if (disposed_)
        return;
    // Set before the clean-up, so that a call arriving while it runs, or a second one later, does
    // nothing.
    disposed_ = true;
    StopEmailLinkWait(false);
    CancelSecurityKey();
    DropSetupQrCode();
}

// Labels and focus

QString LoginViewModel::SubmitLabel() const
{
    switch (step_) {
    case LoginStep::Credentials:
        return LoginTexts::SignIn();
    case LoginStep::TwoFactorCode:
    case LoginStep::RecoveryCode:
        return LoginTexts::Confirm();
    case LoginStep::EmailLink:
        // Mirrors SubmitAsync: with a wait pending the button submits the typed code, without one
        // it repeats the password sign-in. The label therefore depends on the wait as well as on
        // the step.
        return isWaitingForEmailLink_ ? LoginTexts::SignIn() : LoginTexts::SendNewCode();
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
    if (secondFactor_ == u"email")
        return LoginTexts::ReceiveEmailCode();
    if (secondFactor_ == u"security-key")
        return LoginTexts::UseMySecurityKey();
    // Reached for an authenticator and also when no factor is set, since a null string matches
    // neither name above.
    return LoginTexts::UseAuthenticatorCode();
}

LoginField LoginViewModel::InitialFocus() const
{
    switch (step_) {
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
    // With an address already filled in, the password is the next thing to type; an empty address
    // puts the focus on the e-mail field instead.
    return email_.isEmpty() ? LoginField::Email : LoginField::Password;
}

QString LoginViewModel::SecurityKeyHint() const
{
    return asksSecurityKeyPin_ ? LoginTexts::SecurityKeyHintPin() : LoginTexts::SecurityKeyHintWindows();
}

QString LoginViewModel::SecurityKeyWaitingText() const
{
    return asksSecurityKeyPin_ ? LoginTexts::SecurityKeyWaitingTouch()
                               : LoginTexts::SecurityKeyWaitingWindows();
}

void LoginViewModel::Focus(LoginField field)
{
    Q_EMIT focusRequested(static_cast<int>(field));
}

// Setters: each notifies only a real change; a replaced text is wiped first (it may be a secret).

void LoginViewModel::AssignText(QString& member, const QString& value, void (LoginViewModel::*changed)())
{
    // Null and empty compare as equal here, so clearing a field that is already empty raises
    // nothing.
    if (member == value)
        return;
    // Done before the assignment, because assigning would only drop the old buffer with its
    // characters still in it. Going from "abc" to "abcd" zeroes "abc" first, provided nobody else
    // shares it.
    Wipe(member);
    member = value;
    Q_EMIT(this->*changed)();
}

void LoginViewModel::AssignFlag(bool& member, bool value, void (LoginViewModel::*changed)())
{
    if (member == value)
        return;
    member = value;
    Q_EMIT(this->*changed)();
}

void LoginViewModel::SetEmail(const QString& value)
{
    AssignText(email_, value, &LoginViewModel::emailChanged);
}

void LoginViewModel::SetPassword(const QString& value)
{
    AssignText(password_, value, &LoginViewModel::passwordChanged);
}

void LoginViewModel::SetTwoFactorCode(const QString& value)
{
    AssignText(twoFactorCode_, value, &LoginViewModel::twoFactorCodeChanged);
}

void LoginViewModel::SetRecoveryCode(const QString& value)
{
    AssignText(recoveryCode_, value, &LoginViewModel::recoveryCodeChanged);
}

void LoginViewModel::SetEmailCode(const QString& value)
{
    AssignText(emailCode_, value, &LoginViewModel::emailCodeChanged);
}

void LoginViewModel::SetSecurityKeyPin(const QString& value)
{
    AssignText(securityKeyPin_, value, &LoginViewModel::securityKeyPinChanged);
}

void LoginViewModel::SetSetupKey(const QString& value)
{
    AssignText(setupKey_, value, &LoginViewModel::setupKeyChanged);
}

void LoginViewModel::SetSetupCode(const QString& value)
{
    AssignText(setupCode_, value, &LoginViewModel::setupCodeChanged);
}

void LoginViewModel::SetRecoveryCodesText(const QString& value)
{
    AssignText(recoveryCodesText_, value, &LoginViewModel::recoveryCodesTextChanged);
}

void LoginViewModel::SetRememberMe(bool value)
{
    AssignFlag(rememberMe_, value, &LoginViewModel::rememberMeChanged);
}

void LoginViewModel::SetIsSecurityKeyOnly(bool value)
{
    AssignFlag(isSecurityKeyOnly_, value, &LoginViewModel::isSecurityKeyOnlyChanged);
}

void LoginViewModel::SetIsWaitingForSecurityKey(bool value)
{
    AssignFlag(isWaitingForSecurityKey_, value, &LoginViewModel::isWaitingForSecurityKeyChanged);
}

void LoginViewModel::SetCanUseSecurityKey(bool value)
{
    AssignFlag(canUseSecurityKey_, value, &LoginViewModel::canUseSecurityKeyChanged);
}

void LoginViewModel::SetCanUseEmailLink(bool value)
{
    AssignFlag(canUseEmailLink_, value, &LoginViewModel::canUseEmailLinkChanged);
}

void LoginViewModel::SetCanUseAuthenticator(bool value)
{
    AssignFlag(canUseAuthenticator_, value, &LoginViewModel::canUseAuthenticatorChanged);
}

void LoginViewModel::SetShowForgetDirectoryLogin(bool value)
{
    AssignFlag(showForgetDirectoryLogin_, value, &LoginViewModel::showForgetDirectoryLoginChanged);
}

void LoginViewModel::SetShowTwoFactorSetup(bool value)
{
    AssignFlag(showTwoFactorSetup_, value, &LoginViewModel::showTwoFactorSetupChanged);
}

void LoginViewModel::SetIsBusy(bool value)
{
    AssignFlag(isBusy_, value, &LoginViewModel::isBusyChanged);
}

void LoginViewModel::SetIsWaitingForEmailLink(bool value)
{
    if (isWaitingForEmailLink_ == value)
        return;
    isWaitingForEmailLink_ = value;
    Q_EMIT isWaitingForEmailLinkChanged();
    // The submit label at the e-mail step switches between signing in and sending a new code with
    // this flag, so its bindings must be refreshed too.
    Q_EMIT submitLabelChanged();
}

void LoginViewModel::SetStep(LoginStep value)
{
    if (step_ == value)
        return;
    step_ = value;
    // The labels are computed when read and not stored. step_ is already the new step here, so a
    // binding that re-reads one during these signals gets the right text.
    Q_EMIT stepChanged();
    Q_EMIT submitLabelChanged();
    Q_EMIT alternativeFactorLabelChanged();
}

void LoginViewModel::SetSecondFactor(QString value)
{
    // The null check keeps "no factor" apart from an empty name, which QString's == treats as
    // equal.
    if (secondFactor_ == value && secondFactor_.isNull() == value.isNull())
        return;
    secondFactor_ = std::move(value);
    Q_EMIT alternativeFactorLabelChanged();
}

void LoginViewModel::SetSetupQrCode(const QImage& value)
{
    // Compares the identity of the picture, not its pixels, which is cheap. Two separately decoded
    // but identical pictures count as a change; a null image has key 0, so dropping the picture
    // twice notifies once.
    if (setupQrCode_.cacheKey() == value.cacheKey())
        return;
    setupQrCode_ = value;
    Q_EMIT setupQrCodeChanged();
}

void LoginViewModel::DropSetupQrCode()
{
    SetSetupQrCode(QImage());
}

void LoginViewModel::SetErrorMessage(std::optional<QString> value)
{
    if (errorMessage_ == value)
        return;
    errorMessage_ = std::move(value);
    Q_EMIT errorMessageChanged();
}

void LoginViewModel::SetInformationMessage(std::optional<QString> value)
{
    if (informationMessage_ == value)
        return;
    informationMessage_ = std::move(value);
    Q_EMIT informationMessageChanged();
}

// Steps shared by every flow

QCoro::Task<> LoginViewModel::SubmitAsync()
{
    switch (step_) {
    case LoginStep::EmailLink:
        if (emailLinkWait_) {
            // The wait is passed as a shared_ptr by value, so the coroutine keeps it alive even if
            // emailLinkWait_ is reset or replaced while it is suspended.
            co_await SubmitEmailCodeAsync(emailLinkWait_);
        } else {
            co_await SignInWithPasswordAsync(QString(), std::nullopt);
        }
        co_return;
    case LoginStep::SecurityKey:
        // The same step serves two flows: a sign-in by key alone, and the answer to a challenge
        // given as second factor.
        if (isSecurityKeyOnly_) {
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
    // The three remaining steps share the password sign-in, called with no method named and no key
    // assertion.
    co_await SignInWithPasswordAsync(QString(), std::nullopt);
}

QCoro::Task<> LoginViewModel::ResendEmailCodeAsync()
{
    co_await SignInWithPasswordAsync(QString(), std::nullopt);
}

void LoginViewModel::ClearSecrets()
{
    // Goes through the setters, so that the old text is wiped and the fields on the page empty
    // themselves as well.
    SetPassword(QString());
    SetTwoFactorCode(QString());
    SetRecoveryCode(QString());
    SetEmailCode(QString());
    SetSecurityKeyPin(QString());
}

// Empties what belongs to one factor attempt. The password, the e-mail code and the key PIN stay,
// unlike in ClearSecrets.
void LoginViewModel::ClearFactorInputs()
{
    SetInformationMessage(std::nullopt);
    SetTwoFactorCode(QString());
    SetRecoveryCode(QString());
}

// Abandons the attempt and returns to the first step. Running work is stopped before its state is
// cleared, and the step changes only after the flags and secrets are reset, so the credentials
// step never shows leftovers of them. The e-mail address and the remember-me choice are kept.
void LoginViewModel::BackToCredentials()
{
    StopEmailLinkWait(true);
    CancelSecurityKey();
    SetErrorMessage(std::nullopt);
    ClearSecrets();
    SetSecondFactor(QString());
    securityKeyChallenge_.reset();
    SetIsSecurityKeyOnly(false);
    SetCanUseSecurityKey(false);
    // Has no property and so no setter or signal; the setup key and code below do.
    setupToken_ = QString();
    SetSetupKey(QString());
    SetSetupCode(QString());
    DropSetupQrCode();
    SetCanUseEmailLink(false);
    SetCanUseAuthenticator(false);
    SetStep(LoginStep::Credentials);
    Focus(LoginField::Password);
}

void LoginViewModel::ForgetDirectoryLogin()
{
    // Forget takes the normalised address, not the text as typed. When normalisation gives nothing
    // there is no address to pass, so the call is skipped.
    if (const auto login = LoginInput::TryNormalizeEmail(email_))
        host_->DirectoryPins().Forget(*login);
    SetShowForgetDirectoryLogin(false);
    SetErrorMessage(std::nullopt);
    SetInformationMessage(LoginTexts::DirectoryLoginForgotten());
    Focus(LoginField::Password);
}

void LoginViewModel::SignedIn(const Contracts::AppUserProfile& user)
{
    StopEmailLinkWait(false);
    securityKeyChallenge_.reset();
    ClearSecrets();
    // Comes last, with the secrets already emptied, because it hands over to the shell; no member
    // is touched after it.
    host_->ShowHome(user);
}

QCoro::Task<> LoginViewModel::GuardedAsync(std::function<QCoro::Task<>()> body,
                                           std::function<void()> onFailure)
{
    // Taken before the first suspension. The model can be destroyed while body is awaited, so
    // every later use of a member is preceded by a check of owner.Gone().
    const Core::OwnerWatch owner(this);
    SetIsBusy(true);
    try {
        co_await body();
    } catch (const std::bad_alloc&) {
        if (!owner.Gone())
            SetIsBusy(false);
        // Running out of memory is passed to the caller instead of being turned into a message;
        // only the busy flag is put right first.
        throw;
    } catch (...) {
        // What the sign-in services report is shown as "server unavailable"; anything else is a fault of
        // this console and is reported as one too, so that it does not pass for a server outage.
        if (!IsExpectedFailure(std::current_exception()))
            Core::UnexpectedErrors::ReportUi(std::current_exception());
        // Checked after the report, which needs no member, so an unexpected fault is still
        // reported when the page has gone. The callback and the message do need the model.
        if (owner.Gone())
            co_return;
        // A given onFailure replaces the default message instead of adding to it, and runs while
        // IsBusy is still true.
        if (onFailure)
            onFailure();
        else
            SetErrorMessage(LoginMessages::ServerUnavailable());
    }
    if (!owner.Gone())
        SetIsBusy(false);
}

void LoginViewModel::SetAvailableMethods(const AuthResult& result)
{
    SetCanUseEmailLink(result.CanUseTwoFactorMethod(u"email"_qs));
    SetCanUseAuthenticator(result.CanUseTwoFactorMethod(u"authenticator"_qs));
    // The server's offer is not enough for a key: this machine must also be able to use one, which
    // the constructor found out.
    SetCanUseSecurityKey(result.CanUseTwoFactorMethod(u"security-key"_qs) && keyPlatformUsable_);
}

} // namespace Tarnivex::Server
