/*
 * Posts the sign-in requests and turns the answers into typed results. Login, refresh and the
 * e-mail-link poll and code calls share TokenCallAsync, which sorts an answer into tokens, a
 * two-factor step or a failure; the remaining calls use PostAsync directly and read their own
 * bodies. A body is checked before it reaches a result, so a success status alone is not enough:
 * where content is expected, an unreadable or incomplete body becomes a 502 failure. No call
 * leaves state behind for the next one, so tokens from one answer must be passed in again by the
 * caller.
 */
#include "server/auth/AuthClient.h"

#include "core/OperationCanceledException.h"
#include "core/TimeoutException.h"
#include "server/auth/DirectoryPasswords.h"
#include "server/http/ApiResponses.h"
#include "server/http/HttpRequestException.h"

#include "contracts/AppJsonContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>
#include <stdexcept>

namespace Tarnivex::Server {

using namespace Contracts;

namespace {

constexpr auto AuthBase = "/api/app/v1/auth/";

// PathOf("login") gives "/api/app/v1/auth/login", with no scheme or host; the HTTP client has to
// supply those.
QString PathOf(const char* tail)
{
    return QString::fromLatin1(AuthBase) + QString::fromLatin1(tail);
}

// Where the calling method is a coroutine, the exception is kept in its task and appears when the
// task is awaited. In a plain method that only returns a task, such as RefreshAsync, it is thrown
// at the call itself.
void Require(const QString& value, const char* parameter)
{
    if (value.isEmpty())
        throw std::invalid_argument(parameter);
}

// Malformed JSON and values that a contract type rejects with a logic_error both read as absent.
// Other exceptions, such as a failed allocation, still reach the caller.
template <class T> std::optional<T> TryRead(const QByteArray& body)
{
    try {
        return AppJsonContext::Read<T>(body);
    } catch (const JsonError&) {
        return std::nullopt;
    } catch (const std::logic_error&) {
        return std::nullopt;
    }
}

// Stands for an answer that reported success but had no usable body. ApiResponses::IsTransient
// counts 502 as transient, so such a result looks retryable to code that asks it.
AuthResult BadBody()
{
    return AuthResult::Failure(502, QString(), std::nullopt);
}

} // namespace

AuthClient::AuthClient(std::shared_ptr<HttpClient> http, Core::TimeSource& time)
    : AuthClient(std::move(http), time, {})
{
}

// The time source is held by reference and must outlive the client.
AuthClient::AuthClient(std::shared_ptr<HttpClient> http, Core::TimeSource& time, Settings settings)
    : http_(std::move(http)), time_(time), settings_(std::move(settings))
{
    // The member is tested because the parameter has already been moved from.
    if (!http_)
        throw std::invalid_argument("http");
}

bool AuthClient::IsWellFormedToken(const QString& token)
{
    if (token.isEmpty() || token.size() > 512)
        return false;
    // The range leaves out the space, control characters and everything beyond ASCII.
    for (QChar c : token)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    return true;
}

bool AuthClient::IsValid(const std::optional<TokenResponse>& tokens)
{
    return tokens && tokens->AccessTokenExpiresIn() > 0 && tokens->User() &&
           IsWellFormedToken(tokens->AccessToken()) && IsWellFormedToken(tokens->RefreshToken());
}

// The ceremony id may have 1 to 64 characters and the options 1 to 16,384, while the origin only
// has to be non-empty. The same test serves the options call and the challenge inside a two-factor
// answer.
bool AuthClient::IsComplete(const std::optional<SecurityKeyChallenge>& challenge)
{
    return challenge && !challenge->CeremonyId().isEmpty() && challenge->CeremonyId().size() <= 64 &&
           !challenge->OptionsJson().isEmpty() && challenge->OptionsJson().size() <= 16'384 &&
           !challenge->Origin().isEmpty();
}

QCoro::Task<std::optional<HttpResponse>> AuthClient::PostAsync(QString path, std::optional<QByteArray> body,
                                                               std::stop_token stop)
{
    // The coroutine may resume after the caller has dropped its last reference, so its frame holds
    // one of its own. This requires that the client is already owned by a shared_ptr; otherwise
    // shared_from_this throws.
    auto keepAlive = shared_from_this();
    HttpRequest request;
    request.Method = "POST";
    request.Url = QUrl(path);
    // Without a body, neither content nor a content type is sent.
    if (body) {
        request.Headers.Add("Content-Type", "application/json; charset=utf-8");
        request.Content = std::move(body);
    }
    // The two empty handlers lead on to the cancellation check below, and other exceptions pass
    // straight through. An answer that did arrive is returned even if a stop was requested in the
    // meantime.
    try {
        HttpResponse response = co_await http_->SendAsync(std::move(request), stop);
        co_return response;
    } catch (const HttpRequestException&) {
    } catch (const Core::TimeoutException&) {
    }
    // The caller's own cancellation is not an absence of answer.
    if (stop.stop_requested())
        throw Core::OperationCanceledException();
    co_return std::nullopt;
}

// A missing code becomes a null string, so the result still carries the status and any wait the
// server asked for.
AuthResult AuthClient::FailureOf(const HttpResponse& response) const
{
    const auto code = ApiResponses::ReadErrorCode(response);
    return AuthResult::Failure(response.StatusCode, code.value_or(QString()),
                               ApiResponses::GetRetryAfter(response, time_));
}

// The success status decides first; the two-factor codes are looked at only on an answer without
// one, and then whatever its exact status is.
QCoro::Task<AuthResult> AuthClient::TokenCallAsync(QString path, QByteArray body, std::stop_token stop)
{
    auto keepAlive = shared_from_this();
    auto answer = co_await PostAsync(std::move(path), std::move(body), stop);
    if (!answer)
        co_return AuthResult::NoResponse();
    const HttpResponse& response = *answer;
    if (response.IsSuccess()) {
        auto tokens = TryRead<TokenResponse>(response.Body);
        if (IsValid(tokens))
            co_return AuthResult::Success(*tokens);
        co_return BadBody();
    }
    // An absent code equals neither string, so an answer without a readable problem body ends in
    // FailureOf.
    const auto code = ApiResponses::ReadErrorCode(response);
    if (code == u"two_factor_required")
        co_return ReadTwoFactorChallenge(response);
    if (code == u"two_factor_setup_required")
        co_return AuthResult::TwoFactorSetup(response.StatusCode, ReadSetupToken(response));
    co_return FailureOf(response);
}

// The case must match: with the prefix "mail_", "mail_abc" passes and "Mail_abc" does not.
bool AuthClient::HasPrefix(const QString& token, const QString& prefix) const
{
    return IsWellFormedToken(token) && token.size() >= 5 && token.startsWith(prefix, Qt::CaseSensitive);
}

// Each member is read independently: a missing or malformed one is left unset and the others are
// kept, so a bad optional part does not cost the user the whole challenge.
AuthResult AuthClient::ReadTwoFactorChallenge(const HttpResponse& response) const
{
    QString method, linkToken, linkError;
    std::optional<Core::Ticks> linkLife;
    std::optional<QStringList> methods;
    std::optional<SecurityKeyChallenge> securityKey;
    // No parse check is needed, because the caller got here by reading an error code from this
    // same body as a JSON object.
    const QJsonObject root = QJsonDocument::fromJson(response.Body).object();
    if (const auto v = root.value(u"twoFactorMethod"); v.isString())
        method = v.toString();
    // Unknown names and repeats are dropped: ["email", "sms", "email"] gives ["email"]. A list
    // with no known name stays present but empty, which AuthResult::TwoFactorChallenge treats
    // differently from an absent one.
    if (const auto v = root.value(u"twoFactorMethods"); v.isArray()) {
        methods.emplace();
        for (const auto& entry : v.toArray()) {
            const QString name = entry.toString();
            const bool known =
                entry.isString() && (name == u"authenticator" || name == u"email" || name == u"security-key");
            if (known && !methods->contains(name))
                methods->append(name);
        }
    }
    if (const auto v = root.value(u"emailLinkToken");
        v.isString() && HasPrefix(v.toString(), settings_.EmailLinkTokenPrefix))
        linkToken = v.toString();
    if (const auto v = root.value(u"emailLinkExpiresIn"); v.isDouble()) {
        const double seconds = v.toDouble();
        // The bounds come before the cast, since converting a double outside the integer's range
        // is undefined. Only whole seconds pass: 600 gives 6,000,000,000 ticks, while 0 and 1.5
        // leave the lifetime unset.
        if (seconds > 0 && seconds <= std::numeric_limits<int>::max() &&
            seconds == static_cast<double>(static_cast<qint64>(seconds)))
            linkLife = Core::Ticks(static_cast<std::int64_t>(seconds) * 10'000'000);
    }
    if (const auto v = root.value(u"emailLinkError"); v.isString())
        linkError = v.toString();
    if (const auto v = root.value(u"securityKey"); v.isObject()) {
        // The reader takes bytes, so the nested object is written out again to go through the same
        // contract parser and completeness test.
        auto challenge =
            TryRead<SecurityKeyChallenge>(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
        if (IsComplete(challenge))
            securityKey = *challenge;
    }
    return AuthResult::TwoFactorChallenge(response.StatusCode, method, linkToken, linkLife, methods,
                                          linkError, securityKey);
}

// Returns a null string when the token is absent or has the wrong prefix; the result still reports
// that set-up is required.
QString AuthClient::ReadSetupToken(const HttpResponse& response) const
{
    const QJsonValue v = QJsonDocument::fromJson(response.Body).object().value(u"twoFactorSetupToken");
    return v.isString() && HasPrefix(v.toString(), settings_.SetupTokenPrefix) ? v.toString() : QString();
}

QCoro::Task<AuthResult> AuthClient::LoginAsync(LoginRequest request, std::stop_token stop)
{
    // The request is serialised before the task is returned, so the running call does not depend
    // on this parameter.
    return TokenCallAsync(PathOf("login"), AppJsonContext::Write(request), stop);
}

QCoro::Task<AuthResult> AuthClient::DirectoryLoginAsync(DirectoryLoginRequest request, std::stop_token stop)
{
    return TokenCallAsync(PathOf("directory/login"), AppJsonContext::Write(request), stop);
}

QCoro::Task<AuthResult> AuthClient::SecurityKeyLoginAsync(SecurityKeyLoginRequest request,
                                                          std::stop_token stop)
{
    return TokenCallAsync(PathOf("security-key/login"), AppJsonContext::Write(request), stop);
}

QCoro::Task<AuthResult> AuthClient::RefreshAsync(QString refreshToken, std::stop_token stop)
{
    Require(refreshToken, "refreshToken");
    return TokenCallAsync(PathOf("refresh"), AppJsonContext::Write(RefreshRequest(refreshToken)), stop);
}

QCoro::Task<AuthResult> AuthClient::PollEmailLinkAsync(QString token, std::stop_token stop)
{
    Require(token, "token");
    return TokenCallAsync(PathOf("email-link/poll"), AppJsonContext::Write(EmailLinkRequest(token)), stop);
}

QCoro::Task<AuthResult> AuthClient::SubmitEmailCodeAsync(QString token, QString code, std::stop_token stop)
{
    Require(token, "token");
    Require(code, "code");
    return TokenCallAsync(PathOf("email-link/code"), AppJsonContext::Write(EmailCodeRequest(token, code)),
                          stop);
}

// False covers both a missing answer and an error status; the caller cannot tell them apart.
QCoro::Task<bool> AuthClient::CancelEmailLinkAsync(QString token, std::stop_token stop)
{
    Require(token, "token");
    auto answer =
        co_await PostAsync(PathOf("email-link/cancel"), AppJsonContext::Write(EmailLinkRequest(token)), stop);
    co_return answer && answer->IsSuccess();
}

// False means only that no success was confirmed; the server may still have handled the request if
// its answer was lost.
QCoro::Task<bool> AuthClient::LogoutAsync(QString refreshToken, std::stop_token stop)
{
    Require(refreshToken, "refreshToken");
    auto answer =
        co_await PostAsync(PathOf("logout"), AppJsonContext::Write(LogoutRequest(refreshToken)), stop);
    co_return answer && answer->IsSuccess();
}

QCoro::Task<SignInMethodResult> AuthClient::GetSignInMethodAsync(QString login, std::stop_token stop)
{
    Require(login, "login");
    auto answer =
        co_await PostAsync(PathOf("sign-in-method"), AppJsonContext::Write(SignInMethodRequest(login)), stop);
    if (!answer)
        co_return SignInMethodResult{std::nullopt, AuthResult::NoResponse()};
    // A 404 is read as password sign-in instead of a failure, so the caller can carry on.
    if (answer->StatusCode == 404)
        co_return SignInMethodResult{SignInMethodResponse(u"password"_qs), std::nullopt};
    if (!answer->IsSuccess())
        co_return SignInMethodResult{std::nullopt, FailureOf(*answer)};
    auto method = TryRead<SignInMethodResponse>(answer->Body);
    // A method other than "password" is accepted only if DirectoryPasswords finds it usable;
    // otherwise the answer counts as a bad body.
    if (method && (method->Method() == u"password" || DirectoryPasswords::IsUsable(*method)))
        co_return SignInMethodResult{*method, std::nullopt};
    co_return SignInMethodResult{std::nullopt, BadBody()};
}

QCoro::Task<SecurityKeyChallengeResult> AuthClient::GetSecurityKeyChallengeAsync(std::stop_token stop)
{
    auto answer = co_await PostAsync(PathOf("security-key/options"), std::nullopt, stop);
    if (!answer)
        co_return SecurityKeyChallengeResult{std::nullopt, AuthResult::NoResponse()};
    if (!answer->IsSuccess())
        co_return SecurityKeyChallengeResult{std::nullopt, FailureOf(*answer)};
    auto challenge = TryRead<SecurityKeyChallenge>(answer->Body);
    if (IsComplete(challenge))
        co_return SecurityKeyChallengeResult{*challenge, std::nullopt};
    co_return SecurityKeyChallengeResult{std::nullopt, BadBody()};
}

QCoro::Task<TwoFactorSetupResult> AuthClient::StartTwoFactorSetupAsync(QString setupToken,
                                                                       std::stop_token stop)
{
    Require(setupToken, "setupToken");
    auto answer = co_await PostAsync(PathOf("two-factor/setup"),
                                     AppJsonContext::Write(TwoFactorSetupRequest(setupToken)), stop);
    if (!answer)
        co_return TwoFactorSetupResult{std::nullopt, AuthResult::NoResponse()};
    if (!answer->IsSuccess())
        co_return TwoFactorSetupResult{std::nullopt, FailureOf(*answer)};
    auto key = TryRead<TwoFactorSetupResponse>(answer->Body);
    // A set-up answer without a shared key is of no use, so it is reported as a bad body.
    if (key && !key->SharedKey().isEmpty())
        co_return TwoFactorSetupResult{*key, std::nullopt};
    co_return TwoFactorSetupResult{std::nullopt, BadBody()};
}

QCoro::Task<std::pair<AuthResult, QStringList>>
AuthClient::ConfirmTwoFactorSetupAsync(TwoFactorSetupConfirmRequest request, std::stop_token stop)
{
    auto answer =
        co_await PostAsync(PathOf("two-factor/setup/confirm"), AppJsonContext::Write(request), stop);
    if (!answer)
        co_return std::pair{AuthResult::NoResponse(), QStringList()};
    if (!answer->IsSuccess())
        co_return std::pair{FailureOf(*answer), QStringList()};
    auto confirmed = TryRead<TwoFactorSetupConfirmResponse>(answer->Body);
    // The tokens must pass the same test as those from a login, and without them any recovery
    // codes are discarded too.
    if (!confirmed || !IsValid(confirmed->Tokens()))
        co_return std::pair{BadBody(), QStringList()};
    QStringList codes;
    // Absent recovery codes give an empty list and do not turn the valid tokens into a failure.
    if (const auto& list = confirmed->RecoveryCodes())
        for (const QString& code : *list)
            codes.append(code);
    co_return std::pair{AuthResult::Success(*confirmed->Tokens()), codes};
}

} // namespace Tarnivex::Server
