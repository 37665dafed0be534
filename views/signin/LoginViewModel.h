#pragma once

#include "core/Command.h"
#include "core/ViewModelBase.h"
#include "server/auth/AuthResult.h"
#include "server/auth/EmailLinkWait.h"
#include "server/auth/SignInRequests.h"
#include "server/securitykeys/SecurityKeyResult.h"
#include "views/signin/ILoginHost.h"
#include "views/signin/LoginEnrolment.h"
#include "views/signin/LoginFields.h"
#include "views/signin/LoginSecondFactors.h"
#include "views/signin/LoginStatus.h"
#include "views/signin/LoginSteps.h"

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
// are emptied as soon as a step no longer needs them. The state lives in the parts below, each owning its
// own: the step (every change of step goes through it), the fields typed, the status shown, the second
// factors and the enrolment. QML binds to the parts themselves (`vm.fields.email`, `vm.steps.step`); the
// model derives what needs several of them and runs the flows across them.
class LoginViewModel final : public Tarnivex::Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the navigator")

    // The parts of the page, each telling its own changes.
    Q_PROPERTY(Tarnivex::Server::LoginSteps* steps READ Steps CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Server::LoginFields* fields READ Fields CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Server::LoginStatus* status READ Status CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Server::LoginSecondFactors* factors READ Factors CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Server::LoginEnrolment* enrolment READ Enrolment CONSTANT FINAL)

    // What the page derives from its parts.
    Q_PROPERTY(QString submitLabel READ SubmitLabel NOTIFY submitLabelChanged FINAL)
    Q_PROPERTY(
        QString alternativeFactorLabel READ AlternativeFactorLabel NOTIFY alternativeFactorLabelChanged FINAL)
    Q_PROPERTY(
        bool showSecurityKeySignIn READ ShowSecurityKeySignIn NOTIFY showSecurityKeySignInChanged FINAL)
    // Read by the view when it is attached and when it takes this model.
    Q_PROPERTY(
        Tarnivex::Server::LoginFields::Field initialFocus READ InitialFocus NOTIFY initialFocusChanged FINAL)
    Q_PROPERTY(bool canRememberMe READ CanRememberMe CONSTANT FINAL)
    Q_PROPERTY(QString securityKeyHint READ SecurityKeyHint CONSTANT FINAL)
    Q_PROPERTY(QString securityKeyWaitingText READ SecurityKeyWaitingText CONSTANT FINAL)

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

    LoginSteps* Steps() const { return steps_; }
    LoginFields* Fields() const { return fields_; }
    LoginStatus* Status() const { return status_; }
    LoginSecondFactors* Factors() const { return factors_; }
    LoginEnrolment* Enrolment() const { return enrolment_; }

    QString SubmitLabel() const;
    QString AlternativeFactorLabel() const;
    bool ShowSecurityKeySignIn() const
    {
        return steps_->Is(LoginStep::Credentials) && factors_->KeyPlatformUsable();
    }
    LoginField InitialFocus() const;
    // The navigator's notice for a page that is already showing.
    void SetInformationMessage(std::optional<QString> value);

    bool CanRememberMe() const { return canRememberMe_; }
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
    static QImage LoadQrCode(const QString& base64Png) { return LoginEnrolment::LoadQrCode(base64Png); }

Q_SIGNALS:
    void focusRequested(Tarnivex::Server::LoginFields::Field field);
    void submitLabelChanged();
    void alternativeFactorLabelChanged();
    void showSecurityKeySignInChanged();
    void initialFocusChanged();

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
    void ClearFactorInputs();
    void SignedIn(const Contracts::AppUserProfile& user);
    void Focus(LoginField field);

    // E-mail link and code.
    void StartEmailLinkWait(const QString& token, bool rememberMe);
    QCoro::Task<> WaitForEmailLinkAsync(std::shared_ptr<EmailLinkWait> wait);
    void StopEmailLinkWait(bool tellServer);
    QCoro::Task<> SubmitEmailCodeAsync(std::shared_ptr<EmailLinkWait> wait);

    // Security keys.
    QCoro::Task<> AnswerSecurityKeyAsync();
    QCoro::Task<std::optional<SecurityKeyResult>>
    CallSecurityKeyAsync(Contracts::SecurityKeyChallenge challenge);

    // Enrolment.
    QCoro::Task<> StartTwoFactorSetupAsync(QString setupToken);
    QCoro::Task<> ConfirmTwoFactorSetupAsync();
    QCoro::Task<> ContinueAfterRecoveryCodesAsync();

    std::unique_ptr<ILoginHost> host_;
    Core::TimeSource& time_;
    bool disposed_ = false;
    bool canRememberMe_ = false;
    SignInRequests requests_;

    // Children of the page.
    LoginSteps* steps_;
    LoginFields* fields_;
    LoginStatus* status_;
    LoginSecondFactors* factors_;
    LoginEnrolment* enrolment_;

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
