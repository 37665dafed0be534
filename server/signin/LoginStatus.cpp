/*
 * Stores the error and the information message, notifying only when the text differs; no message
 * and an empty message count as different.
 */
#include "server/signin/LoginStatus.h"

namespace Tarnivex::Server {

void LoginStatus::SetErrorMessage(std::optional<QString> value)
{
    if (errorMessage_ == value)
        return;
    errorMessage_ = std::move(value);
    notify_(LoginChange::ErrorMessage);
}

void LoginStatus::SetInformationMessage(std::optional<QString> value)
{
    if (informationMessage_ == value)
        return;
    informationMessage_ = std::move(value);
    notify_(LoginChange::InformationMessage);
}

} // namespace Tarnivex::Server
