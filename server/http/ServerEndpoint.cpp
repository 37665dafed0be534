/*
 * Turns a server address into a checked origin and tests whether another URL has the same one.
 * TryParse makes the checks and hands back a text for the user on failure; Parse throws that text,
 * and Resolve parses the built-in address once, on first use. The origin text leaves out a default
 * port, while the comparison fills it in on both sides, so both spellings match.
 */
#include "server/http/ServerEndpoint.h"

#include "BuildConfig.h"

#include <QHostAddress>

#include <stdexcept>

namespace Tarnivex::Server {

namespace {

// The server the console is built for (by default the vendor's).
constexpr auto BuiltInOrigin = BuildConfig::ServerOrigin;

int DefaultPort(const QString& scheme)
{
    return scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1;
}

QString AsciiHost(const QUrl& url)
{
    // The encoded, lower-case form makes an accented host equal to its punycode spelling.
    return url.host(QUrl::EncodeUnicode).toLower();
}

bool IsLoopbackHost(const QString& host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

} // namespace

ServerEndpoint::ServerEndpoint(QUrl baseAddress, QString origin)
    : baseAddress_(std::move(baseAddress)), origin_(std::move(origin))
{
}

const ServerEndpoint& ServerEndpoint::Resolve()
{
    static const ServerEndpoint builtIn = Parse(QString::fromLatin1(BuiltInOrigin));
    return builtIn;
}

ServerEndpoint ServerEndpoint::Parse(const QString& url)
{
    QString error;
    auto endpoint = TryParse(url, &error);
    if (!endpoint)
        throw std::invalid_argument(error.toStdString());
    return *endpoint;
}

std::optional<ServerEndpoint> ServerEndpoint::TryParse(const QString& text, QString* error)
{
    auto fail = [&](const QString& message) -> std::optional<ServerEndpoint> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    const QUrl url(text, QUrl::StrictMode);
    if (text.isNull() || !url.isValid() || url.isRelative() || url.host().isEmpty())
        return fail(u"Adresse du serveur invalide : « "_qs + text + u" »."_qs);
    const QString scheme = url.scheme().toLower();
    if (!(scheme == u"https" || (scheme == u"http" && IsLoopbackHost(url.host()))))
        return fail(u"Adresse du serveur refusée : « "_qs + text +
                    u" ». HTTPS est obligatoire (HTTP n'est admis que sur la boucle locale)."_qs);
    const QString path = url.path();
    // A lone slash is accepted, but "/api" is refused, so the address built below is just the
    // origin and a slash.
    if (!url.userInfo().isEmpty() || !(path.isEmpty() || path == u"/") || url.hasQuery() || url.hasFragment())
        return fail(u"Adresse du serveur refusée : « "_qs + text +
                    u" ». Indiquez seulement le schéma, l'hôte et le port."_qs);

    const QString host = AsciiHost(url);
    // QUrl gives an IPv6 host without its brackets. They are put back so that a port can follow:
    // "[::1]:8443".
    const bool ipv6 = host.contains(u':');
    QString origin = scheme + u"://"_qs + (ipv6 ? u"["_qs + host + u"]"_qs : host);
    const int port = url.port();
    if (port != -1 && port != DefaultPort(scheme))
        origin += u":"_qs + QString::number(port);
    if (error)
        error->clear();
    return ServerEndpoint(QUrl(origin + u"/"_qs), origin);
}

bool ServerEndpoint::IsSameOrigin(const QUrl& url) const
{
    // A relative address has no origin to compare. HttpClient resolves addresses before its
    // handlers see them.
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = baseAddress_.scheme();
    return url.scheme().compare(scheme, Qt::CaseInsensitive) == 0 &&
           AsciiHost(url) == AsciiHost(baseAddress_) &&
           url.port(DefaultPort(url.scheme().toLower())) == baseAddress_.port(DefaultPort(scheme));
}

} // namespace Tarnivex::Server
