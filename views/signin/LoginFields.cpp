/*
 * Stores the typed sign-in values. Each setter hands its member and change signal to a shared
 * helper, and the two clearing methods go through these setters so that the input boxes bound to
 * them empty as well.
 */
#include "views/signin/LoginFields.h"

#include "views/signin/LoginText.h"

namespace Tarnivex::Server {

LoginFields::~LoginFields()
{
    // Runs before the members are destroyed, while the text of the password and the PIN can still
    // be reached.
    WipeText(password_);
    WipeText(securityKeyPin_);
}

void LoginFields::SetEmail(const QString& value)
{
    AssignText(*this, email_, value, &LoginFields::emailChanged);
}

void LoginFields::SetPassword(const QString& value)
{
    AssignText(*this, password_, value, &LoginFields::passwordChanged);
}

void LoginFields::SetRememberMe(bool value)
{
    AssignValue(*this, rememberMe_, value, &LoginFields::rememberMeChanged);
}

void LoginFields::SetTwoFactorCode(const QString& value)
{
    AssignText(*this, twoFactorCode_, value, &LoginFields::twoFactorCodeChanged);
}

void LoginFields::SetRecoveryCode(const QString& value)
{
    AssignText(*this, recoveryCode_, value, &LoginFields::recoveryCodeChanged);
}

void LoginFields::SetEmailCode(const QString& value)
{
    AssignText(*this, emailCode_, value, &LoginFields::emailCodeChanged);
}

void LoginFields::SetSecurityKeyPin(const QString& value)
{
    AssignText(*this, securityKeyPin_, value, &LoginFields::securityKeyPinChanged);
}

void LoginFields::SetSetupCode(const QString& value)
{
    AssignText(*this, setupCode_, value, &LoginFields::setupCodeChanged);
}

// The email, the remember-me choice and the setup code keep their values here.
void LoginFields::ClearSecrets()
{
    SetPassword(QString());
    SetTwoFactorCode(QString());
    SetRecoveryCode(QString());
    SetEmailCode(QString());
    SetSecurityKeyPin(QString());
}

// Narrower than ClearSecrets: the password, the emailed code and the PIN stay, so a sign-in can go
// on with them.
void LoginFields::ClearFactorCodes()
{
    SetTwoFactorCode(QString());
    SetRecoveryCode(QString());
}

} // namespace Tarnivex::Server
