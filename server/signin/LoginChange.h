#pragma once

#include <QString>

#include <functional>

namespace Tarnivex::Server {

// A property of the sign-in page that changed; the parts of the page's model report their changes with it
// and the model raises the matching notification.
enum class LoginChange {
    Step,
    SubmitLabel,
    AlternativeFactorLabel,
    Email,
    Password,
    RememberMe,
    TwoFactorCode,
    RecoveryCode,
    EmailCode,
    SecurityKeyPin,
    SetupKey,
    SetupQrCode,
    SetupCode,
    RecoveryCodesText,
    IsSecurityKeyOnly,
    IsWaitingForSecurityKey,
    CanUseSecurityKey,
    CanUseEmailLink,
    CanUseAuthenticator,
    IsWaitingForEmailLink,
    ShowForgetDirectoryLogin,
    ShowTwoFactorSetup,
    IsBusy,
    ErrorMessage,
    InformationMessage,
};

using LoginNotify = std::function<void(LoginChange)>;

// Overwrites the characters this string holds before letting it go; a copy that QML still holds is
// beyond reach, so this is the best a QString allows.
void WipeText(QString& text);

// Stores `value` and reports `change` only on a real change; a replaced text is wiped first (it may be a
// secret).
void AssignText(QString& member, const QString& value, const LoginNotify& notify, LoginChange change);
void AssignFlag(bool& member, bool value, const LoginNotify& notify, LoginChange change);

} // namespace Tarnivex::Server
