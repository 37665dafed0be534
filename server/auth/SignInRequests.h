#pragma once

#include "contracts/SignInContracts.h"

#include <QString>

#include <optional>

namespace Tarnivex::Server {

class ISecurityKeyPlatform;

// Builds the sign-in requests of this console: each carries the device name, asks to be remembered only
// where the token store keeps sessions, and says what this console supports (the e-mail code always, a
// security key where its platform can answer one).
class SignInRequests {
public:
    SignInRequests(QString deviceName, bool keepsSessions, bool supportsSecurityKey)
        : deviceName_(std::move(deviceName)), keepsSessions_(keepsSessions),
          supportsSecurityKey_(supportsSecurityKey)
    {
    }

    // Whether requests may say that this console supports security keys: only on a platform that signs
    // with the FIDO2 keys the server knows, and only while it is available.
    static bool OffersSecurityKeys(ISecurityKeyPlatform& platform);

    // Whether the requests say that this console supports security keys.
    bool SupportsSecurityKey() const { return supportsSecurityKey_; }

    // What a request asking for `asked` sends.
    bool RememberMe(bool asked) const { return asked && keepsSessions_; }

    Contracts::LoginRequest Login(QString email, QString password, QString twoFactorCode,
                                  QString recoveryCode, bool rememberMe, QString twoFactorMethod,
                                  std::optional<Contracts::SecurityKeyAssertion> securityKey) const;
    // Seals `password` for every connector of the directory's challenge `method`.
    Contracts::DirectoryLoginRequest
    DirectoryLogin(const Contracts::SignInMethodResponse& method, const QString& password,
                   QString twoFactorCode, QString recoveryCode, bool rememberMe, QString twoFactorMethod,
                   std::optional<Contracts::SecurityKeyAssertion> securityKey) const;
    Contracts::SecurityKeyLoginRequest SecurityKeyLogin(Contracts::SecurityKeyAssertion assertion,
                                                        bool rememberMe) const;
    Contracts::TwoFactorSetupConfirmRequest TwoFactorSetupConfirm(QString setupToken, QString code,
                                                                  bool rememberMe) const;

private:
    QString deviceName_;
    bool keepsSessions_;
    bool supportsSecurityKey_;
};

} // namespace Tarnivex::Server
