/*
 * Turns a server challenge into the data a security key signs, or into nothing if a check fails.
 * TryCreate compares the origin before it parses the options, then reads the challenge text,
 * relying party, allowed credentials and timeout in turn. DecodeBase64Url validates the challenge
 * and decodes the credential ids, and ClientDataFor builds the client data last, once nothing can
 * be rejected any more.
 */
#include "server/securitykeys/SecurityKeyRequest.h"

#include "contracts/Json.h"

#include <nlohmann/json.hpp>

#include <climits>

namespace Tarnivex::Server {

namespace {

// Works on UTF-16 units, so a character outside ASCII is refused before toLatin1 could replace it.
bool IsBase64UrlCharacter(char16_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::optional<QString> StringMember(const Contracts::JsonNode& node)
{
    if (!node.is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(node.get<std::string>());
}

} // namespace

std::optional<QByteArray> SecurityKeyRequest::DecodeBase64Url(const QString& text)
{
    qsizetype end = text.size();
    int padding = 0;
    // At most two padding characters are removed; a third stays in the text and fails the alphabet
    // check below.
    while (end > 0 && padding < 2 &&
           (text[end - 1] == QLatin1Char('=') || text[end - 1] == QLatin1Char('%'))) {
        --end;
        ++padding;
    }
    // A remainder of one character carries only 6 bits, less than a byte. Padding, when present,
    // must complete a group of four: "QQ" and "QQ==" pass, but "QQ=" gives 2 + 1 = 3 and is
    // refused.
    if (end % 4 == 1 || (padding > 0 && (end + padding) % 4 != 0)) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < end; ++i) {
        if (!IsBase64UrlCharacter(text[i].unicode())) {
            return std::nullopt;
        }
    }
    auto decoded = QByteArray::fromBase64Encoding(
        text.left(end).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return decoded.decoded;
}

// The members are written in a fixed order without spaces. Challenge and origin go through
// writer.String because, unlike the literal parts, they are variable text.
QByteArray SecurityKeyRequest::ClientDataFor(const QString& challenge, const QString& origin)
{
    Contracts::JsonWriter writer;
    writer.Raw("{\"type\":\"webauthn.get\",\"challenge\":");
    writer.String(challenge);
    writer.Raw(",\"origin\":");
    writer.String(origin);
    writer.Raw(",\"crossOrigin\":false}");
    return writer.ToByteArray();
}

std::optional<SecurityKeyRequest>
SecurityKeyRequest::TryCreate(const Contracts::SecurityKeyChallenge& challenge, const ServerEndpoint& server)
{
    if (challenge.Origin().compare(server.Origin(), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    Contracts::JsonNode options;
    try {
        options = Contracts::ParseJson(QByteArrayView(challenge.OptionsJson().toUtf8()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!options.is_object()) {
        return std::nullopt;
    }

    SecurityKeyRequest request;
    const auto challengeText =
        options.contains("challenge") ? StringMember(options["challenge"]) : std::nullopt;
    // Decoding serves only as a validity test here; the client data later carries the challenge
    // text as received. The empty test is separate because DecodeBase64Url accepts an empty
    // string.
    if (!challengeText || challengeText->isEmpty() || !DecodeBase64Url(*challengeText)) {
        return std::nullopt;
    }

    const QString host = server.BaseAddress().host();
    const QString aceHost = QString::fromLatin1(QUrl::toAce(host));
    // The server's host in its ASCII form is the default relying party, with the plain host as
    // fallback when the conversion yields nothing.
    request.RpId = aceHost.isEmpty() ? host : aceHost;
    if (options.contains("rpId") && options["rpId"].is_string()) {
        const QString rpId = QString::fromStdString(options["rpId"].get<std::string>());
        if (rpId.compare(request.RpId, Qt::CaseInsensitive) != 0) {
            return std::nullopt;
        }
        // The names can differ only in letter case here, and the challenge's spelling is the one
        // kept.
        request.RpId = rpId;
    }

    if (options.contains("allowCredentials") && options["allowCredentials"].is_array()) {
        for (const auto& entry : options["allowCredentials"]) {
            // The size is tested before adding, so 32 entries pass and a 33rd rejects the whole
            // challenge instead of being cut off.
            if (request.AllowCredentials.size() == MaxAllowedCredentials || !entry.is_object() ||
                !entry.contains("id")) {
                return std::nullopt;
            }
            const auto id = StringMember(entry["id"]);
            std::optional<QByteArray> decoded = id && !id->isEmpty() ? DecodeBase64Url(*id) : std::nullopt;
            if (!decoded) {
                return std::nullopt;
            }
            request.AllowCredentials.push_back(*decoded);
        }
    }

    if (options.contains("timeout")) {
        const auto& timeout = options["timeout"];
        if (!timeout.is_number()) {
            return std::nullopt;
        }
        long long milliseconds = 0;
        if (timeout.is_number_integer() && !timeout.is_number_unsigned()) {
            milliseconds = timeout.get<long long>();
        } else if (timeout.is_number_unsigned() && timeout.get<unsigned long long>() <= INT_MAX) {
            milliseconds = static_cast<long long>(timeout.get<unsigned long long>());
        }
        // Zero, negative, fractional and larger than INT_MAX values leave the default of 120000 ms
        // in place. A value of 700000 is lowered to 600000, while 30000 is used as it is.
        if (milliseconds > 0 && milliseconds <= INT_MAX) {
            request.Timeout = std::min(std::chrono::milliseconds(milliseconds), MaxTimeout);
        }
    }

    request.ClientData = ClientDataFor(*challengeText, server.Origin());
    return request;
}

} // namespace Tarnivex::Server
