/*
 * Declares the model that the sign-in view binds to. Property reads and writes are forwarded to
 * the part that owns the value; the part stores a change and reports it as a LoginChange through
 * its notify callback, and the model raises the matching signal. Commands start the flows, which
 * are coroutines and may outlast the step they began in, so their arguments are taken by value.
 * Properties marked CONSTANT are not re-read by bindings, so what they return has to be fixed once
 * the constructor has finished.
 */
#pragma once

#include "core/Command.h"
#include "core/ViewModelBase.h"
#include "server/auth/AuthResult.h"
#include "server/auth/EmailLinkWait.h"
#include "server/auth/SignInRequests.h"
#include "server/securitykeys/SecurityKeyResult.h"
#include "server/signin/ILoginHost.h"
#include "server/signin/LoginChange.h"
#include "server/signin/LoginEnrolment.h"
#include "server/signin/LoginField.h"
#include "server/signin/LoginFields.h"
#include "server/signin/LoginSecondFactors.h"
#include "server/signin/LoginStatus.h"
#include "server/signin/LoginStep.h"
#include "server/signin/LoginSteps.h"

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
// factors and the enrolment; the model composes them, raises their changes as its notifications and runs the
// flows across them.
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
    // Disposes of the page first, so an owner that never called Dispose() still ends the wait and
    // the key operation.
    ~LoginViewModel() override;

    // Ends the e-mail link wait (the server is not told), cancels a running key operation and drops the QR
    // picture.
    void Dispose() override;

    static constexpr std::chrono::seconds PendingPollDelay{3};
    static constexpr std::chrono::seconds RetryPollDelay{10};

    LoginStep Step() const { return steps_.Current(); }
    // QML sees the enumerator's number, for example 3 for EmailLink, so renumbering LoginStep
    // changes what a view comparing `step` with a number means.
    int StepValue() const { return static_cast<int>(steps_.Current()); }
    bool IsCredentialsStep() const { return steps_.Is(LoginStep::Credentials); }
    bool IsTwoFactorCodeStep() const { return steps_.Is(LoginStep::TwoFactorCode); }
    bool IsRecoveryCodeStep() const { return steps_.Is(LoginStep::RecoveryCode); }
    bool IsEmailLinkStep() const { return steps_.Is(LoginStep::EmailLink); }
    bool IsTwoFactorSetupStep() const { return steps_.Is(LoginStep::TwoFactorSetup); }
    bool IsRecoveryCodesStep() const { return steps_.Is(LoginStep::RecoveryCodes); }
    bool IsSecurityKeyStep() const { return steps_.Is(LoginStep::SecurityKey); }
    // True for five of the seven steps, the security key and the two-factor setup among them;
    // false for Credentials and RecoveryCodes.
    bool IsCodeStep() const { return steps_.IsCodeStep(); }
    // Computed on each read from the step and, at the e-mail step, from whether a wait is pending.
    // A change to either must raise submitLabelChanged.
    QString SubmitLabel() const;
    // Names the factor offered in place of the current input, chosen from the stored second
    // factor. When none is stored it falls back to the authenticator text.
    QString AlternativeFactorLabel() const;
    // Its property notifies through stepChanged alone, so it relies on KeyPlatformUsable() keeping
    // its value while the page lives.
    bool ShowSecurityKeySignIn() const
    {
        return steps_.Is(LoginStep::Credentials) && factors_.KeyPlatformUsable();
    }
    // Chosen from the step. At the credentials step it also looks at the address: empty gives the
    // e-mail field, anything else the password.
    LoginField InitialFocus() const;
    // The property notifies with the step only; typing an address changes the result at the
    // credentials step without a signal.
    int InitialFocusValue() const { return static_cast<int>(InitialFocus()); }

    // The text getters return references into the parts. A flow that clears the fields or suspends
    // must copy what it still needs beforehand, since the text behind the reference changes with
    // the field.
    const QString& Email() const { return fields_.Email(); }
    void SetEmail(const QString& value) { fields_.SetEmail(value); }
    const QString& Password() const { return fields_.Password(); }
    void SetPassword(const QString& value) { fields_.SetPassword(value); }
    bool RememberMe() const { return fields_.RememberMe(); }
    // A running e-mail link wait is not affected by a later change: BeginWait copied the choice
    // into the wait when it started.
    void SetRememberMe(bool value) { fields_.SetRememberMe(value); }
    const QString& TwoFactorCode() const { return fields_.TwoFactorCode(); }
    void SetTwoFactorCode(const QString& value) { fields_.SetTwoFactorCode(value); }
    const QString& RecoveryCode() const { return fields_.RecoveryCode(); }
    void SetRecoveryCode(const QString& value) { fields_.SetRecoveryCode(value); }
    const QString& EmailCode() const { return fields_.EmailCode(); }
    void SetEmailCode(const QString& value) { fields_.SetEmailCode(value); }
    const QString& SecurityKeyPin() const { return fields_.SecurityKeyPin(); }
    void SetSecurityKeyPin(const QString& value) { fields_.SetSecurityKeyPin(value); }
    // Read-only for QML, as are the QR picture and the recovery codes: they are shown to the
    // technician, and only the setup code is typed back.
    const QString& SetupKey() const { return enrolment_.SetupKey(); }
    const QImage& SetupQrCode() const { return enrolment_.SetupQrCode(); }
    const QString& SetupCode() const { return fields_.SetupCode(); }
    void SetSetupCode(const QString& value) { fields_.SetSetupCode(value); }
    const QString& RecoveryCodesText() const { return enrolment_.RecoveryCodesText(); }
    // Decides what a submit does at the security-key step: true runs the sign-in by key alone,
    // false answers the challenge of a sign-in already begun.
    bool IsSecurityKeyOnly() const { return factors_.IsSecurityKeyOnly(); }
    bool IsWaitingForSecurityKey() const { return factors_.IsWaitingForSecurityKey(); }
    bool CanUseSecurityKey() const { return factors_.CanUseSecurityKey(); }
    bool CanUseEmailLink() const { return factors_.CanUseEmailLink(); }
    bool CanUseAuthenticator() const { return factors_.CanUseAuthenticator(); }
    // Also decides the submit at the e-mail step: a pending wait takes the typed code, no wait
    // means signing in again with the password.
    bool IsWaitingForEmailLink() const { return factors_.IsWaitingForEmailLink(); }
    bool ShowForgetDirectoryLogin() const { return status_.ShowForgetDirectoryLogin(); }
    bool ShowTwoFactorSetup() const { return enrolment_.ShowTwoFactorSetup(); }
    bool IsBusy() const { return status_.IsBusy(); }
    // Keeps "no message" apart from an empty one, which the QString form for QML cannot show as
    // clearly.
    const std::optional<QString>& ErrorMessage() const { return status_.ErrorMessage(); }
    // QML cannot read a std::optional, so a missing message becomes a null QString.
    QString ErrorMessageText() const { return ErrorMessage().value_or(QString()); }
    // An empty text counts as no error: with an optional holding "" this is false, although
    // ErrorMessage() has a value. It shares errorMessageChanged with the text, so both refresh
    // together.
    bool HasError() const { return ErrorMessage() && !ErrorMessage()->isEmpty(); }
    // Null when there is none.
    QString InformationMessage() const { return status_.InformationMessage().value_or(QString()); }
    // Follows the same rule as HasError: the message must be present and not empty.
    bool HasInformation() const
    {
        return status_.InformationMessage() && !status_.InformationMessage()->isEmpty();
    }
    // The navigator's notice for a page that is already showing.
    void SetInformationMessage(std::optional<QString> value);

    // Whether the token store keeps sessions, asked once in the constructor; a store that changed
    // its answer later would go unnoticed.
    bool CanRememberMe() const { return canRememberMe_; }
    bool AsksSecurityKeyPin() const { return factors_.AsksPin(); }
    // Depends only on whether the platform asks for the PIN on this page, which is why the
    // property can be CONSTANT. The waiting text follows the same choice.
    QString SecurityKeyHint() const;
    QString SecurityKeyWaitingText() const;

    // The command pointers stay the same for the life of the model and remain its property;
    // callers must not delete them.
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
    // Repeats the password sign-in with no factor method named, the same call that a submit makes
    // at the e-mail step when no wait is pending.
    QCoro::Task<> ResendEmailCodeAsync();
    // Acts on the address now in the e-mail field, so a changed address means a different
    // directory account. Afterwards the offer is hidden, the error gives way to a confirmation and
    // the focus moves to the password.
    void ForgetDirectoryLogin();
    // Reached in two ways: through its own command, and through SubmitAsync at the security-key
    // step while IsSecurityKeyOnly() is true.
    QCoro::Task<> SignInWithSecurityKeyOnlyAsync();
    QCoro::Task<> UseSecurityKeyInsteadAsync();
    void UseRecoveryCode();
    QCoro::Task<> UseEmailLinkAsync();
    void UseAuthenticator();
    QCoro::Task<> UseAlternativeFactorAsync();
    // Tells the server that the e-mail link wait is over, unlike Dispose(), because the technician
    // has given the attempt up.
    void BackToCredentials();
    QCoro::Task<> OpenTwoFactorSetupAsync();

    // Decodes the Base64 PNG of an enrolment; a null image when it is missing or cannot be decoded.
    static QImage LoadQrCode(const QString& base64Png) { return LoginEnrolment::LoadQrCode(base64Png); }

Q_SIGNALS:
    // Carries a LoginField as its number. It is a one-time request and not a property, so a view
    // that is not yet connected misses it and reads initialFocus instead.
    void focusRequested(int field);
    // Refreshes the step number, all the step flags, showSecurityKeySignIn and initialFocus, since
    // each of them is derived from the step.
    void stepChanged();
    // Raised for a new step and also when an e-mail link wait starts or ends, as the label depends
    // on both.
    void submitLabelChanged();
    // Raised when the stored second factor changes and at each change of step.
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
    // Serves errorMessage and hasError alike; informationMessageChanged does the same for the
    // information pair.
    void errorMessageChanged();
    void informationMessageChanged();

private:
    // Credentials and the dispatch of answers.
    QCoro::Task<> SignInWithPasswordAsync(QString method,
                                          std::optional<Contracts::SecurityKeyAssertion> assertion);
    // Every argument is taken by value because the coroutine may still need it after a suspension,
    // when the caller's strings or the page's fields may have been emptied.
    QCoro::Task<AuthResult>
    SignInWithDirectoryAsync(Contracts::SignInMethodResponse method, QString login, QString code,
                             QString recoveryCode, QString twoFactorMethod,
                             std::optional<Contracts::SecurityKeyAssertion> assertion);
    // The remember-me choice is a parameter, so an answer that arrives late can be handled with
    // the choice its attempt began with; an EmailLinkWait carries that value with it.
    QCoro::Task<> HandleSignInResultAsync(AuthResult result, bool rememberMe, bool directory);
    // Runs `body` with IsBusy set; a failure other than running out of memory ends in `onFailure`, by
    // default the "temporarily unavailable" message. IsBusy is a flag, not a count: a nested run clears it.
    QCoro::Task<> GuardedAsync(std::function<QCoro::Task<>()> body, std::function<void()> onFailure = {});
    // Also removes the information message, which belongs to the attempt before; the error message
    // is left alone.
    void ClearFactorInputs();
    // The end of a successful sign-in: stops the wait without telling the server, drops the key
    // challenge, empties the secrets and only then shows the home page.
    void SignedIn(const Contracts::AppUserProfile& user);
    void Focus(LoginField field);
    // Raises the notification of a part's change.
    void Raise(LoginChange change);
    // The callback the parts report through. LoginSteps and LoginStatus keep their own copy for
    // life, so it must stay callable until they are destroyed.
    LoginNotify Notifier();

    // E-mail link and code.
    void StartEmailLinkWait(const QString& token, bool rememberMe);
    // Shares ownership of the wait, so its token and stop source remain valid after EndWait has
    // dropped the part's pointer. EndWait ends it through the wait's Cancellation.
    QCoro::Task<> WaitForEmailLinkAsync(std::shared_ptr<EmailLinkWait> wait);
    // Going back to the credentials passes true, as the attempt is abandoned; a finished sign-in
    // and the disposal of the page pass false.
    void StopEmailLinkWait(bool tellServer);
    // Takes the wait the submit was made for, so a newer wait that replaces it meanwhile cannot be
    // mixed up with this code.
    QCoro::Task<> SubmitEmailCodeAsync(std::shared_ptr<EmailLinkWait> wait);

    // Security keys.
    QCoro::Task<> AnswerSecurityKeyAsync();
    // The result may be empty, so a caller has to check it before using the key's answer.
    QCoro::Task<std::optional<SecurityKeyResult>>
    CallSecurityKeyAsync(Contracts::SecurityKeyChallenge challenge);

    // Enrolment.
    QCoro::Task<> StartTwoFactorSetupAsync(QString setupToken);
    // What a submit runs at the two-factor setup step.
    QCoro::Task<> ConfirmTwoFactorSetupAsync();
    // What a submit runs at the recovery codes step, once the technician has noted the codes.
    QCoro::Task<> ContinueAfterRecoveryCodesAsync();

    // Never null after construction, since the constructor throws std::invalid_argument otherwise.
    // Declared before the parts, so it is destroyed after them.
    std::unique_ptr<ILoginHost> host_;
    // Not owned: a time source passed in must outlive the model.
    Core::TimeSource& time_;
    // Set at the start of Dispose(), which makes further calls return without doing anything.
    bool disposed_ = false;
    bool canRememberMe_ = false;
    SignInRequests requests_;

    // The parts are constructed in this order and destroyed in reverse, whatever order a
    // constructor's initialiser list gives.
    LoginSteps steps_;
    LoginFields fields_;
    LoginStatus status_;
    LoginSecondFactors factors_;
    LoginEnrolment enrolment_;

    // These pointers have no initial value here and are assigned in the constructor. The model is
    // their QObject parent, so they are deleted with it, after the members above have been
    // destroyed.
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
