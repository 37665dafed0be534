/*
 * Keeps one process-wide language tag behind a mutex and builds HTTP clients that announce it. A
 * tag has to match the pattern before it is stored, and its weight is dropped. CreateHttpClient
 * reads the tag once for the headers it hands over, so a later change does not reach headers
 * already built.
 */
#include "server/http/ServerHttp.h"

#include <QRegularExpression>

#include <mutex>
#include <stdexcept>

namespace Tarnivex::Server {

namespace {

std::mutex languageLock;
QString displayLanguage = u"en"_qs;

// A token (RFC 9110 tchar) with an optional ";q=" weight.
const QRegularExpression& LanguageWithQuality()
{
    // The weight runs from 0 to 1 with at most three decimals: "fr;q=0.8" and "fr;q=1.000" match,
    // while "fr;q=1.5" and the list "fr,en" do not.
    static const QRegularExpression pattern(
        uR"(^[A-Za-z0-9!#$%&'*+.^_`|~-]+(\s*;\s*[qQ]\s*=\s*(0(\.\d{0,3})?|1(\.0{0,3})?))?$)"_qs);
    return pattern;
}

} // namespace

QString ServerHttp::DisplayLanguage()
{
    std::lock_guard guard(languageLock);
    return displayLanguage;
}

void ServerHttp::SetDisplayLanguage(const QString& value)
{
    if (value.trimmed().isEmpty())
        throw std::invalid_argument("value");
    const QString trimmed = value.trimmed();
    if (!LanguageWithQuality().match(trimmed).hasMatch())
        throw std::invalid_argument((u"Langue invalide : "_qs + value + u"."_qs).toStdString());
    // Locked only after the checks, so a refused value leaves the current tag in place. " fr-CA ;
    // q=0.8 " is stored as "fr-CA".
    std::lock_guard guard(languageLock);
    displayLanguage = trimmed.section(u';', 0, 0).trimmed();
}

void ServerHttp::AnnounceLanguage(HttpHeaders& headers)
{
    headers.Set("Accept-Language", DisplayLanguage().toLatin1());
}

std::shared_ptr<PrimaryHandler> ServerHttp::CreatePrimaryHandler(Core::TimeSource& time)
{
    return std::make_shared<PrimaryHandler>(time);
}

std::shared_ptr<HttpClient> ServerHttp::CreateHttpClient(std::shared_ptr<HttpHandler> handler,
                                                         const ServerEndpoint& endpoint,
                                                         const ClientInfo& client, Core::TimeSource& time,
                                                         HttpClient::Settings settings)
{
    HttpHeaders headers;
    headers.Add("X-Tarnivex-Version", client.Version().toUtf8());
    AnnounceLanguage(headers);
    headers.Add("User-Agent", client.UserAgent().toUtf8());
    return std::make_shared<HttpClient>(std::move(handler), endpoint.BaseAddress(), std::move(headers), time,
                                        settings);
}

} // namespace Tarnivex::Server
