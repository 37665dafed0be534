/*
 * Runs the loopback server, answering from in-memory state unless a scripted answer replaces or
 * disturbs the result. Each request reaches Handle, which logs it, uses at most one matching
 * script entry, then applies the version check and the route table. Hub connections are taken over
 * as sockets by the hub instead. Token issue, authorization and presence share state_ and read the
 * time through Now, so moving the clock ages tokens without waiting.
 */
#include "ServerDouble.h"

#include "RouteFamilies.h"

#include <QRandomGenerator>
#include <QVersionNumber>

namespace Tarnivex::ServerDouble {

ServerDouble::ServerDouble()
    : http_(std::make_unique<DoubleHttpServer>([this](const DoubleRequest& r) { return Handle(r); })),
      hub_(std::make_unique<HubDouble::TechnicianHubDouble>())
{
    http_->SetTakeover(
        &HubDouble::TechnicianHubDouble::IsHubPath,
        [this](QTcpSocket* socket, QByteArray bytes) { hub_->TakeConnection(socket, std::move(bytes)); });
    // Registration order is matching order: where two patterns fit the same path and method, the
    // family added first answers.
    AddAuthRoutes(*this);
    AddAccountRoutes(*this);
    AddSupportRoutes(*this);
    AddElevationRoutes(*this);
    AddTransferRoutes(*this);
    AddDeviceRoutes(*this);
    AddDeviceAccessRoutes(*this);
}

ServerDouble::~ServerDouble() = default;

quint16 ServerDouble::Listen(quint16 port)
{
    if (!http_->listen(QHostAddress::LocalHost, port))
        return 0;
    return http_->serverPort();
}

void ServerDouble::UseTls(const QSslCertificate& certificate, const QSslKey& key)
{
    tls_ = true;
    http_->UseTls(certificate, key);
}

quint16 ServerDouble::Port() const
{
    return http_->serverPort();
}

QString ServerDouble::Origin() const
{
    return (tls_ ? u"https://127.0.0.1:"_qs : u"http://127.0.0.1:"_qs) + QString::number(Port());
}

void ServerDouble::Script(ScriptedAnswer answer)
{
    script_.push_back(std::move(answer));
}

void ServerDouble::FailNext(const QString& path, int status, const QString& code,
                            const QByteArray& retryAfter)
{
    ScriptedAnswer answer{{}, path, DoubleResponse::Problem(status, code)};
    if (!retryAfter.isEmpty())
        answer.Response.Headers.emplaceBack("Retry-After", retryAfter);
    Script(std::move(answer));
}

void ServerDouble::MisbehaveNext(const QString& path, Fault fault, std::chrono::milliseconds delay, int times)
{
    // Status 0 means the entry has no answer of its own: Handle runs the route and copies only the
    // fault and the delay onto its result.
    ScriptedAnswer answer{{}, path, DoubleResponse{0}, times};
    answer.Response.Misbehaviour = fault;
    answer.Response.Delay = delay;
    Script(std::move(answer));
}

void ServerDouble::AnswerNext(const QString& path, int status, const QByteArray& contentType,
                              const QByteArray& body)
{
    ScriptedAnswer answer{{}, path, DoubleResponse{status}};
    if (!contentType.isEmpty())
        answer.Response.Headers.emplaceBack("Content-Type", contentType);
    answer.Response.Body = body;
    Script(std::move(answer));
}

void ServerDouble::OversizeNext(const QString& path, qint64 bytes)
{
    // The body is a JSON array holding only spaces, so it stays valid JSON at exactly the
    // requested size: 5 bytes give "[", three spaces and "]". The size must be at least 2 for both
    // brackets to fit.
    QByteArray body(bytes, ' ');
    body[0] = '[';
    body[bytes - 1] = ']';
    AnswerNext(path, 200, "application/json", body);
}

void ServerDouble::ExpireAccessTokens()
{
    // The grants are aged rather than removed. Authorize refuses them from now on, but PushTo
    // looks only at whom a token belongs to and still finds consoles connected with them.
    for (auto& grant : state_.AccessTokens)
        grant.ExpiresAt = Now().addSecs(-1);
}

void ServerDouble::RevokeRefreshTokens()
{
    state_.RefreshTokens.clear();
}

// Adds a new token pair and leaves earlier ones in place, so one technician can hold several
// sessions. An unknown id also gets tokens, with empty user fields.
QJsonObject ServerDouble::IssueTokens(const QUuid& technicianId)
{
    const Technician* technician = state_.Find(technicianId);
    const QString access = QString::fromLatin1(NewToken("at_"));
    const QString refresh = QString::fromLatin1(NewToken("rt_"));
    state_.AccessTokens.insert(access, {technicianId, Now().addSecs(state_.AccessTokenLifetimeSeconds)});
    state_.RefreshTokens.insert(refresh, technicianId);
    QJsonObject user{
        {u"id"_qs, technicianId.toString(QUuid::WithoutBraces)},
        {u"displayName"_qs, technician ? technician->DisplayName : QString()},
        {u"email"_qs, technician ? technician->Email : QString()},
        {u"role"_qs, technician ? technician->Role : QString()},
        {u"roleLabel"_qs, technician ? technician->RoleLabel : QString()},
        {u"organizationId"_qs, state_.OrganizationId.toString(QUuid::WithoutBraces)},
        {u"organizationName"_qs, state_.OrganizationName},
        {u"preferredLanguage"_qs, technician && !technician->PreferredLanguage.isEmpty()
                                      ? QJsonValue(technician->PreferredLanguage)
                                      : QJsonValue()},
        {u"fromDirectory"_qs, technician && technician->FromDirectory},
    };
    return {
        {u"accessToken"_qs, access},
        {u"accessTokenExpiresIn"_qs, state_.AccessTokenLifetimeSeconds},
        {u"refreshToken"_qs, refresh},
        {u"sessionExpiresAt"_qs, Now().addDays(30).toString(Qt::ISODate)},
        {u"user"_qs, user},
    };
}

QDateTime ServerDouble::Now() const
{
    return QDateTime::currentDateTimeUtc().addSecs(clockOffset_.count());
}

void ServerDouble::ApproveEmailLink(const QString& token)
{
    if (auto it = state_.EmailLinks.find(token); it != state_.EmailLinks.end())
        it->State = EmailLink::Status::Approved;
}

void ServerDouble::DenyEmailLink(const QString& token)
{
    if (auto it = state_.EmailLinks.find(token); it != state_.EmailLinks.end())
        it->State = EmailLink::Status::Denied;
}

int ServerDouble::CountRequests(const QByteArray& method, const QString& path) const
{
    int count = 0;
    // An empty method counts requests of any method. The path is compared exactly; the "*" of
    // scripted paths has no meaning here.
    for (const auto& r : requests_)
        if ((method.isEmpty() || r.Method == method) && r.Path == path)
            ++count;
    return count;
}

bool ServerDouble::IsPresent(const Technician& technician) const
{
    // Online is a precondition in both modes. In the live demo it must also be backed by at least
    // one unexpired access token, so a technician whose tokens have all expired shows as offline.
    if (!technician.Online || !state_.LiveDemo)
        return technician.Online;
    const QDateTime now = Now();
    for (const AccessGrant& grant : state_.AccessTokens)
        if (grant.Technician == technician.Id && grant.ExpiresAt > now)
            return true;
    return false;
}

const Technician* ServerDouble::Authorize(const DoubleRequest& request) const
{
    const auto it = state_.AccessTokens.find(QString::fromLatin1(request.BearerToken()));
    // A token stops working at the very second it expires, since equality with Now already counts
    // as expired.
    if (it == state_.AccessTokens.end() || it->ExpiresAt <= Now())
        return nullptr;
    return const_cast<DoubleState&>(state_).Find(it->Technician);
}

void ServerDouble::AddAuthorized(const QByteArray& method, const QString& pattern, AuthorizedHandler handler)
{
    routes_.Add(method, pattern,
                [this, handler = std::move(handler)](const DoubleRequest& r, const RouteArgs& a) {
                    // Checked on each call, not at registration, so an expired token is refused on
                    // the next request. The handler therefore gets a technician that was found.
                    const Technician* technician = Authorize(r);
                    if (!technician)
                        return Unauthorized();
                    return handler(r, a, *technician);
                });
}

DoubleResponse ServerDouble::Unauthorized()
{
    DoubleResponse r = DoubleResponse::Problem(401, u"invalid_token"_qs);
    r.Headers.emplaceBack("WWW-Authenticate",
                          "Bearer error=\"invalid_token\", error_description=\"expired\"");
    return r;
}

QByteArray ServerDouble::NewToken(const char* prefix)
{
    // 24 bytes encode to exactly 32 Base64 characters, so a token with the prefix "at_" is 35
    // characters long. The URL alphabet avoids "+" and "/".
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QByteArray(prefix) +
           bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool ServerDouble::Matches(const ScriptedAnswer& answer, const DoubleRequest& request)
{
    if (!answer.Method.isEmpty() && answer.Method != request.Method)
        return false;
    if (answer.Path.isEmpty())
        return true;
    if (answer.Path.endsWith(u'*'))
        return request.Path.startsWith(answer.Path.chopped(1));
    return request.Path == answer.Path;
}

DoubleResponse ServerDouble::Handle(const DoubleRequest& request)
{
    // Logged before anything else, so scripted, refused and unknown requests are counted too.
    requests_.append(request);
    std::optional<ScriptedAnswer> scripted;
    for (auto it = script_.begin(); it != script_.end(); ++it) {
        if (!Matches(*it, request))
            continue;
        // Copied first because erasing the entry invalidates the iterator; the break then keeps
        // the loop from advancing it. With Times 2, the first match leaves 1 and the second
        // reaches 0 and removes the entry. Entries are tried oldest first.
        scripted = *it;
        if (--it->Times <= 0)
            script_.erase(it);
        break;
    }
    // A full scripted answer ends here: neither the version check nor a route handler runs, so the
    // request changes no route state.
    if (scripted && scripted->Response.Status != 0)
        return scripted->Response;

    DoubleResponse response;
    const QString version = QString::fromLatin1(request.Header("X-Tarnivex-Version"));
    // Versions compare number by number, so 3.9 is older than 3.10. A missing header parses as a
    // null version, older than any real minimum, and gets 426 as well.
    if (!minimumVersion_.isEmpty() &&
        QVersionNumber::fromString(version) < QVersionNumber::fromString(minimumVersion_)) {
        response = DoubleResponse::Problem(426, u"client_outdated"_qs);
    } else if (auto routed = routes_.Dispatch(request)) {
        response = *routed;
    } else {
        response = DoubleResponse::Problem(404, u"not_found"_qs);
    }
    // The fault and the delay apply to whatever was produced above, including a 426 or a 404.
    if (scripted) {
        response.Misbehaviour = scripted->Response.Misbehaviour;
        response.Delay = scripted->Response.Delay;
    }
    return response;
}

} // namespace Tarnivex::ServerDouble
