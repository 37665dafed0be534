/*
 * Holds the values typed on the sign-in page and reports changes through one callback. The text
 * setters use AssignText, which ignores an equal value, wipes the old text, stores the new one and
 * then notifies, so a listener already reads the new value from the getter. Clearing a field that
 * is already empty reports nothing.
 */
#pragma once

#include "server/signin/LoginChange.h"

#include <QString>

namespace Tarnivex::Server {

// What the technician types on the sign-in page. Secrets are wiped when they are replaced and when the
// page goes.
class LoginFields {
public:
    // The starting email is stored without a notification. The callback must not be empty, since
    // calling an empty std::function throws std::bad_function_call at the first real change.
    LoginFields(QString email, LoginNotify notify) : notify_(std::move(notify)), email_(std::move(email)) {}
    ~LoginFields();
    // A copy would share the text buffers, and WipeText can overwrite only a buffer that no other
    // QString holds.
    LoginFields(const LoginFields&) = delete;
    LoginFields& operator=(const LoginFields&) = delete;

    const QString& Email() const { return email_; }
    void SetEmail(const QString& value) { AssignText(email_, value, notify_, LoginChange::Email); }
    // Returns a reference to the member, so its text changes with the next setter call. A QString
    // copied from it shares the buffer and keeps a later wipe from overwriting it.
    const QString& Password() const { return password_; }
    void SetPassword(const QString& value) { AssignText(password_, value, notify_, LoginChange::Password); }
    bool RememberMe() const { return rememberMe_; }
    void SetRememberMe(bool value) { AssignFlag(rememberMe_, value, notify_, LoginChange::RememberMe); }
    const QString& TwoFactorCode() const { return twoFactorCode_; }
    void SetTwoFactorCode(const QString& value)
    {
        AssignText(twoFactorCode_, value, notify_, LoginChange::TwoFactorCode);
    }
    const QString& RecoveryCode() const { return recoveryCode_; }
    void SetRecoveryCode(const QString& value)
    {
        AssignText(recoveryCode_, value, notify_, LoginChange::RecoveryCode);
    }
    const QString& EmailCode() const { return emailCode_; }
    void SetEmailCode(const QString& value)
    {
        AssignText(emailCode_, value, notify_, LoginChange::EmailCode);
    }
    const QString& SecurityKeyPin() const { return securityKeyPin_; }
    void SetSecurityKeyPin(const QString& value)
    {
        AssignText(securityKeyPin_, value, notify_, LoginChange::SecurityKeyPin);
    }
    const QString& SetupCode() const { return setupCode_; }
    void SetSetupCode(const QString& value)
    {
        AssignText(setupCode_, value, notify_, LoginChange::SetupCode);
    }

    // Empties the password, the codes and the PIN.
    void ClearSecrets();
    // Empties the authenticator and recovery codes.
    void ClearFactorCodes();

private:
    LoginNotify notify_;
    QString email_;
    QString password_;
    bool rememberMe_ = false;
    QString twoFactorCode_;
    QString recoveryCode_;
    QString emailCode_;
    QString securityKeyPin_;
    QString setupCode_;
};

} // namespace Tarnivex::Server
