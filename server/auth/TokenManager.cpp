#include "server/auth/TokenManager.h"

#include "core/AwaitDetached.h"
#include "core/ErrorSink.h"
#include "core/OperationCanceledException.h"
#include "core/TimeoutException.h"
#include "core/Trace.h"
#include "core/WithTimeout.h"
#include "server/http/ClientOutdatedException.h"
#include "server/http/ServerUnavailableException.h"
#include "server/http/SessionEndedException.h"

#include "localization/ServerTexts.h"

#include <limits>
#include <stdexcept>

namespace Tarnivex::Server {

using namespace Contracts;
using Localization::ServerTexts;

namespace {

// QCoro's co_return of a non-const lvalue moves from it: the current token is returned as a copy,
// QString(accessToken_->Value), so that it stays in place.

constexpr std::int64_t TicksPerSecond = 10'000'000;
constexpr std::int64_t MaxLead = 60 * TicksPerSecond;

// A sign-in call of the client with its request bound.
template <class Request>
std::function<QCoro::Task<AuthResult>(std::stop_token)>
BindCall(std::shared_ptr<AuthClient> auth, Request request,
         QCoro::Task<AuthResult> (AuthClient::*call)(Request, std::stop_token))
{
    return [auth = std::move(auth), request = std::move(request), call](std::stop_token t) {
        return ((*auth).*call)(request, t);
    };
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b)
{
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b)
        return std::numeric_limits<std::int64_t>::max();
    return a + b;
}

} // namespace

TokenManager::TokenManager(std::shared_ptr<AuthClient> auth, std::shared_ptr<ITokenStore> store,
                           ServerEndpoint server, Core::TimeSource& time)
    : TokenManager(std::move(auth), std::move(store), std::move(server), time, Settings{})
{
}

TokenManager::TokenManager(std::shared_ptr<AuthClient> auth, std::shared_ptr<ITokenStore> store,
                           ServerEndpoint server, Core::TimeSource& time, Settings settings)
    : auth_(std::move(auth)), store_(std::move(store)), server_(std::move(server)), time_(time),
      settings_(settings)
{
    if (!auth_)
        throw std::invalid_argument("auth");
    if (!store_)
        throw std::invalid_argument("store");
}

TokenManager::~TokenManager()
{
    disposal_.request_stop();
}

void TokenManager::Dispose()
{
    disposed_ = true;
    disposal_.request_stop();
}

void TokenManager::ThrowIfDisposed() const
{
    if (disposed_)
        throw Core::OperationCanceledException();
}

bool TokenManager::IsUsable(const std::optional<AccessToken>& token) const
{
    return token && time_.GetTimestamp() < token->ExpiresAt;
}

bool TokenManager::CanRemember() const
{
    return store_->KeepsSessions();
}

std::optional<AppUserProfile> TokenManager::User() const
{
    std::lock_guard guard(lock_);
    return user_;
}

QString TokenManager::Email() const
{
    std::lock_guard guard(lock_);
    return email_;
}

std::optional<TokenManager::AccessToken> TokenManager::CurrentAccessToken() const
{
    std::lock_guard guard(lock_);
    return accessToken_;
}

bool TokenManager::LoadStoredSession()
{
    std::optional<StoredSession> stored;
    try {
        stored = store_->Load();
    } catch (...) {
        return false;
    }
    std::lock_guard guard(lock_);
    if (!stored)
        return false;
    if (stored->Origin != server_.Origin() || !AuthClient::IsWellFormedToken(stored->RefreshToken)) {
        ClearStore();
        return false;
    }
    ++sessionGeneration_;
    refreshToken_ = stored->RefreshToken;
    email_ = stored->Email;
    remember_ = true;
    accessToken_.reset();
    user_.reset();
    return true;
}

void TokenManager::ClearStore()
{
    try {
        store_->Clear();
    } catch (...) {
        Core::Trace(QStringLiteral("Coffre de session non effacé : ") +
                    Core::DescribeError(std::current_exception()));
    }
}

void TokenManager::ApplyTokens(const TokenResponse& tokens)
{
    if (remember_) {
        try {
            store_->Save(StoredSession(server_.Origin(), tokens.RefreshToken(),
                                       tokens.User() ? tokens.User()->Email() : QString(),
                                       DateTimeOffset::FromQDateTime(time_.GetUtcNow())));
        } catch (...) {
            // The session goes on in memory; nothing half-written may stay behind.
            ClearStore();
        }
    }
    const std::int64_t life = static_cast<std::int64_t>(tokens.AccessTokenExpiresIn()) * TicksPerSecond;
    const std::int64_t lead = std::min<std::int64_t>(life / 2 + (life % 2), MaxLead);
    const std::int64_t now = time_.GetTimestamp();
    accessToken_ = AccessToken{tokens.AccessToken(),
                               SaturatingAdd(now, time_.ToTimestampUnits(Core::Ticks(life - lead))),
                               SaturatingAdd(now, time_.ToTimestampUnits(Core::Ticks(life)))};
    refreshToken_ = tokens.RefreshToken();
    user_ = tokens.User();
    email_ = tokens.User() ? tokens.User()->Email() : QString();
}

void TokenManager::EndSession()
{
    ++sessionGeneration_;
    lastRefreshFailure_.reset();
    accessToken_.reset();
    refreshToken_ = QString();
    user_.reset();
    remember_ = false;
    ClearStore();
}

void TokenManager::Raise(Event event)
{
    if (event == Event::SessionEnded)
        Q_EMIT SessionEnded();
    else if (event == Event::ClientOutdated)
        Q_EMIT ClientOutdated();
}

void TokenManager::ThrowFailure(const AuthResult& result)
{
    if (result.IsClientOutdated())
        throw ClientOutdatedException();
    const auto& status = result.StatusCode();
    QString message;
    if (!status)
        message = ServerTexts::Unreachable();
    else if (*status >= 500)
        message = ServerTexts::TemporarilyUnavailable();
    else if (*status == 429)
        message = ServerTexts::RateLimited();
    else
        message = ServerTexts::UnexpectedResponse(*status);
    throw ServerUnavailableException(message, result.RetryAfter(), status);
}

QCoro::Task<AuthResult> TokenManager::CallWithLimitAsync(SignInCall call)
{
    auto keepAlive = shared_from_this();
    try {
        AuthResult result =
            co_await Core::WithTimeout(time_, settings_.CallLimit, disposal_.get_token(), std::move(call));
        co_return result;
    } catch (const Core::TimeoutException&) {
    }
    co_return AuthResult::NoResponse();
}

QCoro::Task<AuthResult> TokenManager::SignInCoreAsync(SignInCall call, bool remember)
{
    auto keepAlive = shared_from_this();
    ThrowIfDisposed();
    AuthResult result = co_await CallWithLimitAsync(std::move(call));
    ThrowIfDisposed();
    if (result.Tokens()) {
        std::lock_guard guard(lock_);
        ++sessionGeneration_;
        lastRefreshFailure_.reset();
        remember_ = remember;
        if (!remember_)
            ClearStore();
        ApplyTokens(*result.Tokens());
    }
    co_return result;
}

QCoro::Task<AuthResult> TokenManager::LoginAsync(LoginRequest request, std::stop_token stop)
{
    return Core::AwaitDetached(
        SignInCoreAsync(BindCall(auth_, request, &AuthClient::LoginAsync), request.RememberMe()), stop);
}

QCoro::Task<AuthResult> TokenManager::DirectoryLoginAsync(DirectoryLoginRequest request, std::stop_token stop)
{
    return Core::AwaitDetached(
        SignInCoreAsync(BindCall(auth_, request, &AuthClient::DirectoryLoginAsync), request.RememberMe()),
        stop);
}

QCoro::Task<AuthResult> TokenManager::SecurityKeyLoginAsync(SecurityKeyLoginRequest request,
                                                            std::stop_token stop)
{
    return Core::AwaitDetached(
        SignInCoreAsync(BindCall(auth_, request, &AuthClient::SecurityKeyLoginAsync), request.RememberMe()),
        stop);
}

QCoro::Task<std::pair<AuthResult, QStringList>>
TokenManager::ConfirmTwoFactorSetupAsync(TwoFactorSetupConfirmRequest request, std::stop_token stop)
{
    auto auth = auth_;
    auto codes = std::make_shared<QStringList>();
    AuthResult result = co_await Core::AwaitDetached(
        SignInCoreAsync(
            [auth, request, codes](std::stop_token t) -> QCoro::Task<AuthResult> {
                auto answer = co_await auth->ConfirmTwoFactorSetupAsync(request, t);
                *codes = answer.second;
                co_return answer.first;
            },
            request.RememberMe()),
        stop);
    co_return std::pair{result, result.Tokens() ? *codes : QStringList()};
}

QCoro::Task<AuthResult> TokenManager::PollEmailLinkAsync(QString emailLinkToken, bool rememberMe,
                                                         std::stop_token stop)
{
    if (emailLinkToken.isEmpty())
        throw std::invalid_argument("emailLinkToken");
    auto auth = auth_;
    co_return co_await Core::AwaitDetached(
        SignInCoreAsync(
            [auth, emailLinkToken](std::stop_token t) { return auth->PollEmailLinkAsync(emailLinkToken, t); },
            rememberMe && CanRemember()),
        stop);
}

QCoro::Task<AuthResult> TokenManager::SubmitEmailCodeAsync(QString emailLinkToken, QString code,
                                                           bool rememberMe, std::stop_token stop)
{
    if (emailLinkToken.isEmpty())
        throw std::invalid_argument("emailLinkToken");
    if (code.isEmpty())
        throw std::invalid_argument("code");
    auto auth = auth_;
    co_return co_await Core::AwaitDetached(SignInCoreAsync(
                                               [auth, emailLinkToken, code](std::stop_token t) {
                                                   return auth->SubmitEmailCodeAsync(emailLinkToken, code, t);
                                               },
                                               rememberMe && CanRemember()),
                                           stop);
}

QCoro::Task<void> TokenManager::CancelEmailLinkAsync(QString emailLinkToken)
{
    auto keepAlive = shared_from_this();
    auto auth = auth_;
    try {
        co_await Core::WithTimeout(time_, settings_.SignOutLimit, disposal_.get_token(),
                                   [auth, emailLinkToken](std::stop_token t) {
                                       return auth->CancelEmailLinkAsync(emailLinkToken, t);
                                   });
    } catch (const Core::OperationCanceledException&) {
    }
}

QCoro::Task<QString> TokenManager::GetAccessTokenAsync(std::stop_token stop)
{
    ThrowIfDisposed();
    QString stale;
    {
        std::lock_guard guard(lock_);
        if (accessToken_ && time_.GetTimestamp() < accessToken_->RefreshAt)
            co_return QString(accessToken_->Value);
        if (accessToken_)
            stale = accessToken_->Value;
    }
    QString token = co_await Core::AwaitDetached(RefreshCoreAsync(stale, true), stop);
    co_return token;
}

QCoro::Task<QString> TokenManager::RefreshCoreAsync(QString staleToken, bool allowStillValid)
{
    auto keepAlive = shared_from_this();
    std::uint32_t seen = 0;
    {
        std::lock_guard guard(lock_);
        seen = refreshGeneration_;
    }
    co_await refreshGate_.AcquireAsync();
    Event raise = Event::None;
    std::exception_ptr failure;
    QString token;
    {
        const Core::AsyncGate::Hold hold(refreshGate_);
        try {
            token = co_await RefreshUnderGateAsync(staleToken, allowStillValid, seen, raise);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    Raise(raise);
    if (failure)
        std::rethrow_exception(failure);
    co_return token;
}

QCoro::Task<QString> TokenManager::RefreshUnderGateAsync(QString staleToken, bool allowStillValid,
                                                         std::uint32_t seen, Event& raise)
{
    ThrowIfDisposed();
    QString refresh;
    std::uint32_t session = 0;
    std::optional<AccessToken> noted;
    {
        std::lock_guard guard(lock_);
        if (IsUsable(accessToken_) && accessToken_->Value != staleToken)
            co_return QString(accessToken_->Value);
        if (refreshToken_.isNull())
            throw SessionEndedException();
        if (refreshGeneration_ != seen && lastRefreshFailure_) {
            if (!allowStillValid || lastRefreshFailure_->IsClientOutdated() || !IsUsable(accessToken_))
                ThrowFailure(*lastRefreshFailure_);
            co_return QString(accessToken_->Value);
        }
        refresh = refreshToken_;
        session = sessionGeneration_;
        noted = accessToken_;
    }

    auto auth = auth_;
    auto call = [auth, refresh](std::stop_token t) { return auth->RefreshAsync(refresh, t); };
    AuthResult result = co_await CallWithLimitAsync(call);
    if (!result.StatusCode()) {
        ThrowIfDisposed();
        result = co_await CallWithLimitAsync(call);
    }
    ThrowIfDisposed();

    std::lock_guard guard(lock_);
    ++refreshGeneration_;
    if (session != sessionGeneration_) {
        if (IsUsable(accessToken_))
            co_return QString(accessToken_->Value);
        throw SessionEndedException();
    }
    if (result.Tokens()) {
        lastRefreshFailure_.reset();
        ApplyTokens(*result.Tokens());
        co_return QString(accessToken_->Value);
    }
    if (result.IsInvalidGrant()) {
        EndSession();
        raise = Event::SessionEnded;
        throw SessionEndedException();
    }
    lastRefreshFailure_ = result;
    if (result.IsClientOutdated()) {
        raise = Event::ClientOutdated;
        throw ClientOutdatedException();
    }
    if (!allowStillValid || !IsUsable(noted))
        ThrowFailure(result);
    co_return noted->Value;
}

QCoro::Task<void> TokenManager::SignOutAsync()
{
    auto keepAlive = shared_from_this();
    QString refresh;
    {
        std::lock_guard guard(lock_);
        refresh = refreshToken_;
        EndSession();
    }
    if (refresh.isNull())
        co_return;
    auto auth = auth_;
    try {
        co_await Core::WithTimeout(
            time_, settings_.SignOutLimit, disposal_.get_token(),
            [auth, refresh](std::stop_token t) { return auth->LogoutAsync(refresh, t); });
    } catch (const Core::OperationCanceledException&) {
    }
}

void TokenManager::NotifyClientOutdated()
{
    Q_EMIT ClientOutdated();
}

QCoro::Task<void> TokenManager::WaitForPendingRefreshAsync(std::chrono::nanoseconds limit)
{
    auto keepAlive = shared_from_this();
    const bool admitted = co_await refreshGate_.AcquireAsync(&time_, limit);
    if (admitted)
        refreshGate_.Release();
}

} // namespace Tarnivex::Server
