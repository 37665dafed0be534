#pragma once

#include "core/Command.h"
#include "core/ViewModelBase.h"
#include "server/auth/AuthResult.h"
#include "server/auth/EmailLinkWait.h"
#include "server/securitykeys/SecurityKeyResult.h"
#include "server/signin/ILoginHost.h"
#include "server/signin/LoginField.h"
#include "server/signin/LoginStep.h"

#include "contracts/SignInContracts.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnivex::Server {

// The sign-in page: what the technician types, the step of the sign-in, the calls to the sign-in
// services, and the hand-over of a signed-in user to the shell. Lives on the UI thread; the e-mail link
// poll and the security-key operation run as cancellable tasks of their own. Secrets typed on the page
// are emptied as soon as a step no longer needs them.
class LoginViewModel final : public Tarnivex::Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the navigator")

    Q_PROPERTY(int step READ StepValue NOTIFY stepChanged FINAL)
    Q_PROPERTY(bool isCredentialsStep READ IsCredentialsStep NOTIFY stepChanged FINAL)
    Q_PROPERTY(bool isTwoFactorCodeStep READ IsTwoFactorCodeStep NOTIFY stepChanged FINAL)
    Q_PROPERTY(bool isRecoveryCodeStep READ IsRecoveryCodeStep NOTIFY stepChanged FINAL)
    Q_PROPERTY(bool isEmailLinkStep READ IsEmailLinkStep NOTIFY stepChanged FINAL)
    Q_PROPERTY(bool isTwoFactorSetupStep READ IsTwoFactorSetupStep NOTIFY stepChanged FINAL)
    Q_PROPERTY(bool isRecoveryCodesStep READ IsRecoveryCodesStep NOTIFY stepChanged FINAL)
    Q_PROPERTY(bool isSecurityKeyStep READ IsSecurityKeyStep NOTIFY stepChanged FINAL)
    Q_PROPERTY(bool isCodeStep READ IsCodeStep NOTIFY stepChanged FINAL)
    Q_PROPERTY(QString submitLabel READ SubmitLabel NOTIFY submitLabelChanged FINAL)
    Q_PROPERTY(
        QString alternativeFactorLabel READ AlternativeFactorLabel NOTIFY alternativeFactorLabelChanged FINAL)
    Q_PROPERTY(bool showSecurityKeySignIn READ ShowSecurityKeySignIn NOTIFY stepChanged FINAL)

    Q_PROPERTY(QString email READ Email WRITE SetEmail NOTIFY emailChanged FINAL)
    Q_PROPERTY(QString password READ Password WRITE SetPassword NOTIFY passwordChanged FINAL)
    Q_PROPERTY(bool rememberMe READ RememberMe WRITE SetRememberMe NOTIFY rememberMeChanged FINAL)
    Q_PROPERTY(
        QString twoFactorCode READ TwoFactorCode WRITE SetTwoFactorCode NOTIFY twoFactorCodeChanged FINAL)
    Q_PROPERTY(QString recoveryCode READ RecoveryCode WRITE SetRecoveryCode NOTIFY recoveryCodeChanged FINAL)
    Q_PROPERTY(QString emailCode READ EmailCode WRITE SetEmailCode NOTIFY emailCodeChanged FINAL)
    Q_PROPERTY(
        QString securityKeyPin READ SecurityKeyPin WRITE SetSecurityKeyPin NOTIFY securityKeyPinChanged FINAL)
    Q_PROPERTY(QString setupKey READ SetupKey NOTIFY setupKeyChanged FINAL)
    Q_PROPERTY(QImage setupQrCode READ SetupQrCode NOTIFY setupQrCodeChanged FINAL)
    Q_PROPERTY(QString setupCode READ SetupCode WRITE SetSetupCode NOTIFY setupCodeChanged FINAL)
    Q_PROPERTY(QString recoveryCodesText READ RecoveryCodesText NOTIFY recoveryCodesTextChanged FINAL)
    Q_PROPERTY(bool isSecurityKeyOnly READ IsSecurityKeyOnly NOTIFY isSecurityKeyOnlyChanged FINAL)
    Q_PROPERTY(
        bool isWaitingForSecurityKey READ IsWaitingForSecurityKey NOTIFY isWaitingForSecurityKeyChanged FINAL)
    Q_PROPERTY(bool canUseSecurityKey READ CanUseSecurityKey NOTIFY canUseSecurityKeyChanged FINAL)
    Q_PROPERTY(bool canUseEmailLink READ CanUseEmailLink NOTIFY canUseEmailLinkChanged FINAL)
    Q_PROPERTY(bool canUseAuthenticator READ CanUseAuthenticator NOTIFY canUseAuthenticatorChanged FINAL)
    Q_PROPERTY(
        bool isWaitingForEmailLink READ IsWaitingForEmailLink NOTIFY isWaitingForEmailLinkChanged FINAL)
    Q_PROPERTY(bool showForgetDirectoryLogin READ ShowForgetDirectoryLogin NOTIFY
                   showForgetDirectoryLoginChanged FINAL)
    Q_PROPERTY(bool showTwoFactorSetup READ ShowTwoFactorSetup NOTIFY showTwoFactorSetupChanged FINAL)
    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged FINAL)
    Q_PROPERTY(QString errorMessage READ ErrorMessageText NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(bool hasError READ HasError NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(QString informationMessage READ InformationMessage NOTIFY informationMessageChanged FINAL)
    Q_PROPERTY(bool hasInformation READ HasInformation NOTIFY informationMessageChanged FINAL)

    Q_PROPERTY(bool canRememberMe READ CanRememberMe CONSTANT FINAL)
    Q_PROPERTY(bool asksSecurityKeyPin READ AsksSecurityKeyPin CONSTANT FINAL)
    Q_PROPERTY(QString securityKeyHint READ SecurityKeyHint CONSTANT FINAL)
    Q_PROPERTY(QString securityKeyWaitingText READ SecurityKeyWaitingText CONSTANT FINAL)
    // Read by the view when it is attached and when it takes this model.
    Q_PROPERTY(int initialFocus READ InitialFocusValue NOTIFY stepChanged FINAL)

    Q_PROPERTY(Tarnivex::Core::Command* submitCommand READ SubmitCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* resendEmailCodeCommand READ ResendEmailCodeCommand CONSTANT FINAL)
    Q_PROPERTY(
        Tarnivex::Core::Command* forgetDirectoryLoginCommand READ ForgetDirectoryLoginCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* signInWithSecurityKeyOnlyCommand READ SignInWithSecurityKeyOnlyCommand
                   CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* useSecurityKeyInsteadCommand READ UseSecurityKeyInsteadCommand
                   CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* useRecoveryCodeCommand READ UseRecoveryCodeCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* useEmailLinkCommand READ UseEmailLinkCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* useAuthenticatorCommand READ UseAuthenticatorCommand CONSTANT FINAL)
    Q_PROPERTY(
        Tarnivex::Core::Command* useAlternativeFactorCommand READ UseAlternativeFactorCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* backToCredentialsCommand READ BackToCredentialsCommand CONSTANT FINAL)
    Q_PROPERTY(
        Tarnivex::Core::Command* openTwoFactorSetupCommand READ OpenTwoFactorSetupCommand CONSTANT FINAL)

public:
    // The time source paces the e-mail link poll. No server call is made here.
    LoginViewModel(std::unique_ptr<ILoginHost> host, QString email, std::optional<QString> informationMessage,
                   Core::TimeSource& time = Core::TimeSource::System(), QObject* parent = nullptr);
    ~LoginViewModel() override;

    // Ends the e-mail link wait (the server is not told), cancels a running key operation and drops the QR
    // picture.
    void Dispose() override;

    static constexpr std::chrono::seconds PendingPollDelay{3};
    static constexpr std::chrono::seconds RetryPollDelay{10};

    LoginStep Step() const { return step_; }
    int StepValue() const { return static_cast<int>(step_); }
    bool IsCredentialsStep() const { return step_ == LoginStep::Credentials; }
    bool IsTwoFactorCodeStep() const { return step_ == LoginStep::TwoFactorCode; }
    bool IsRecoveryCodeStep() const { return step_ == LoginStep::RecoveryCode; }
    bool IsEmailLinkStep() const { return step_ == LoginStep::EmailLink; }
    bool IsTwoFactorSetupStep() const { return step_ == LoginStep::TwoFactorSetup; }
    bool IsRecoveryCodesStep() const { return step_ == LoginStep::RecoveryCodes; }
    bool IsSecurityKeyStep() const { return step_ == LoginStep::SecurityKey; }
    bool IsCodeStep() const { return step_ != LoginStep::Credentials && step_ != LoginStep::RecoveryCodes; }
    QString SubmitLabel() const;
    QString AlternativeFactorLabel() const;
    bool ShowSecurityKeySignIn() const { return step_ == LoginStep::Credentials && keyPlatformUsable_; }
    LoginField InitialFocus() const;
    int InitialFocusValue() const { return static_cast<int>(InitialFocus()); }

    const QString& Email() const { return email_; }
    void SetEmail(const QString& value);
    const QString& Password() const { return password_; }
    void SetPassword(const QString& value);
    bool RememberMe() const { return rememberMe_; }
    void SetRememberMe(bool value);
    const QString& TwoFactorCode() const { return twoFactorCode_; }
    void SetTwoFactorCode(const QString& value);
    const QString& RecoveryCode() const { return recoveryCode_; }
    void SetRecoveryCode(const QString& value);
    const QString& EmailCode() const { return emailCode_; }
    void SetEmailCode(const QString& value);
    const QString& SecurityKeyPin() const { return securityKeyPin_; }
    void SetSecurityKeyPin(const QString& value);
    const QString& SetupKey() const { return setupKey_; }
    const QImage& SetupQrCode() const { return setupQrCode_; }
    const QString& SetupCode() const { return setupCode_; }
    void SetSetupCode(const QString& value);
    const QString& RecoveryCodesText() const { return recoveryCodesText_; }
    bool IsSecurityKeyOnly() const { return isSecurityKeyOnly_; }
    bool IsWaitingForSecurityKey() const { return isWaitingForSecurityKey_; }
    bool CanUseSecurityKey() const { return canUseSecurityKey_; }
    bool CanUseEmailLink() const { return canUseEmailLink_; }
    bool CanUseAuthenticator() const { return canUseAuthenticator_; }
    bool IsWaitingForEmailLink() const { return isWaitingForEmailLink_; }
    bool ShowForgetDirectoryLogin() const { return showForgetDirectoryLogin_; }
    bool ShowTwoFactorSetup() const { return showTwoFactorSetup_; }
    bool IsBusy() const { return isBusy_; }
    const std::optional<QString>& ErrorMessage() const { return errorMessage_; }
    QString ErrorMessageText() const { return errorMessage_.value_or(QString()); }
    bool HasError() const { return errorMessage_ && !errorMessage_->isEmpty(); }
    // Null when there is none.
    QString InformationMessage() const { return informationMessage_.value_or(QString()); }
    bool HasInformation() const { return informationMessage_ && !informationMessage_->isEmpty(); }
    // The navigator's notice for a page that is already showing.
    void SetInformationMessage(std::optional<QString> value);

    bool CanRememberMe() const { return canRememberMe_; }
    bool AsksSecurityKeyPin() const { return asksSecurityKeyPin_; }
    QString SecurityKeyHint() const;
    QString SecurityKeyWaitingText() const;

    Core::Command* SubmitCommand() const { return submitCommand_; }
    Core::Command* ResendEmailCodeCommand() const { return resendEmailCodeCommand_; }
    Core::Command* ForgetDirectoryLoginCommand() const { return forgetDirectoryLoginCommand_; }
    Core::Command* SignInWithSecurityKeyOnlyCommand() const { return signInWithSecurityKeyOnlyCommand_; }
    Core::Command* UseSecurityKeyInsteadCommand() const { return useSecurityKeyInsteadCommand_; }
    Core::Command* UseRecoveryCodeCommand() const { return useRecoveryCodeCommand_; }
    Core::Command* UseEmailLinkCommand() const { return useEmailLinkCommand_; }
    Core::Command* UseAuthenticatorCommand() const { return useAuthenticatorCommand_; }
    Core::Command* UseAlternativeFactorCommand() const { return useAlternativeFactorCommand_; }
    Core::Command* BackToCredentialsCommand() const { return backToCredentialsCommand_; }
    Core::Command* OpenTwoFactorSetupCommand() const { return openTwoFactorSetupCommand_; }

    // The operations behind the commands, for the commands and for tests that await them.
    QCoro::Task<> SubmitAsync();
    QCoro::Task<> ResendEmailCodeAsync();
    void ForgetDirectoryLogin();
    QCoro::Task<> SignInWithSecurityKeyOnlyAsync();
    QCoro::Task<> UseSecurityKeyInsteadAsync();
    void UseRecoveryCode();
    QCoro::Task<> UseEmailLinkAsync();
    void UseAuthenticator();
    QCoro::Task<> UseAlternativeFactorAsync();
    void BackToCredentials();
    QCoro::Task<> OpenTwoFactorSetupAsync();

    // Decodes the Base64 PNG of an enrolment; a null image when it is missing or cannot be decoded.
    static QImage LoadQrCode(const QString& base64Png);

Q_SIGNALS:
    void focusRequested(int field);
    void stepChanged();
    void submitLabelChanged();
    void alternativeFactorLabelChanged();
    void emailChanged();
    void passwordChanged();
    void rememberMeChanged();
    void twoFactorCodeChanged();
    void recoveryCodeChanged();
    void emailCodeChanged();
    void securityKeyPinChanged();
    void setupKeyChanged();
    void setupQrCodeChanged();
    void setupCodeChanged();
    void recoveryCodesTextChanged();
    void isSecurityKeyOnlyChanged();
    void isWaitingForSecurityKeyChanged();
    void canUseSecurityKeyChanged();
    void canUseEmailLinkChanged();
    void canUseAuthenticatorChanged();
    void isWaitingForEmailLinkChanged();
    void showForgetDirectoryLoginChanged();
    void showTwoFactorSetupChanged();
    void isBusyChanged();
    void errorMessageChanged();
    void informationMessageChanged();

private:
    // Credentials and the dispatch of answers.
    QCoro::Task<> SignInWithPasswordAsync(QString method,
                                          std::optional<Contracts::SecurityKeyAssertion> assertion);
    QCoro::Task<AuthResult>
    SignInWithDirectoryAsync(Contracts::SignInMethodResponse method, QString login, QString code,
                             QString recoveryCode, QString twoFactorMethod,
                             std::optional<Contracts::SecurityKeyAssertion> assertion);
    QCoro::Task<> HandleSignInResultAsync(AuthResult result, bool rememberMe, bool directory);
    // Runs `body` with IsBusy set; a failure other than running out of memory ends in `onFailure`, by
    // default the "temporarily unavailable" message. IsBusy is a flag, not a count: a nested run clears it.
    QCoro::Task<> GuardedAsync(std::function<QCoro::Task<>()> body, std::function<void()> onFailure = {});
    void SetAvailableMethods(const AuthResult& result);
    void ClearSecrets();
    void ClearFactorInputs();
    void SignedIn(const Contracts::AppUserProfile& user);
    void Focus(LoginField field);
    bool StorePersistsSessions() const { return canRememberMe_; }

    // E-mail link and code.
    void StartEmailLinkWait(const QString& token, bool rememberMe);
    QCoro::Task<> WaitForEmailLinkAsync(std::shared_ptr<EmailLinkWait> wait);
    void StopEmailLinkWait(bool tellServer);
    QCoro::Task<> SubmitEmailCodeAsync(std::shared_ptr<EmailLinkWait> wait);

    // Security keys.
    QCoro::Task<> AnswerSecurityKeyAsync();
    QCoro::Task<std::optional<SecurityKeyResult>>
    CallSecurityKeyAsync(Contracts::SecurityKeyChallenge challenge);
    void CancelSecurityKey();

    // Enrolment.
    QCoro::Task<> StartTwoFactorSetupAsync(QString setupToken);
    QCoro::Task<> ConfirmTwoFactorSetupAsync();
    QCoro::Task<> ContinueAfterRecoveryCodesAsync();
    void DropSetupQrCode();

    void SetStep(LoginStep value);
    void SetSetupKey(const QString& value);
    void SetSetupQrCode(const QImage& value);
    void SetRecoveryCodesText(const QString& value);
    void SetIsSecurityKeyOnly(bool value);
    void SetIsWaitingForSecurityKey(bool value);
    void SetCanUseSecurityKey(bool value);
    void SetCanUseEmailLink(bool value);
    void SetCanUseAuthenticator(bool value);
    void SetIsWaitingForEmailLink(bool value);
    void SetShowForgetDirectoryLogin(bool value);
    void SetShowTwoFactorSetup(bool value);
    void SetIsBusy(bool value);
    void AssignText(QString& member, const QString& value, void (LoginViewModel::*changed)());
    void AssignFlag(bool& member, bool value, void (LoginViewModel::*changed)());
    void SetErrorMessage(std::optional<QString> value);
    void SetSecondFactor(QString value);

    std::unique_ptr<ILoginHost> host_;
    Core::TimeSource& time_;
    bool disposed_ = false;

    LoginStep step_ = LoginStep::Credentials;
    QString email_;
    QString password_;
    bool rememberMe_ = false;
    QString twoFactorCode_;
    QString recoveryCode_;
    QString emailCode_;
    QString securityKeyPin_;
    QString setupKey_;
    QImage setupQrCode_;
    QString setupCode_;
    QString recoveryCodesText_;
    bool isSecurityKeyOnly_ = false;
    bool isWaitingForSecurityKey_ = false;
    bool canUseSecurityKey_ = false;
    bool canUseEmailLink_ = false;
    bool canUseAuthenticator_ = false;
    bool isWaitingForEmailLink_ = false;
    bool showForgetDirectoryLogin_ = false;
    bool showTwoFactorSetup_ = false;
    bool isBusy_ = false;
    std::optional<QString> errorMessage_;
    std::optional<QString> informationMessage_;

    bool canRememberMe_ = false;
    bool asksSecurityKeyPin_ = false;
    // The platform is libfido2 and its probe found the library.
    bool keyPlatformUsable_ = false;

    std::shared_ptr<EmailLinkWait> emailLinkWait_;
    QString secondFactor_; // null: none
    QString setupToken_;   // null: none
    std::optional<Contracts::AppUserProfile> pendingUser_;
    std::optional<Contracts::SecurityKeyChallenge> securityKeyChallenge_;
    std::shared_ptr<std::stop_source> securityKeyCancellation_;

    Core::Command* submitCommand_;
    Core::Command* resendEmailCodeCommand_;
    Core::Command* forgetDirectoryLoginCommand_;
    Core::Command* signInWithSecurityKeyOnlyCommand_;
    Core::Command* useSecurityKeyInsteadCommand_;
    Core::Command* useRecoveryCodeCommand_;
    Core::Command* useEmailLinkCommand_;
    Core::Command* useAuthenticatorCommand_;
    Core::Command* useAlternativeFactorCommand_;
    Core::Command* backToCredentialsCommand_;
    Core::Command* openTwoFactorSetupCommand_;
};

} // namespace Tarnivex::Server
