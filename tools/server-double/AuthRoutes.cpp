// The sign-in routes under "/api/app/v1/auth/".
#include "RouteFamilies.h"
#include "ServerDouble.h"

#include <QJsonDocument>
#include <QRandomGenerator>

namespace Tarnivex::ServerDouble {

namespace {

constexpr auto Auth = "/api/app/v1/auth/";

QString AuthPath(const char* tail)
{
    return QString::fromLatin1(Auth) + QString::fromLatin1(tail);
}

// A body that is not a JSON object gives an empty one. The handlers then see missing fields as
// empty strings and refuse them by their usual checks, with no separate parse error.
QJsonObject BodyOf(const DoubleRequest& request)
{
    return QJsonDocument::fromJson(request.Body).object();
}

// The common last step of the sign-in routes and of Refresh. TwoFactorConfirm calls IssueTokens
// itself, because it wraps the tokens in a larger answer.
DoubleResponse Tokens(ServerDouble& server, const QUuid& technician)
{
    return DoubleResponse::Json(200,
                                QJsonDocument(server.IssueTokens(technician)).toJson(QJsonDocument::Compact));
}

DoubleResponse JsonAnswer(int status, const QJsonObject& body)
{
    return DoubleResponse::Json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Opens a ceremony for a second factor, or for a sign-in by key alone, where the technician is a
// null id because no account is known yet. The answer is later matched by its ceremonyId, the key
// of this table.
QJsonObject SecurityKeyChallenge(ServerDouble& server, const QUuid& technician)
{
    const QString ceremony = QString::fromLatin1(ServerDouble::NewToken("sk_"));
    server.State().SecurityKeyCeremonies.insert(ceremony, technician);
    const QJsonObject options{{u"challenge"_qs, QString::fromLatin1(ServerDouble::NewToken(""))},
                              {u"rpId"_qs, u"127.0.0.1"_qs},
                              {u"timeout"_qs, 60000},
                              {u"allowCredentials"_qs, QJsonArray()}};
    // The options travel as JSON text inside the JSON answer, so a client has to parse them a
    // second time.
    return {{u"ceremonyId"_qs, ceremony},
            {u"optionsJson"_qs, QString::fromUtf8(QJsonDocument(options).toJson(QJsonDocument::Compact))},
            {u"origin"_qs, server.Origin()}};
}

// A second factor is due: the challenge of the technician's method.
DoubleResponse TwoFactorRequired(ServerDouble& server, const Technician& technician, bool rememberMe)
{
    QJsonObject body{{u"title"_qs, u"Second factor required"_qs},
                     {u"code"_qs, u"two_factor_required"_qs},
                     {u"twoFactorMethod"_qs, technician.TwoFactor}};
    // A technician without a list of methods is offered the single one in TwoFactor, so the client
    // finds at least one entry.
    const QStringList methods = technician.TwoFactorMethods.isEmpty() ? QStringList{technician.TwoFactor}
                                                                      : technician.TwoFactorMethods;
    body.insert(u"twoFactorMethods"_qs, QJsonArray::fromStringList(methods));
    if (technician.TwoFactor == u"email") {
        const QString token = QString::fromLatin1(ServerDouble::NewToken("mail_"));
        // The upper bound is exclusive, so codes run from 100000 to 999998 and have six digits
        // without padding.
        const QString code = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
        // One entry serves both ways of finishing: EmailLinkPoll waits for its status to change,
        // and EmailCode compares the code.
        server.State().EmailLinks.insert(token,
                                         {technician.Id, code, EmailLink::Status::Pending, rememberMe});
        body.insert(u"emailLinkToken"_qs, token);
        body.insert(u"emailLinkExpiresIn"_qs, 600);
    } else if (technician.TwoFactor == u"security-key") {
        body.insert(u"securityKey"_qs, SecurityKeyChallenge(server, technician.Id));
    }
    DoubleResponse r = JsonAnswer(401, body);
    // Replaces the first header, so it relies on DoubleResponse::Json putting the content type
    // there.
    r.Headers[0].second = "application/problem+json";
    return r;
}

// Checks the second factor of a password or directory sign-in; none when it is satisfied.
std::optional<DoubleResponse> CheckSecondFactor(ServerDouble& server, Technician& technician,
                                                const QJsonObject& body)
{
    // Comes before the test for an empty TwoFactor: a technician who still has to enrol may have
    // no method yet and would otherwise be signed in at once. The token opens TwoFactorSetup and
    // TwoFactorConfirm.
    if (technician.SetupRequired) {
        const QString token = QString::fromLatin1(ServerDouble::NewToken("setp_"));
        server.State().SetupTokens.insert(token, technician.Id);
        DoubleResponse r = DoubleResponse::Problem(403, u"two_factor_setup_required"_qs);
        // The problem body is already serialized, so it is parsed again to add the token.
        QJsonObject problem = QJsonDocument::fromJson(r.Body).object();
        problem.insert(u"twoFactorSetupToken"_qs, token);
        r.Body = QJsonDocument(problem).toJson(QJsonDocument::Compact);
        return r;
    }
    if (technician.TwoFactor.isEmpty())
        return std::nullopt;
    // The first factor present decides, in the order recovery code, authenticator code, security
    // key. A wrong recovery code is refused even when a correct authenticator code stands beside
    // it.
    const QString recovery = body.value(u"recoveryCode").toString();
    if (!recovery.isEmpty()) {
        // A recovery code serves once: of rc-1111-2222 and rc-3333-4444, using the first leaves
        // only the second.
        if (technician.RecoveryCodes.removeOne(recovery))
            return std::nullopt;
        return DoubleResponse::Problem(401, u"invalid_two_factor_code"_qs);
    }
    const QString code = body.value(u"twoFactorCode").toString();
    if (!code.isEmpty()) {
        if (code == technician.AuthenticatorCode)
            return std::nullopt;
        return DoubleResponse::Problem(401, u"invalid_two_factor_code"_qs);
    }
    const QJsonObject assertion = body.value(u"securityKey").toObject();
    if (!assertion.isEmpty()) {
        const QString ceremony = assertion.value(u"ceremonyId").toString();
        // take removes the ceremony even when it belongs to someone else, so another attempt needs
        // a new challenge. A ceremony from security-key/options holds a null id and does not match
        // a technician's own id.
        if (server.State().SecurityKeyCeremonies.take(ceremony) == technician.Id)
            return std::nullopt;
        return DoubleResponse::Problem(401, u"invalid_security_key"_qs);
    }
    // No factor was sent, so the answer says which one is due; the client then repeats its sign-in
    // with the factor in the body.
    return TwoFactorRequired(server, technician, body.value(u"rememberMe").toBool());
}

// An unknown address and a wrong password get the same answer. A directory account is pointed to
// its own route only once the password matches, and the second factor comes last.
DoubleResponse Login(ServerDouble& server, const DoubleRequest& request)
{
    const QJsonObject body = BodyOf(request);
    const QString email = body.value(u"email").toString();
    const QString password = body.value(u"password").toString();
    if (email.isEmpty() || password.isEmpty())
        return DoubleResponse::Problem(400, u"validation_failed"_qs);
    // The lookup returns a const record, but CheckSecondFactor needs a writable one to strike out
    // a used recovery code.
    Technician* technician = const_cast<Technician*>(server.State().FindByEmail(email));
    if (!technician || technician->Password != password)
        return DoubleResponse::Problem(401, u"invalid_credentials"_qs);
    if (technician->FromDirectory)
        return DoubleResponse::Problem(401, u"directory_sign_in_required"_qs);
    if (auto refusal = CheckSecondFactor(server, *technician, body))
        return *refusal;
    return Tokens(server, technician->Id);
}

// First step of a directory sign-in; DirectoryLogin is the second. An unknown login and a
// technician with a local password both get 404, so the client cannot tell them apart here.
DoubleResponse SignInMethod(ServerDouble& server, const DoubleRequest& request)
{
    const QString login = BodyOf(request).value(u"login").toString();
    const Technician* technician = server.State().FindByEmail(login);
    if (!technician || !technician->FromDirectory)
        return DoubleResponse::Problem(404, u"not_found"_qs);
    // generate overwrites all 32 bytes, so the array need not be cleared first.
    QByteArray nonce(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(nonce.begin(), nonce.end());
    const QString challenge = QString::fromLatin1(ServerDouble::NewToken("dir_"));
    QJsonArray connectors;
    for (const QUuid& connector : server.State().DirectoryConnectors)
        connectors.append(QJsonObject{
            {u"connectorId"_qs, connector.toString(QUuid::WithoutBraces)},
            {u"publicKey"_qs, QString::fromLatin1(server.State().DirectoryConnectorPublicKey.toBase64())},
            {u"fingerprint"_qs, u"SHA256:double"_qs}});
    const QJsonObject answer{{u"method"_qs, u"directory"_qs},
                             {u"challengeId"_qs, challenge},
                             {u"nonce"_qs, QString::fromLatin1(nonce.toBase64())},
                             {u"issuedAt"_qs, server.Now().toString(Qt::ISODate)},
                             {u"connectors"_qs, connectors}};
    // The stored copy also names the technician, which the client's answer leaves out.
    // DirectoryLogin reads the account from this copy, not from the request.
    QJsonObject kept = answer;
    kept.insert(u"technician"_qs, technician->Id.toString(QUuid::WithoutBraces));
    server.State().DirectoryChallenges.insert(challenge, kept);
    return JsonAnswer(200, answer);
}

// Taking the challenge uses it up whatever follows. After a refusal, a request for a second factor
// included, the client has to call SignInMethod again for a new one.
DoubleResponse DirectoryLogin(ServerDouble& server, const DoubleRequest& request)
{
    const QJsonObject body = BodyOf(request);
    const QJsonObject challenge =
        server.State().DirectoryChallenges.take(body.value(u"challengeId").toString());
    if (challenge.isEmpty())
        return DoubleResponse::Problem(401, u"sign_in_expired"_qs);
    const QJsonArray envelopes = body.value(u"envelopes").toArray();
    // One envelope is due for each connector listed in the challenge: with two connectors, a
    // single envelope gives 400.
    if (envelopes.size() != challenge.value(u"connectors").toArray().size())
        return DoubleResponse::Problem(400, u"validation_failed"_qs);
    // The envelopes are not opened; each must only carry a non-empty ephemeral key and ciphertext.
    for (const auto& envelope : envelopes) {
        const QJsonObject sealed = envelope.toObject().value(u"password").toObject();
        if (sealed.value(u"ephemeralKey").toString().isEmpty() ||
            sealed.value(u"ciphertext").toString().isEmpty())
            return DoubleResponse::Problem(400, u"validation_failed"_qs);
    }
    Technician* technician =
        server.State().Find(QUuid::fromString(challenge.value(u"technician").toString()));
    if (!technician)
        return DoubleResponse::Problem(401, u"invalid_credentials"_qs);
    if (auto refusal = CheckSecondFactor(server, *technician, body))
        return *refusal;
    return Tokens(server, technician->Id);
}

DoubleResponse Refresh(ServerDouble& server, const DoubleRequest& request)
{
    const QString token = BodyOf(request).value(u"refreshToken").toString();
    const auto it = server.State().RefreshTokens.find(token);
    if (it == server.State().RefreshTokens.end())
        return DoubleResponse::Problem(401, u"invalid_grant"_qs);
    // Copied first, because erase invalidates the iterator.
    const QUuid technician = *it;
    server.State().RefreshTokens.erase(it); // rotation: a refresh token serves once
    return Tokens(server, technician);
}

// A pending link keeps its entry so that the client can go on polling. A denied or approved one is
// removed with its answer, and the next poll gets email_link_expired.
DoubleResponse EmailLinkPoll(ServerDouble& server, const DoubleRequest& request)
{
    const QString token = BodyOf(request).value(u"token").toString();
    const auto it = server.State().EmailLinks.find(token);
    if (it == server.State().EmailLinks.end())
        return DoubleResponse::Problem(401, u"email_link_expired"_qs);
    switch (it->State) {
    case EmailLink::Status::Pending:
        return DoubleResponse::Problem(409, u"email_link_pending"_qs);
    case EmailLink::Status::Denied:
        server.State().EmailLinks.erase(it);
        return DoubleResponse::Problem(401, u"email_link_denied"_qs);
    case EmailLink::Status::Approved:
        break;
    }
    const QUuid technician = it->Technician;
    server.State().EmailLinks.erase(it);
    return Tokens(server, technician);
}

// A wrong code leaves the entry in place, so the client may try again. The right one removes it,
// and a poll still running for the same token then gets email_link_expired.
DoubleResponse EmailCode(ServerDouble& server, const DoubleRequest& request)
{
    const QJsonObject body = BodyOf(request);
    const auto it = server.State().EmailLinks.find(body.value(u"token").toString());
    if (it == server.State().EmailLinks.end())
        return DoubleResponse::Problem(401, u"email_link_expired"_qs);
    if (it->Code != body.value(u"code").toString())
        return DoubleResponse::Problem(401, u"invalid_email_code"_qs);
    const QUuid technician = it->Technician;
    server.State().EmailLinks.erase(it);
    return Tokens(server, technician);
}

// Signs in with a key and no password. A request without a credential is refused before the
// ceremony is removed, so the same ceremony can still be completed.
DoubleResponse SecurityKeyLogin(ServerDouble& server, const DoubleRequest& request)
{
    const QJsonObject assertion = BodyOf(request).value(u"assertion").toObject();
    const QString ceremony = assertion.value(u"ceremonyId").toString();
    if (!server.State().SecurityKeyCeremonies.contains(ceremony) ||
        assertion.value(u"credential").toString().isEmpty())
        return DoubleResponse::Problem(401, u"invalid_security_key"_qs);
    server.State().SecurityKeyCeremonies.remove(ceremony);
    // A key alone signs in the first technician who has a security key.
    for (const auto& technician : server.State().Technicians)
        if (technician.TwoFactor == u"security-key")
            return Tokens(server, technician.Id);
    return DoubleResponse::Problem(401, u"invalid_security_key"_qs);
}

// A small picture in the look of a QR code (finder squares and modules), so that the console has a real PNG
// to show during enrolment. It encodes nothing: the manual key is what the double checks.
constexpr const char* kSetupPicturePng =
    "iVBORw0KGgoAAAANSUhEUgAAAIQAAACECAAAAAB0L9x7AAABPUlEQVR42u3byw7CMAxE0f7/T8MWodgzjhRql9tlg5KDZNUP"
    "yvVqcF0gQIAAAQIEiEchruSK1j/vu/uAmIVYBs8CER3u7ANiHmJ1mAsu7wNiLMINThD/hXCCEcQzEarYyYqXo1kUxC2IUpEa"
    "rB2rtkH8HBE9aKKCVgXodlcOog3CaX6+D86CNCp2QMxBRIVrBFAFsPUFQbRHqIOyjbOGaGuiC+J2RCXxuIlM7QliDsIZkjoP"
    "K4UB0Ruhgi0rXhwgiJmIrLBVAZklvVJDDKINQjUwCuckNRDzEO5ATH3OAYDoj1CDM/fHFyeAQcxA7Bx6ZJgKohXCDdbScOz0"
    "y14gjiOyw7Jk5TZQIJ6FUM2QO4gFMR9ReXnDHZCAmINw7juDkNU6iHmI6h8KVPO8lcBAtEHccYEAAQIECBAgRiPemPGDElwS"
    "/B4AAAAASUVORK5CYII=";

// The token is only looked up, not used up, so the client can ask again until TwoFactorConfirm
// succeeds. The answer is the same for each valid token.
DoubleResponse TwoFactorSetup(ServerDouble& server, const DoubleRequest& request)
{
    if (!server.State().SetupTokens.contains(BodyOf(request).value(u"setupToken").toString()))
        return DoubleResponse::Problem(401, u"invalid_setup_token"_qs);
    return JsonAnswer(200,
                      {{u"sharedKey"_qs, u"JBFHX9CSUMMI2IFV"_qs},
                       {u"authenticatorUri"_qs, u"otpauth://totp/Kestova:double?secret=JBFHX9CSUMMI2IFV"_qs},
                       {u"qrCodePng"_qs, QString::fromLatin1(kSetupPicturePng)}});
}

// Ends the enrolment and signs the technician in. A wrong code leaves the setup token valid for
// another try.
DoubleResponse TwoFactorConfirm(ServerDouble& server, const DoubleRequest& request)
{
    const QJsonObject body = BodyOf(request);
    const auto it = server.State().SetupTokens.find(body.value(u"setupToken").toString());
    if (it == server.State().SetupTokens.end())
        return DoubleResponse::Problem(401, u"invalid_setup_token"_qs);
    Technician* technician = server.State().Find(*it);
    if (!technician || body.value(u"code").toString() != technician->AuthenticatorCode)
        return DoubleResponse::Problem(401, u"invalid_two_factor_code"_qs);
    // Erased only after the code has been checked and the technician read through the iterator.
    server.State().SetupTokens.erase(it);
    // These two fields change together: the next CheckSecondFactor then asks for an authenticator
    // code instead of another setup. The recovery codes replace any earlier ones, used or not.
    technician->SetupRequired = false;
    technician->TwoFactor = u"authenticator"_qs;
    technician->RecoveryCodes = {u"rc-1111-2222"_qs, u"rc-3333-4444"_qs};
    return JsonAnswer(200, {{u"tokens"_qs, server.IssueTokens(technician->Id)},
                            {u"recoveryCodes"_qs, QJsonArray::fromStringList(technician->RecoveryCodes)}});
}

} // namespace

// Registers the sign-in routes, all as POST and without a signed-in technician. The handlers refer
// to the server, which therefore must outlive its route table.
void AddAuthRoutes(ServerDouble& server)
{
    RouteTable& routes = server.Routes();
    auto add = [&](const char* tail, DoubleResponse (*handler)(ServerDouble&, const DoubleRequest&)) {
        // handler is captured by value, since the parameter of add is gone by the time a request
        // arrives.
        routes.Add("POST", AuthPath(tail), [&server, handler](const DoubleRequest& r, const RouteArgs&) {
            return handler(server, r);
        });
    };
    add("login", Login);
    add("directory/login", DirectoryLogin);
    add("security-key/login", SecurityKeyLogin);
    add("refresh", Refresh);
    add("email-link/poll", EmailLinkPoll);
    add("email-link/code", EmailCode);
    add("sign-in-method", SignInMethod);
    add("two-factor/setup", TwoFactorSetup);
    add("two-factor/setup/confirm", TwoFactorConfirm);
    // An unknown token is answered in the same way, so cancelling twice does no harm. A later poll
    // finds no entry and gets email_link_expired.
    add("email-link/cancel", [](ServerDouble& s, const DoubleRequest& r) {
        s.State().EmailLinks.remove(BodyOf(r).value(u"token").toString());
        return DoubleResponse::Empty();
    });
    add("logout", [](ServerDouble& s, const DoubleRequest& r) {
        // An unknown refresh token yields a null id, and the answer is still empty, not an error.
        const QUuid technician = s.State().RefreshTokens.take(BodyOf(r).value(u"refreshToken").toString());
        // The demo's team shows who is signed in: a technician who signs out is gone at once, not when
        // the access token lapses.
        if (s.State().LiveDemo && !technician.isNull())
            s.State().AccessTokens.removeIf([&](auto it) { return it.value().Technician == technician; });
        return DoubleResponse::Empty();
    });
    add("security-key/options", [](ServerDouble& s, const DoubleRequest&) {
        return JsonAnswer(200, SecurityKeyChallenge(s, QUuid()));
    });
}

} // namespace Tarnivex::ServerDouble
