/*
 * Turns ICE URLs into reachability results with a small STUN/TURN client over UDP, then reduces
 * those results to one verdict. CheckAsync parses the URLs on a worker thread and hands each
 * usable one to CheckStun or CheckTurn, which open their own UdpLink and send their requests
 * through Exchange. A TURN check needs up to three exchanges on the same socket: a bare Allocate
 * to obtain the realm and nonce, a signed Allocate, and a signed Refresh that gives the port back.
 * Socket errors become results inside the two checks, while a stop travels as an exception up to
 * the awaiting caller.
 */
#include "RelayProbe.h"

#include "UdpLink.h"
#include "core/OperationCanceledException.h"

#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <memory>

namespace Tarnivex::Transport {
namespace {

using Clock = std::chrono::steady_clock;

// Starts on construction through the member initializer. Both checks create it before the UdpLink,
// so the time spent resolving the host name counts in Elapsed. The steady clock keeps the measure
// unaffected by changes to the system time.
class Stopwatch {
public:
    Core::Ticks Elapsed() const { return std::chrono::duration_cast<Core::Ticks>(Clock::now() - start_); }

private:
    Clock::time_point start_ = Clock::now();
};

// Builds the result for both kinds of check, success or failure. Succeeded is derived from the
// outcome, so the two cannot disagree, and Elapsed is read here, which means this must be called
// when the check ends.
RelayCheck Result(const RelayServer& server, const Stopwatch& watch, RelayCheckOutcome outcome,
                  QString message, std::optional<QString> address = std::nullopt,
                  std::optional<QString> detail = std::nullopt)
{
    RelayCheck check;
    check.Kind = server.IsTurn ? QStringLiteral("TURN") : QStringLiteral("STUN");
    check.Host = server.Display();
    check.Succeeded = outcome == RelayCheckOutcome::Reachable;
    check.Message = std::move(message);
    check.Address = std::move(address);
    check.Outcome = outcome;
    check.Detail = std::move(detail);
    check.Elapsed = watch.Elapsed();
    return check;
}

// A decimal int32 as the invariant culture reads it: surrounding white space and one sign allowed.
std::optional<int> ParsePort(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == u'+' || trimmed[i] == u'-')) {
        negative = trimmed[i] == u'-';
        ++i;
    }
    if (i == trimmed.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < trimmed.size(); ++i) {
        const char16_t c = trimmed[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Checked after each digit, so value stays far from the int64 limit however long the text
        // is. The bound is one above the int32 maximum because the sign is not applied yet:
        // "-2147483648" must pass here, while "2147483648" is turned down after the loop.
        if (value > 2'147'483'648LL)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > 2'147'483'647LL)
        return std::nullopt;
    return static_cast<int>(value);
}

// The value of REQUESTED-TRANSPORT: 0x11 is 17, the IP protocol number of UDP, followed by three
// zero bytes. The explicit length is needed because a construction from the bare literal would
// stop at the first zero byte.
QByteArray RequestedUdp()
{
    return QByteArray("\x11\x00\x00\x00", 4);
}

struct Refusal {
    RelayCheckOutcome outcome;
    QString reason;
};

// Maps the error code of the signed Allocate to an outcome and the French reason that CheckTurn
// puts in its message. An empty code stands for an exchange that yielded no ERROR-CODE. Codes
// without a case of their own keep their number in the text, so 442 gives "code 442".
Refusal Classify(std::optional<int> code)
{
    if (!code)
        return {RelayCheckOutcome::AllocationNoResponse, QStringLiteral("pas de réponse")};
    switch (*code) {
    case 401:
        return {RelayCheckOutcome::CredentialsRefused,
                QStringLiteral(
                    "identifiants refusés (secret partagé différent entre le serveur et le relais ?)")};
    case 403:
        return {RelayCheckOutcome::AllocationForbidden, QStringLiteral("allocation interdite")};
    case 437:
    case 438:
        return {RelayCheckOutcome::StaleNonce, QStringLiteral("nonce périmé")};
    case 486:
        return {RelayCheckOutcome::QuotaReached, QStringLiteral("quota d'allocations atteint")};
    case 508:
        return {RelayCheckOutcome::NoFreePort, QStringLiteral("plus de port de relais libre")};
    default:
        return {RelayCheckOutcome::AllocationRefused, QStringLiteral("code ") + QString::number(*code)};
    }
}

// Both class bits must be tested: 0x0103 & 0x0110 is 0x0100, a success, but 0x0113 & 0x0110 is
// 0x0110, an error. Testing 0x0100 alone would accept both.
bool IsSuccess(std::uint16_t type)
{
    // The class bits of a STUN type: 0b10 (0x0100) is a success response.
    return (type & 0x0110) == 0x0100;
}

// What the worker hands back to the coroutine. When error is set, CheckAsync rethrows it and the
// checks gathered before it are dropped.
struct Gathered {
    QList<RelayCheck> checks;
    std::exception_ptr error;
};

} // namespace

// Splits a URL from the outside in: scheme, query, credentials, then port. For
// "turn:bob:p%40ss@relay:3479?transport=udp" it yields IsTurn, user "bob", password "p@ss", host
// "relay" and port 3479. An empty result means that the probe skips the URL.
std::optional<RelayServer> RelayProbe::TryParse(const QString& url)
{
    // The length test comes before url[4] is read. Surrounding white space is not removed, so a
    // URL with a leading space fails the scheme test.
    if (url.trimmed().isEmpty() || url.size() < 5)
        return std::nullopt;
    const QString scheme = url.left(4).toLower();
    // The colon must come right after the four letters, which also turns away "stuns:" and
    // "turns:", whose fifth character is an "s".
    if ((scheme != u"stun" && scheme != u"turn") || url[4] != u':')
        return std::nullopt;
    QString rest = url.mid(5);
    if (const qsizetype query = rest.indexOf(u'?'); query >= 0) {
        // The probe speaks UDP only, so a TCP relay is skipped rather than reported as failing.
        if (rest.mid(query).contains(QLatin1String("transport=tcp"), Qt::CaseInsensitive))
            return std::nullopt;
        rest = rest.left(query);
    }
    RelayServer server;
    server.IsTurn = scheme == u"turn";
    // The last "@" ends the credentials, so an unescaped "@" in the password does not cut the
    // host.
    if (const qsizetype at = rest.lastIndexOf(u'@'); at >= 0) {
        const QString credentials = rest.left(at);
        // The first colon separates the user from the password, so the password may hold further
        // colons. Decoding comes after the split; decoding first would let an escaped "%3A" in the
        // user name act as the separator.
        const qsizetype colon = credentials.indexOf(u':');
        if (colon < 0)
            return std::nullopt;
        server.Username = QUrl::fromPercentEncoding(credentials.left(colon).toUtf8());
        server.Password = QUrl::fromPercentEncoding(credentials.mid(colon + 1).toUtf8());
        rest = rest.mid(at + 1);
    }
    // The last colon is taken so that a bracketed IPv6 host keeps its own colons: "[::1]:3479"
    // gives host "[::1]", and UdpLink removes the brackets later.
    if (const qsizetype colon = rest.lastIndexOf(u':'); colon > 0) {
        const auto port = ParsePort(rest.mid(colon + 1));
        if (!port)
            return std::nullopt;
        server.Host = rest.left(colon);
        server.Port = *port;
    } else {
        server.Host = rest;
        // 3478 is the standard port of STUN and TURN over UDP.
        server.Port = 3478;
    }
    // ParsePort accepts any int32, including negative ones and zero, so the port range is enforced
    // here.
    if (server.Host.isEmpty() || server.Port < 1 || server.Port > 65'535)
        return std::nullopt;
    if (server.IsTurn && !server.Username)
        return std::nullopt;
    return server;
}

// Message integrity is not added here: Encode appends it when Exchange is given the key. Each call
// makes a new message with its own transaction id, so the answer to the Allocate cannot be taken
// for the answer to the Refresh.
StunMessage RelayProbe::Authenticated(std::uint16_t type, const QString& user, const QByteArray& realm,
                                      const QByteArray& nonce)
{
    StunMessage message(type);
    message.Add(StunMessage::Username, user.toUtf8());
    // LongTermKey passes the realm through the same UTF-8 round trip, so the bytes sent and the
    // bytes hashed into the key stay identical even if the relay's realm is not valid UTF-8.
    // Changing only one side would make the integrity fail for such a realm.
    message.Add(StunMessage::Realm, QString::fromUtf8(realm).toUtf8());
    message.Add(StunMessage::Nonce, nonce);
    return message;
}

std::optional<StunMessage> RelayProbe::Exchange(UdpLink& link, const StunMessage& request,
                                                std::stop_token stop, const std::optional<QByteArray>& key,
                                                std::chrono::milliseconds attempt)
{
    // Encoded once and sent again unchanged, so a late answer to the first datagram still matches
    // the transaction id during the second round.
    const QByteArray datagram = request.Encode(key);
    for (int round = 0; round < 2; ++round) {
        // Outside the try block on purpose to keep: an error while sending leaves Exchange, and
        // the calling check reports it as Unreachable instead of using up an attempt.
        link.Send(datagram);
        // The deadline covers the whole round. Datagrams that are skipped below do not extend it,
        // so a stream of foreign packets cannot hold the probe longer than the attempt.
        const auto deadline = Clock::now() + attempt;
        try {
            while (auto bytes = link.Receive(deadline)) {
                auto answer = StunMessage::TryDecode(*bytes);
                if (!answer || answer->Id() != request.Id())
                    continue;
                // An answer to an authenticated request that claims to come from the relay must prove it: a
                // success must carry an integrity made with our key, and an integrity that is there must
                // match.
                if (key && (answer->HasIntegrity() || IsSuccess(answer->Type())) &&
                    !answer->VerifyIntegrity(*key))
                    continue;
                // An error answer without integrity also gets here when a key is used, so codes
                // such as 401 or 438 still reach Classify.
                return answer;
            }
        } catch (const RelaySocketError&) {
            // An error while waiting (an ICMP refusal, say) only costs this attempt.
        }
        // Covers a stop that arrives just as the round ends by timeout or socket error, when
        // Receive did not get to report it.
        if (stop.stop_requested())
            throw Core::OperationCanceledException();
    }
    return std::nullopt;
}

RelayCheck RelayProbe::CheckStun(const Server& server, std::stop_token stop,
                                 std::chrono::milliseconds attempt)
{
    const Stopwatch watch;
    try {
        UdpLink link(server.Host, server.Port, stop);
        const StunMessage request(StunMessage::BindingRequest);
        const auto answer = Exchange(link, request, stop, std::nullopt, attempt);
        std::optional<StunEndpoint> mapped;
        // Any other type, or a success without a readable mapped address, leaves mapped empty and
        // counts as no response.
        if (answer && answer->Type() == StunMessage::BindingSuccess)
            mapped = answer->GetXorAddress(StunMessage::XorMappedAddress);
        if (!mapped)
            return Result(server, watch, RelayCheckOutcome::NoResponse,
                          QStringLiteral("Pas de réponse du serveur STUN (UDP bloqué, ou serveur arrêté)."));
        const QString endpoint = mapped->ToString();
        return Result(server, watch, RelayCheckOutcome::Reachable,
                      QStringLiteral("Joignable : ce poste est vu comme ") + endpoint + QLatin1Char('.'),
                      endpoint);
    } catch (const RelaySocketError& e) {
        return Result(server, watch, RelayCheckOutcome::Unreachable,
                      QStringLiteral("Serveur STUN injoignable (") + e.Name() + QStringLiteral(")."),
                      std::nullopt, e.Name());
    }
}

RelayCheck RelayProbe::CheckTurn(const Server& server, std::stop_token stop,
                                 std::chrono::milliseconds attempt)
{
    const Stopwatch watch;
    try {
        UdpLink link(server.Host, server.Port, stop);
        StunMessage first(StunMessage::AllocateRequest);
        // Sent without credentials: the relay's 401 answer supplies the realm and nonce that the
        // signed requests need.
        first.Add(StunMessage::RequestedTransport, RequestedUdp());
        const auto challenge = Exchange(link, first, stop, std::nullopt, attempt);
        if (!challenge)
            return Result(server, watch, RelayCheckOutcome::NoResponse,
                          QStringLiteral("Pas de réponse du relais TURN (UDP bloqué, ou relais arrêté)."));
        const auto realm = challenge->Get(StunMessage::Realm);
        const auto nonce = challenge->Get(StunMessage::Nonce);
        const auto code = challenge->ErrorCode();
        // An empty code also compares unequal to 401, so an answer without ERROR-CODE ends here,
        // as does a relay that grants the port without asking for credentials.
        if (challenge->Type() != StunMessage::AllocateError || code != 401 || !realm || !nonce) {
            const QString codeText = code ? QString::number(*code) : QString();
            return Result(server, watch, RelayCheckOutcome::UnexpectedResponse,
                          QStringLiteral("Réponse inattendue du relais (code ") + codeText +
                              QStringLiteral(")."),
                          std::nullopt, code ? std::optional<QString>(codeText) : std::nullopt);
        }

        const QString user = server.Username.value_or(QString());
        QByteArray key = LongTermKey(user, *realm, server.Password.value_or(QString()));
        auto allocate = Authenticated(StunMessage::AllocateRequest, user, *realm, *nonce);
        // Must be added before the exchange, because the integrity attribute is computed over
        // everything already in the message.
        allocate.Add(StunMessage::RequestedTransport, RequestedUdp());
        const auto allocated = Exchange(link, allocate, stop, key, attempt);
        std::optional<StunEndpoint> relayed;
        if (allocated && allocated->Type() == StunMessage::AllocateSuccess)
            relayed = allocated->GetXorAddress(StunMessage::XorRelayedAddress);
        if (relayed) {
            auto release = Authenticated(StunMessage::RefreshRequest, user, *realm, *nonce);
            // Four zero bytes are a lifetime of 0, which in TURN asks the relay to delete the
            // allocation. Without this request the port would stay reserved until the allocation
            // expires.
            release.Add(StunMessage::Lifetime, QByteArray(4, '\0'));
            // The answer is not examined: the port was granted, which already settles the outcome.
            // Silence here only costs up to two further attempts.
            Exchange(link, release, stop, key, attempt);
            const QString port = QString::number(relayed->Port);
            return Result(server, watch, RelayCheckOutcome::Reachable,
                          QStringLiteral("Relais disponible : port ") + port +
                              QStringLiteral(" attribué puis libéré."),
                          relayed->ToString(), port);
        }
        const std::optional<int> refusedCode = allocated ? allocated->ErrorCode() : std::nullopt;
        const Refusal refusal = Classify(refusedCode);
        return Result(server, watch, refusal.outcome,
                      QStringLiteral("Allocation refusée : ") + refusal.reason + QLatin1Char('.'),
                      std::nullopt,
                      refusedCode ? std::optional<QString>(QString::number(*refusedCode)) : std::nullopt);
    } catch (const RelaySocketError& e) {
        return Result(server, watch, RelayCheckOutcome::Unreachable,
                      QStringLiteral("Relais TURN injoignable (") + e.Name() + QStringLiteral(")."),
                      std::nullopt, e.Name());
    }
}

QCoro::Task<QList<RelayCheck>> RelayProbe::CheckAsync(QStringList urls, std::stop_token stop)
{
    // The lambda owns the list and its own copy of the stop token, so the worker does not depend
    // on the coroutine's parameters.
    auto future = QtConcurrent::run([urls = std::move(urls), stop]() {
        Gathered gathered;
        try {
            // One check at a time, so the waits add up: a silent STUN server costs two attempts of
            // 2 s, or 4 s, before the next URL is tried.
            for (const QString& url : urls) {
                const auto server = TryParse(url);
                if (!server)
                    continue;
                gathered.checks.append(server->IsTurn ? CheckTurn(*server, stop) : CheckStun(*server, stop));
            }
        } catch (...) {
            // Socket errors were already turned into results, so what lands here is a stop or a
            // failure such as a missing random source. It ends the loop and skips the remaining
            // URLs.
            gathered.error = std::current_exception();
        }
        return gathered;
    });
    Gathered gathered = co_await future;
    if (gathered.error)
        std::rethrow_exception(gathered.error);
    co_return gathered.checks;
}

// The order of the tests decides the verdict: a working TURN relay wins over any failures, then a
// total lack of success means Blocked, and only then does the presence of a TURN entry choose
// between the two DirectOnly sentences. STUN reachable with TURN failing therefore gives
// DirectOnly, not Blocked.
std::pair<QString, NetworkReachability> RelayProbe::Summarize(const QList<RelayCheck>& checks)
{
    // The list is also empty when URLs were given but TryParse accepted none of them.
    if (checks.isEmpty())
        return {QStringLiteral("Aucun relais configuré sur le serveur : liaison directe seulement."),
                NetworkReachability::NotConfigured};
    const auto isTurn = [](const RelayCheck& c) { return c.Kind == u"TURN"; };
    const bool turnSucceeded = std::any_of(checks.begin(), checks.end(),
                                           [&](const RelayCheck& c) { return isTurn(c) && c.Succeeded; });
    if (turnSucceeded)
        return {QStringLiteral("Relais disponible : l'écran du client passera même à travers un pare-feu."),
                NetworkReachability::RelayAvailable};
    if (std::none_of(checks.begin(), checks.end(), [](const RelayCheck& c) { return c.Succeeded; }))
        return {
            QStringLiteral("Aucune réponse en UDP : ce réseau bloque probablement l'affichage de l'écran du "
                           "client."),
            NetworkReachability::Blocked};
    if (std::any_of(checks.begin(), checks.end(), isTurn))
        return {
            QStringLiteral("Relais indisponible : seule la liaison directe est possible, l'écran peut ne pas "
                           "s'afficher."),
            NetworkReachability::DirectOnly};
    return {QStringLiteral("Pas de relais TURN configuré : seule la liaison directe est possible."),
            NetworkReachability::DirectOnly};
}

} // namespace Tarnivex::Transport
