#pragma once

#include "core/TimeSource.h"
#include "server/auth/AuthResult.h"
#include "server/auth/SignInMethodResult.h"
#include "server/auth/TwoFactorSetupResult.h"
#include "server/http/HttpClient.h"
#include "server/securitykeys/SecurityKeyChallengeResult.h"

#include "contracts/SignInContracts.h"

#include <memory>
#include <stop_token>
#include <utility>

namespace Tarnivex::Server {

// The twelve unauthenticated sign-in calls under "/api/app/v1/auth/". Every server answer, and a missing
// one, becomes a result; only argument errors, the caller's own cancellation and unexpected failures throw.
// Stateless apart from its client; owned by a std::shared_ptr.
class AuthClient : public std::enable_shared_from_this<AuthClient> {
public:
    // The prefixes the server puts in front of its e-mail-link and two-factor set-up tokens.
    struct Settings {
        QString EmailLinkTokenPrefix = u"mail_"_qs;
        QString SetupTokenPrefix = u"setp_"_qs;
    };

    AuthClient(std::shared_ptr<HttpClient> http, Core::TimeSource& time);
    AuthClient(std::shared_ptr<HttpClient> http, Core::TimeSource& time, Settings settings);

    QCoro::Task<AuthResult> LoginAsync(Contracts::LoginRequest request, std::stop_token stop = {});
    QCoro::Task<AuthResult> DirectoryLoginAsync(Contracts::DirectoryLoginRequest request,
                                                std::stop_token stop = {});
    QCoro::Task<AuthResult> SecurityKeyLoginAsync(Contracts::SecurityKeyLoginRequest request,
                                                  std::stop_token stop = {});
    QCoro::Task<AuthResult> RefreshAsync(QString refreshToken, std::stop_token stop = {});
    QCoro::Task<AuthResult> PollEmailLinkAsync(QString token, std::stop_token stop = {});
    QCoro::Task<AuthResult> SubmitEmailCodeAsync(QString token, QString code, std::stop_token stop = {});
    QCoro::Task<bool> CancelEmailLinkAsync(QString token, std::stop_token stop = {});
    QCoro::Task<bool> LogoutAsync(QString refreshToken, std::stop_token stop = {});
    QCoro::Task<SignInMethodResult> GetSignInMethodAsync(QString login, std::stop_token stop = {});
    QCoro::Task<SecurityKeyChallengeResult> GetSecurityKeyChallengeAsync(std::stop_token stop = {});
    QCoro::Task<TwoFactorSetupResult> StartTwoFactorSetupAsync(QString setupToken, std::stop_token stop = {});
    QCoro::Task<std::pair<AuthResult, QStringList>>
    ConfirmTwoFactorSetupAsync(Contracts::TwoFactorSetupConfirmRequest request, std::stop_token stop = {});

    // 1 to 512 characters, each from 0x21 to 0x7E.
    static bool IsWellFormedToken(const QString& token);
    // Present, a positive lifetime, a user, and two well-formed tokens.
    static bool IsValid(const std::optional<Contracts::TokenResponse>& tokens);
    static bool IsComplete(const std::optional<Contracts::SecurityKeyChallenge>& challenge);

private:
    // The answer, or none when no answer came (transport failure or the client's own time limit).
    QCoro::Task<std::optional<HttpResponse>> PostAsync(QString path, std::optional<QByteArray> body,
                                                       std::stop_token stop);
    QCoro::Task<AuthResult> TokenCallAsync(QString path, QByteArray body, std::stop_token stop);
    AuthResult FailureOf(const HttpResponse& response) const;
    AuthResult ReadTwoFactorChallenge(const HttpResponse& response) const;
    QString ReadSetupToken(const HttpResponse& response) const;
    bool HasPrefix(const QString& token, const QString& prefix) const;

    std::shared_ptr<HttpClient> http_;
    Core::TimeSource& time_;
    Settings settings_;
};

} // namespace Tarnivex::Server
