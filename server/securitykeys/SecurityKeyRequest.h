#pragma once

#include "server/http/ServerEndpoint.h"

#include "contracts/SignInContracts.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace Tarnivex::Server {

// What a security key is asked to sign, built from a server challenge that passed every check.
struct SecurityKeyRequest {
    static constexpr std::chrono::milliseconds DefaultTimeout{120'000};
    static constexpr std::chrono::milliseconds MaxTimeout{600'000};
    static constexpr std::size_t MaxAllowedCredentials = 32;

    QString RpId;
    // The client data JSON in UTF-8.
    QByteArray ClientData;
    std::vector<QByteArray> AllowCredentials;
    std::chrono::milliseconds Timeout{DefaultTimeout};

    bool operator==(const SecurityKeyRequest&) const = default;

    // The request for a challenge of this console's own server; none when the challenge comes from
    // another origin, names another relying party, or its options are malformed.
    static std::optional<SecurityKeyRequest> TryCreate(const Contracts::SecurityKeyChallenge& challenge,
                                                       const ServerEndpoint& server);

    // The compact client data JSON {"type","challenge","origin","crossOrigin"} in UTF-8.
    static QByteArray ClientDataFor(const QString& challenge, const QString& origin);

    // Base64url, padding optional ("=" or "%" accepted as padding); none when not valid.
    static std::optional<QByteArray> DecodeBase64Url(const QString& text);

private:
    SecurityKeyRequest() = default;
};

} // namespace Tarnivex::Server
