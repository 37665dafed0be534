#pragma once

#include "server/signin/LoginChange.h"

#include <QString>

#include <optional>

namespace Tarnivex::Server {

// What the sign-in page tells the technician beside the step: busy, the error and the information
// message, and the offer to forget a directory account.
class LoginStatus {
public:
    LoginStatus(std::optional<QString> informationMessage, LoginNotify notify)
        : notify_(std::move(notify)), informationMessage_(std::move(informationMessage))
    {
    }

    bool IsBusy() const { return isBusy_; }
    void SetIsBusy(bool value) { AssignFlag(isBusy_, value, notify_, LoginChange::IsBusy); }
    const std::optional<QString>& ErrorMessage() const { return errorMessage_; }
    void SetErrorMessage(std::optional<QString> value);
    const std::optional<QString>& InformationMessage() const { return informationMessage_; }
    void SetInformationMessage(std::optional<QString> value);
    bool ShowForgetDirectoryLogin() const { return showForgetDirectoryLogin_; }
    void SetShowForgetDirectoryLogin(bool value)
    {
        AssignFlag(showForgetDirectoryLogin_, value, notify_, LoginChange::ShowForgetDirectoryLogin);
    }

private:
    LoginNotify notify_;
    bool isBusy_ = false;
    std::optional<QString> errorMessage_;
    std::optional<QString> informationMessage_;
    bool showForgetDirectoryLogin_ = false;
};

} // namespace Tarnivex::Server
