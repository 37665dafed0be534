// The bytes are the WebAuthn request options of a server challenge. TryCreate must refuse cleanly or give
// a request that keeps every bound it promises: the endpoint's relying party, at most MaxAllowedCredentials
// non-empty credential ids, a time-out in (0, MaxTimeout], and client data that is well-formed JSON naming
// our origin and the challenge. The same bytes, as text, go through DecodeBase64Url on their own.

#include "server/securitykeys/SecurityKeyRequest.h"

#include "contracts/Json.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

using Tarnivex::Contracts::SecurityKeyChallenge;
using Tarnivex::Server::SecurityKeyRequest;
using Tarnivex::Server::ServerEndpoint;

namespace {

void Check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

// An ASCII host, an internationalized host (its relying party is the ACE form) and a loopback address.
const std::vector<ServerEndpoint>& Endpoints()
{
    static const std::vector<ServerEndpoint> endpoints = {
        ServerEndpoint::Parse(QStringLiteral("https://support.example.com")),
        ServerEndpoint::Parse(QStringLiteral(u"https://bücher.example:8443")),
        ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:5000")),
    };
    return endpoints;
}

void CheckDecode(const QString& text)
{
    const auto decoded = SecurityKeyRequest::DecodeBase64Url(text);
    if (!decoded) {
        return;
    }
    // At most two padding characters; every other character carries six bits, and a partial last byte is
    // dropped.
    qsizetype end = text.size();
    while (end > 0 && text.size() - end < 2 && (text[end - 1] == u'=' || text[end - 1] == u'%')) {
        --end;
    }
    Check(decoded->size() == end * 3 / 4);
    // What decoded encodes back to text that decodes to the same bytes.
    const QString again = QString::fromLatin1(
        decoded->toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    Check(SecurityKeyRequest::DecodeBase64Url(again) == decoded);
}

void CheckRequest(const SecurityKeyRequest& request, const ServerEndpoint& server)
{
    const QString host = server.BaseAddress().host();
    const QString aceHost = QString::fromLatin1(QUrl::toAce(host));
    Check(request.RpId.compare(aceHost.isEmpty() ? host : aceHost, Qt::CaseInsensitive) == 0);
    Check(request.AllowCredentials.size() <= SecurityKeyRequest::MaxAllowedCredentials);
    for (const QByteArray& id : request.AllowCredentials) {
        Check(!id.isEmpty());
    }
    Check(request.Timeout.count() > 0 && request.Timeout <= SecurityKeyRequest::MaxTimeout);

    const auto clientData = Tarnivex::Contracts::ParseJson(QByteArrayView(request.ClientData));
    Check(clientData.is_object() && clientData.size() == 4);
    Check(clientData.value("type", std::string()) == "webauthn.get");
    Check(clientData.value("origin", std::string()) == server.Origin().toStdString());
    Check(clientData.contains("crossOrigin") && clientData["crossOrigin"] == false);
    Check(clientData.contains("challenge") && clientData["challenge"].is_string());
    const QString challenge = QString::fromStdString(clientData["challenge"].get<std::string>());
    const auto challengeBytes = SecurityKeyRequest::DecodeBase64Url(challenge);
    Check(!challenge.isEmpty() && challengeBytes.has_value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CheckDecode(text);
    for (const ServerEndpoint& server : Endpoints()) {
        // The origin compares without regard to case; a foreign origin is always refused.
        for (const QString& origin : {server.Origin(), server.Origin().toUpper()}) {
            const auto request = SecurityKeyRequest::TryCreate(
                SecurityKeyChallenge(QStringLiteral("c1"), text, origin), server);
            if (request) {
                CheckRequest(*request, server);
            }
        }
        Check(!SecurityKeyRequest::TryCreate(
            SecurityKeyChallenge(QStringLiteral("c1"), text, server.Origin() + QStringLiteral("x")), server));
    }
    return 0;
}
