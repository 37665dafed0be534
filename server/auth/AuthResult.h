#pragma once

#include "core/TimeSource.h"

#include "contracts/SignInContracts.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Tarnivex::Server {

// The result of every sign-in call: tokens, or why there are none. Built only through the factories.
class AuthResult {
public:
    static AuthResult Success(Contracts::TokenResponse tokens);
    static AuthResult Failure(std::optional<int> statusCode, QString errorCode,
                              std::optional<Core::Ticks> retryAfter);
    // No answer at all.
    static AuthResult NoResponse();
    static AuthResult TwoFactorChallenge(std::optional<int> statusCode, QString method,
                                         QString emailLinkToken,
                                         std::optional<Core::Ticks> emailLinkExpiresIn,
                                         std::optional<QStringList> methods, QString emailLinkError,
                                         std::optional<Contracts::SecurityKeyChallenge> securityKey);
    static AuthResult TwoFactorSetup(std::optional<int> statusCode, QString setupToken);

    const std::optional<Contracts::TokenResponse>& Tokens() const { return tokens_; }
    const std::optional<int>& StatusCode() const { return statusCode_; }
    const QString& ErrorCode() const { return errorCode_; } // null: none
    const std::optional<Core::Ticks>& RetryAfter() const { return retryAfter_; }
    const QString& TwoFactorMethod() const { return twoFactorMethod_; }
    const QStringList& AvailableTwoFactorMethods() const { return availableTwoFactorMethods_; }
    const QString& EmailLinkToken() const { return emailLinkToken_; }
    const std::optional<Core::Ticks>& EmailLinkExpiresIn() const { return emailLinkExpiresIn_; }
    const QString& EmailLinkError() const { return emailLinkError_; }
    const std::optional<Contracts::SecurityKeyChallenge>& SecurityKey() const { return securityKey_; }
    const QString& TwoFactorSetupToken() const { return twoFactorSetupToken_; }

    // 401 with "invalid_grant".
    bool IsInvalidGrant() const;
    // 426, or the code "client_outdated".
    bool IsClientOutdated() const;
    bool CanUseTwoFactorMethod(const QString& method) const;

    bool operator==(const AuthResult&) const = default;
    // Tokens, the e-mail link token, the key challenge and the set-up token are masked.
    QString ToString() const;

private:
    AuthResult() = default;

    std::optional<Contracts::TokenResponse> tokens_;
    std::optional<int> statusCode_;
    QString errorCode_;
    std::optional<Core::Ticks> retryAfter_;
    QString twoFactorMethod_;
    QStringList availableTwoFactorMethods_;
    QString emailLinkToken_;
    std::optional<Core::Ticks> emailLinkExpiresIn_;
    QString emailLinkError_;
    std::optional<Contracts::SecurityKeyChallenge> securityKey_;
    QString twoFactorSetupToken_;
};

} // namespace Tarnivex::Server
