/*
 * Empties secrets through the setters, so those that held text are wiped and reported; the
 * destructor wipes directly and notifies nobody.
 */
#include "server/signin/LoginFields.h"

namespace Tarnivex::Server {

LoginFields::~LoginFields()
{
    WipeText(password_);
    WipeText(securityKeyPin_);
}

void LoginFields::ClearSecrets()
{
    SetPassword(QString());
    SetTwoFactorCode(QString());
    SetRecoveryCode(QString());
    SetEmailCode(QString());
    SetSecurityKeyPin(QString());
}

void LoginFields::ClearFactorCodes()
{
    SetTwoFactorCode(QString());
    SetRecoveryCode(QString());
}

} // namespace Tarnivex::Server
