/*
 * Setters for the sign-in status. Each hands its member and its change signal to AssignValue,
 * which stores the value and emits only when it differs, so setting busy to true twice tells QML
 * once.
 */
#include "views/signin/LoginStatus.h"

#include "views/signin/LoginText.h"

namespace Tarnivex::Server {

void LoginStatus::SetIsBusy(bool value)
{
    AssignValue(*this, isBusy_, value, &LoginStatus::isBusyChanged);
}

void LoginStatus::SetErrorMessage(std::optional<QString> value)
{
    AssignValue(*this, errorMessage_, std::move(value), &LoginStatus::errorMessageChanged);
}

void LoginStatus::SetInformationMessage(std::optional<QString> value)
{
    AssignValue(*this, informationMessage_, std::move(value), &LoginStatus::informationMessageChanged);
}

void LoginStatus::SetShowForgetDirectoryLogin(bool value)
{
    AssignValue(*this, showForgetDirectoryLogin_, value, &LoginStatus::showForgetDirectoryLoginChanged);
}

} // namespace Tarnivex::Server
