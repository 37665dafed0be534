/*
 * Reads the negotiation answer and builds the address to request it from. TryParse looks for a
 * refusal, then a redirect, then an ordinary offer, and returns at the first that applies, leaving
 * the later members at their defaults. An offer needs a token and a transport list, though the
 * list may end up empty.
 */
#include "server/hub/HubNegotiation.h"

#include "server/hub/HubProtocol.h"

#include <QUrlQuery>

namespace Tarnivex::Server::Hub {

namespace {

// A member of another kind counts as absent here, so a numeric "error" is no refusal.
std::optional<QString> StringMember(const HubJson& o, const char* name)
{
    const auto it = o.find(name);
    if (it == o.end() || !it->is_string())
        return std::nullopt;
    const auto& s = it->get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

std::optional<HubNegotiation> HubNegotiation::TryParse(QByteArrayView body)
{
    const auto parsed = HubProtocol::TryParseObject(body);
    if (!parsed)
        return std::nullopt;
    const HubJson& o = *parsed;
    HubNegotiation n;
    n.Error = StringMember(o, "error");
    if (n.Error)
        return n;
    if (const auto url = StringMember(o, "url")) {
        const QUrl target(*url);
        if (!target.isValid() || (target.scheme() != u"http" && target.scheme() != u"https"))
            return std::nullopt;
        n.RedirectUrl = target;
        n.RedirectAccessToken = StringMember(o, "accessToken");
        return n;
    }
    if (const auto v = o.find("negotiateVersion"); v != o.end() && v->is_number_integer())
        n.NegotiateVersion = static_cast<int>(v->get<long long>());
    n.ConnectionId = StringMember(o, "connectionId").value_or(QString());
    // From version 1 on the token has its own member; with version 0 or none, an answer with
    // connectionId "a" gives the token "a".
    n.ConnectionToken =
        n.NegotiateVersion >= 1 ? StringMember(o, "connectionToken").value_or(QString()) : n.ConnectionId;
    if (n.ConnectionToken.isEmpty())
        return std::nullopt;
    const auto transports = o.find("availableTransports");
    if (transports == o.end() || !transports->is_array())
        return std::nullopt;
    // Entries that are unknown, malformed or without the "Text" format are skipped instead of
    // failing the whole answer; of duplicates the first counts.
    for (const auto& t : *transports) {
        if (!t.is_object())
            continue;
        const auto name = StringMember(t, "transport");
        std::optional<HubTransportKind> kind;
        if (name)
            kind = HubTransportFromName(*name);
        const auto formats = t.find("transferFormats");
        bool text = false;
        if (formats != t.end() && formats->is_array())
            for (const auto& f : *formats)
                text = text || (f.is_string() && f.get_ref<const std::string&>() == "Text");
        if (kind && text && !n.Transports.contains(*kind))
            n.Transports.append(*kind);
    }
    return n;
}

QUrl HubNegotiation::NegotiateUrl(const QUrl& hubUrl)
{
    QUrl url(hubUrl);
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("negotiate"));
    QUrlQuery query(hubUrl);
    // Removed first so that the version appears once: path "/hub" with query "x=2" becomes
    // "/hub/negotiate" with "x=2&negotiateVersion=1".
    query.removeAllQueryItems(QStringLiteral("negotiateVersion"));
    query.addQueryItem(QStringLiteral("negotiateVersion"), QStringLiteral("1"));
    url.setQuery(query);
    return url;
}

} // namespace Tarnivex::Server::Hub
