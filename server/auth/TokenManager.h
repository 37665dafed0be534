#pragma once

#include "core/AsyncGate.h"
#include "core/TimeSource.h"
#include "server/auth/AuthClient.h"
#include "server/http/ServerEndpoint.h"
#include "server/storage/ITokenStore.h"

#include <QObject>

#include <memory>
#include <mutex>
#include <stop_token>

namespace Tarnivex::Server {

// Owner of the signed-in session: the access token with its refresh deadline, the refresh token, the user,
// and whether the session survives a restart. Hands out fresh access tokens with at most one refresh in
// flight. Lives on the main thread, owned by a std::shared_ptr: a running call keeps it alive, and Dispose
// cancels the call first.
class TokenManager final : public QObject, public std::enable_shared_from_this<TokenManager> {
    Q_OBJECT
public:
    // The current access token; both times are timestamps of the time source's monotonic clock.
    struct AccessToken {
        QString Value;
        std::int64_t RefreshAt = 0;
        std::int64_t ExpiresAt = 0;
        bool operator==(const AccessToken&) const = default;
        QString ToString() const { return u"AccessToken { Value = *** }"_qs; }
    };

    struct Settings {
        std::chrono::nanoseconds CallLimit = std::chrono::seconds(30);
        std::chrono::nanoseconds SignOutLimit = std::chrono::seconds(5);
    };

    // Throws std::invalid_argument naming "auth" or "store" for a null argument.
    TokenManager(std::shared_ptr<AuthClient> auth, std::shared_ptr<ITokenStore> store, ServerEndpoint server,
                 Core::TimeSource& time);
    TokenManager(std::shared_ptr<AuthClient> auth, std::shared_ptr<ITokenStore> store, ServerEndpoint server,
                 Core::TimeSource& time, Settings settings);
    ~TokenManager() override;

    bool LoadStoredSession();
    std::optional<Contracts::AppUserProfile> User() const;
    QString Email() const;
    std::optional<AccessToken> CurrentAccessToken() const;

    QCoro::Task<AuthResult> LoginAsync(Contracts::LoginRequest request, std::stop_token stop = {});
    QCoro::Task<AuthResult> DirectoryLoginAsync(Contracts::DirectoryLoginRequest request,
                                                std::stop_token stop = {});
    QCoro::Task<AuthResult> SecurityKeyLoginAsync(Contracts::SecurityKeyLoginRequest request,
                                                  std::stop_token stop = {});
    QCoro::Task<std::pair<AuthResult, QStringList>>
    ConfirmTwoFactorSetupAsync(Contracts::TwoFactorSetupConfirmRequest request, std::stop_token stop = {});
    QCoro::Task<AuthResult> PollEmailLinkAsync(QString emailLinkToken, bool rememberMe,
                                               std::stop_token stop = {});
    QCoro::Task<AuthResult> SubmitEmailCodeAsync(QString emailLinkToken, QString code, bool rememberMe,
                                                 std::stop_token stop = {});
    QCoro::Task<void> CancelEmailLinkAsync(QString emailLinkToken);

    // A usable access token, refreshed ahead of expiry. Throws SessionEndedException,
    // ServerUnavailableException, ClientOutdatedException, or OperationCanceledException on `stop` (the
    // refresh itself goes on).
    QCoro::Task<QString> GetAccessTokenAsync(std::stop_token stop = {});
    // The single-flight refresh: a token other than `staleToken`, or the still-valid current one when
    // `allowStillValid` is set and the server is unavailable.
    QCoro::Task<QString> RefreshCoreAsync(QString staleToken, bool allowStillValid);

    QCoro::Task<void> SignOutAsync();
    // Raises ClientOutdated at once.
    void NotifyClientOutdated();
    // Waits up to `limit` for a refresh in flight.
    QCoro::Task<void> WaitForPendingRefreshAsync(std::chrono::nanoseconds limit);
    // Cancels the call in flight; later calls fail with OperationCanceledException. Called once, at exit.
    void Dispose();

Q_SIGNALS:
    // The refresh token was refused.
    void SessionEnded();
    // The server refuses this console's version.
    void ClientOutdated();

private:
    enum class Event { None, SessionEnded, ClientOutdated };
    using SignInCall = std::function<QCoro::Task<AuthResult>(std::stop_token)>;

    QCoro::Task<AuthResult> CallWithLimitAsync(SignInCall call);
    QCoro::Task<AuthResult> SignInCoreAsync(SignInCall call, bool remember);
    QCoro::Task<QString> RefreshUnderGateAsync(QString staleToken, bool allowStillValid, std::uint32_t seen,
                                               Event& raise);
    void ApplyTokens(const Contracts::TokenResponse& tokens); // under the lock
    void EndSession();                                        // under the lock
    void ClearStore();                                        // under the lock
    bool IsUsable(const std::optional<AccessToken>& token) const;
    bool CanRemember() const;
    void Raise(Event event);
    [[noreturn]] static void ThrowFailure(const AuthResult& result);
    void ThrowIfDisposed() const;

    std::shared_ptr<AuthClient> auth_;
    std::shared_ptr<ITokenStore> store_;
    ServerEndpoint server_;
    Core::TimeSource& time_;
    Settings settings_;
    std::stop_source disposal_;
    bool disposed_ = false;
    Core::AsyncGate refreshGate_;

    mutable std::mutex lock_;
    std::optional<AccessToken> accessToken_;
    QString refreshToken_;
    std::optional<Contracts::AppUserProfile> user_;
    QString email_;
    std::optional<AuthResult> lastRefreshFailure_;
    std::uint32_t sessionGeneration_ = 0;
    std::uint32_t refreshGeneration_ = 0;
    bool remember_ = false;
};

} // namespace Tarnivex::Server
