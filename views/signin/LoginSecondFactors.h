#pragma once

#include "server/auth/EmailLinkWait.h"

#include "contracts/SignInContracts.h"

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnivex::Server {

class AuthResult;

// The second factors of a sign-in: which one the account asked for, which others the server allows, the
// e-mail link being awaited, and the security-key challenge and operation.
class LoginSecondFactors final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a part of the sign-in page")

    // The key platform asks for the PIN itself.
    Q_PROPERTY(bool asksPin READ AsksPin CONSTANT FINAL)
    Q_PROPERTY(bool isSecurityKeyOnly READ IsSecurityKeyOnly NOTIFY isSecurityKeyOnlyChanged FINAL)
    Q_PROPERTY(
        bool isWaitingForSecurityKey READ IsWaitingForSecurityKey NOTIFY isWaitingForSecurityKeyChanged FINAL)
    Q_PROPERTY(bool canUseSecurityKey READ CanUseSecurityKey NOTIFY canUseSecurityKeyChanged FINAL)
    Q_PROPERTY(bool canUseEmailLink READ CanUseEmailLink NOTIFY canUseEmailLinkChanged FINAL)
    Q_PROPERTY(bool canUseAuthenticator READ CanUseAuthenticator NOTIFY canUseAuthenticatorChanged FINAL)
    Q_PROPERTY(
        bool isWaitingForEmailLink READ IsWaitingForEmailLink NOTIFY isWaitingForEmailLinkChanged FINAL)

public:
    // `asksPin`: the key platform asks for the PIN itself (libfido2); `keyPlatformUsable`: it does and its
    // library was found.
    LoginSecondFactors(bool asksPin, bool keyPlatformUsable, QObject* parent)
        : QObject(parent), asksPin_(asksPin), keyPlatformUsable_(keyPlatformUsable)
    {
    }

    bool AsksPin() const { return asksPin_; }
    bool KeyPlatformUsable() const { return keyPlatformUsable_; }

    // The factor the account asked for: "authenticator", "email", "security-key"; null for none.
    const QString& Factor() const { return factor_; }
    void SetFactor(QString value);

    bool CanUseSecurityKey() const { return canUseSecurityKey_; }
    bool CanUseEmailLink() const { return canUseEmailLink_; }
    bool CanUseAuthenticator() const { return canUseAuthenticator_; }
    // The factors the answer allows; a security key only where this console can use one.
    void SetAvailable(const AuthResult& result);
    void ClearAvailable();

    bool IsSecurityKeyOnly() const { return isSecurityKeyOnly_; }
    void SetIsSecurityKeyOnly(bool value);

    // E-mail link: at most one wait at a time.
    const std::shared_ptr<EmailLinkWait>& Wait() const { return wait_; }
    bool IsWaitingForEmailLink() const { return wait_ != nullptr; }
    // A new wait; the caller ends a running one first.
    std::shared_ptr<EmailLinkWait> BeginWait(const QString& token, bool rememberMe);
    // Cancels the running wait and returns it; null when there was none.
    std::shared_ptr<EmailLinkWait> EndWait();

    // Security key: the server's challenge, and the cancellation of the running operation.
    const std::optional<Contracts::SecurityKeyChallenge>& Challenge() const { return challenge_; }
    void SetChallenge(std::optional<Contracts::SecurityKeyChallenge> value) { challenge_ = std::move(value); }
    bool IsWaitingForSecurityKey() const { return isWaitingForSecurityKey_; }
    // Cancels a running operation and starts the next one.
    std::shared_ptr<std::stop_source> BeginKeyOperation();
    // Ends `operation` unless a later one replaced it.
    void EndKeyOperation(const std::shared_ptr<std::stop_source>& operation);
    void CancelKeyOperation();

Q_SIGNALS:
    // The factor the account asked for changed.
    void factorChanged();
    void isSecurityKeyOnlyChanged();
    void isWaitingForSecurityKeyChanged();
    void canUseSecurityKeyChanged();
    void canUseEmailLinkChanged();
    void canUseAuthenticatorChanged();
    void isWaitingForEmailLinkChanged();

private:
    void SetAvailable(bool email, bool authenticator, bool securityKey);
    void SetIsWaitingForSecurityKey(bool value);

    const bool asksPin_;
    const bool keyPlatformUsable_;
    QString factor_;
    bool canUseSecurityKey_ = false;
    bool canUseEmailLink_ = false;
    bool canUseAuthenticator_ = false;
    bool isSecurityKeyOnly_ = false;
    bool isWaitingForSecurityKey_ = false;
    std::shared_ptr<EmailLinkWait> wait_;
    std::optional<Contracts::SecurityKeyChallenge> challenge_;
    std::shared_ptr<std::stop_source> keyOperation_;
};

} // namespace Tarnivex::Server
