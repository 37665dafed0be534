#include "server/auth/SignInRequests.h"

#include "server/auth/DirectoryPasswords.h"
#include "server/securitykeys/ISecurityKeyPlatform.h"

#include <memory>
#include <vector>

namespace Tarnivex::Server {

bool SignInRequests::OffersSecurityKeys(ISecurityKeyPlatform& platform)
{
    return platform.OffersKeys() && platform.IsAvailable();
}

Contracts::LoginRequest
SignInRequests::Login(QString email, QString password, QString twoFactorCode, QString recoveryCode,
                      bool rememberMe, QString twoFactorMethod,
                      std::optional<Contracts::SecurityKeyAssertion> securityKey) const
{
    return Contracts::LoginRequest(std::move(email), std::move(password), std::move(twoFactorCode),
                                   std::move(recoveryCode), deviceName_, RememberMe(rememberMe),
                                   std::move(twoFactorMethod), true, supportsSecurityKey_,
                                   std::move(securityKey));
}

Contracts::DirectoryLoginRequest
SignInRequests::DirectoryLogin(const Contracts::SignInMethodResponse& method, const QString& password,
                               QString twoFactorCode, QString recoveryCode, bool rememberMe,
                               QString twoFactorMethod,
                               std::optional<Contracts::SecurityKeyAssertion> securityKey) const
{
    const auto sealed = DirectoryPasswords::Seal(method, password);
    auto envelopes = std::make_shared<std::vector<std::optional<Contracts::DirectoryPasswordEnvelope>>>();
    for (const auto& envelope : sealed)
        envelopes->push_back(envelope);
    return Contracts::DirectoryLoginRequest(method.ChallengeId(), std::move(envelopes),
                                            std::move(twoFactorCode), std::move(recoveryCode), deviceName_,
                                            RememberMe(rememberMe), std::move(twoFactorMethod), true,
                                            supportsSecurityKey_, std::move(securityKey));
}

Contracts::SecurityKeyLoginRequest SignInRequests::SecurityKeyLogin(Contracts::SecurityKeyAssertion assertion,
                                                                    bool rememberMe) const
{
    return Contracts::SecurityKeyLoginRequest(std::move(assertion), deviceName_, RememberMe(rememberMe));
}

Contracts::TwoFactorSetupConfirmRequest
SignInRequests::TwoFactorSetupConfirm(QString setupToken, QString code, bool rememberMe) const
{
    return Contracts::TwoFactorSetupConfirmRequest(std::move(setupToken), std::move(code), deviceName_,
                                                   RememberMe(rememberMe));
}

} // namespace Tarnivex::Server
