/*
 * Declares the shared state between the input boxes of the sign-in page and the C++ code behind
 * them. QML writes a value through a property's setter, C++ reads it through the getter, and a
 * value changed from C++ reaches the box through the property's signal. The nested enum names the
 * boxes so that C++ can say where the focus belongs without knowing the QML items.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace Tarnivex::Server {

// What the technician types on the sign-in page. Secrets are wiped when they are replaced and when the
// page goes.
class LoginFields final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a part of the sign-in page")

public:
    // The input box that should receive the keyboard focus; QML keys the boxes of a step by these names
    // (LoginFields.Password).
    enum class Field {
        // Each text property below has its enumerator here; rememberMe, the only boolean, has
        // none. A new text box needs both.
        Email,
        Password,
        TwoFactorCode,
        RecoveryCode,
        EmailCode,
        SetupCode,
        SecurityKeyPin,
    };
    // Puts the enumerators into the meta-object, without which QML could not resolve them by name.
    Q_ENUM(Field)

private:
    Q_PROPERTY(QString email READ Email WRITE SetEmail NOTIFY emailChanged FINAL)
    Q_PROPERTY(QString password READ Password WRITE SetPassword NOTIFY passwordChanged FINAL)
    Q_PROPERTY(bool rememberMe READ RememberMe WRITE SetRememberMe NOTIFY rememberMeChanged FINAL)
    Q_PROPERTY(
        QString twoFactorCode READ TwoFactorCode WRITE SetTwoFactorCode NOTIFY twoFactorCodeChanged FINAL)
    Q_PROPERTY(QString recoveryCode READ RecoveryCode WRITE SetRecoveryCode NOTIFY recoveryCodeChanged FINAL)
    Q_PROPERTY(QString emailCode READ EmailCode WRITE SetEmailCode NOTIFY emailCodeChanged FINAL)
    Q_PROPERTY(
        QString securityKeyPin READ SecurityKeyPin WRITE SetSecurityKeyPin NOTIFY securityKeyPinChanged FINAL)
    Q_PROPERTY(QString setupCode READ SetupCode WRITE SetSetupCode NOTIFY setupCodeChanged FINAL)

public:
    // The email can be prefilled. It is stored without a signal, since nothing can be connected to
    // the object yet.
    LoginFields(QString email, QObject* parent) : QObject(parent), email_(std::move(email)) {}
    ~LoginFields() override;

    // The text getters return references to the members, so a caller that needs a value after a
    // later set or clear, or across a coroutine suspension, has to take a copy.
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
    const QString& SetupCode() const { return setupCode_; }
    void SetSetupCode(const QString& value);

    // Empties the password, the codes and the PIN.
    void ClearSecrets();
    // Empties the authenticator and recovery codes.
    void ClearFactorCodes();

Q_SIGNALS:
    // The signals carry no value; a receiver reads the new one through the getter.
    void emailChanged();
    void passwordChanged();
    void rememberMeChanged();
    void twoFactorCodeChanged();
    void recoveryCodeChanged();
    void emailCodeChanged();
    void securityKeyPinChanged();
    void setupCodeChanged();

private:
    QString email_;
    QString password_;
    bool rememberMe_ = false;
    QString twoFactorCode_;
    QString recoveryCode_;
    QString emailCode_;
    QString securityKeyPin_;
    QString setupCode_;
};

using LoginField = LoginFields::Field;

} // namespace Tarnivex::Server
