#include "server/signin/LoginViewModel.h"
#include "core/OwnerGuard.h"

#include "server/auth/DirectoryLoginPins.h"
#include "server/auth/TokenManager.h"
#include "server/securitykeys/LinuxFido2.h"
#include "server/securitykeys/SecurityKeyClient.h"
#include "server/signin/LoginInput.h"
#include "server/signin/LoginMessages.h"
#include "server/storage/MemoryOnlyTokenStore.h"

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
    if (!text.isEmpty() && !text.isDetached())
        text = QString();
    text.fill(QChar(0));
    text.clear();
}

} // namespace

LoginViewModel::LoginViewModel(std::unique_ptr<ILoginHost> host, QString email,
                               std::optional<QString> informationMessage, Core::TimeSource& time,
                               QObject* parent)
    : Core::ViewModelBase(parent), host_(std::move(host)), time_(time), email_(std::move(email)),
      informationMessage_(std::move(informationMessage))
{
    if (!host_)
        throw std::invalid_argument("host");
    canRememberMe_ = !std::dynamic_pointer_cast<MemoryOnlyTokenStore>(host_->TokenStore());
    const auto& platform = host_->SecurityKeys().Platform();
    asksSecurityKeyPin_ = dynamic_cast<LinuxFido2*>(platform.get()) != nullptr;
    keyPlatformUsable_ = asksSecurityKeyPin_ && platform->IsAvailable();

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
    Wipe(password_);
    Wipe(securityKeyPin_);
}

void LoginViewModel::Dispose()
{
    if (disposed_)
        return;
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

// Setters: each notifies only a real change.

#define KESTOVA_LOGIN_SETTER(Name, member, signal)                                                           \
    void LoginViewModel::Name(const QString& value)                                                          \
    {                                                                                                        \
        if (member == value)                                                                                 \
            return;                                                                                          \
        Wipe(member);                                                                                        \
        member = value;                                                                                      \
        Q_EMIT signal();                                                                                     \
    }
KESTOVA_LOGIN_SETTER(SetEmail, email_, emailChanged)
KESTOVA_LOGIN_SETTER(SetPassword, password_, passwordChanged)
KESTOVA_LOGIN_SETTER(SetTwoFactorCode, twoFactorCode_, twoFactorCodeChanged)
KESTOVA_LOGIN_SETTER(SetRecoveryCode, recoveryCode_, recoveryCodeChanged)
KESTOVA_LOGIN_SETTER(SetEmailCode, emailCode_, emailCodeChanged)
KESTOVA_LOGIN_SETTER(SetSecurityKeyPin, securityKeyPin_, securityKeyPinChanged)
KESTOVA_LOGIN_SETTER(SetSetupKey, setupKey_, setupKeyChanged)
KESTOVA_LOGIN_SETTER(SetSetupCode, setupCode_, setupCodeChanged)
KESTOVA_LOGIN_SETTER(SetRecoveryCodesText, recoveryCodesText_, recoveryCodesTextChanged)
#undef KESTOVA_LOGIN_SETTER

#define KESTOVA_LOGIN_FLAG(Name, member, signal)                                                             \
    void LoginViewModel::Name(bool value)                                                                    \
    {                                                                                                        \
        if (member == value)                                                                                 \
            return;                                                                                          \
        member = value;                                                                                      \
        Q_EMIT signal();                                                                                     \
    }
KESTOVA_LOGIN_FLAG(SetRememberMe, rememberMe_, rememberMeChanged)
KESTOVA_LOGIN_FLAG(SetIsSecurityKeyOnly, isSecurityKeyOnly_, isSecurityKeyOnlyChanged)
KESTOVA_LOGIN_FLAG(SetIsWaitingForSecurityKey, isWaitingForSecurityKey_, isWaitingForSecurityKeyChanged)
KESTOVA_LOGIN_FLAG(SetCanUseSecurityKey, canUseSecurityKey_, canUseSecurityKeyChanged)
KESTOVA_LOGIN_FLAG(SetCanUseEmailLink, canUseEmailLink_, canUseEmailLinkChanged)
KESTOVA_LOGIN_FLAG(SetCanUseAuthenticator, canUseAuthenticator_, canUseAuthenticatorChanged)
KESTOVA_LOGIN_FLAG(SetShowForgetDirectoryLogin, showForgetDirectoryLogin_, showForgetDirectoryLoginChanged)
KESTOVA_LOGIN_FLAG(SetShowTwoFactorSetup, showTwoFactorSetup_, showTwoFactorSetupChanged)
KESTOVA_LOGIN_FLAG(SetIsBusy, isBusy_, isBusyChanged)
#undef KESTOVA_LOGIN_FLAG

void LoginViewModel::SetIsWaitingForEmailLink(bool value)
{
    if (isWaitingForEmailLink_ == value)
        return;
    isWaitingForEmailLink_ = value;
    Q_EMIT isWaitingForEmailLinkChanged();
    Q_EMIT submitLabelChanged();
}

void LoginViewModel::SetStep(LoginStep value)
{
    if (step_ == value)
        return;
    step_ = value;
    Q_EMIT stepChanged();
    Q_EMIT submitLabelChanged();
    Q_EMIT alternativeFactorLabelChanged();
}

void LoginViewModel::SetSecondFactor(QString value)
{
    if (secondFactor_ == value && secondFactor_.isNull() == value.isNull())
        return;
    secondFactor_ = std::move(value);
    Q_EMIT alternativeFactorLabelChanged();
}

void LoginViewModel::SetSetupQrCode(const QImage& value)
{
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
            co_await SubmitEmailCodeAsync(emailLinkWait_);
        } else {
            co_await SignInWithPasswordAsync(QString(), std::nullopt);
        }
        co_return;
    case LoginStep::SecurityKey:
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
    co_await SignInWithPasswordAsync(QString(), std::nullopt);
}

QCoro::Task<> LoginViewModel::ResendEmailCodeAsync()
{
    co_await SignInWithPasswordAsync(QString(), std::nullopt);
}

void LoginViewModel::ClearSecrets()
{
    SetPassword(QString());
    SetTwoFactorCode(QString());
    SetRecoveryCode(QString());
    SetEmailCode(QString());
    SetSecurityKeyPin(QString());
}

void LoginViewModel::ClearFactorInputs()
{
    SetInformationMessage(std::nullopt);
    SetTwoFactorCode(QString());
    SetRecoveryCode(QString());
}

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
    host_->ShowHome(user);
}

QCoro::Task<> LoginViewModel::GuardedAsync(std::function<QCoro::Task<>()> body,
                                           std::function<void()> onFailure)
{
    const Core::OwnerWatch owner(this);
    SetIsBusy(true);
    try {
        co_await body();
    } catch (const std::bad_alloc&) {
        if (!owner.Gone())
            SetIsBusy(false);
        throw;
    } catch (...) {
        if (owner.Gone())
            co_return;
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
    SetCanUseSecurityKey(result.CanUseTwoFactorMethod(u"security-key"_qs) && keyPlatformUsable_);
}

} // namespace Tarnivex::Server
