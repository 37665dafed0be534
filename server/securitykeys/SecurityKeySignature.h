/*
 * Carries the raw bytes of one signature from the platform to SecurityKeyClient, which checks
 * CredentialId against the allowed list and encodes the four values into the credential JSON.
 */
#pragma once

#include <QByteArray>

#include <optional>

namespace Tarnivex::Server {

// What a security key returned for an assertion.
struct SecurityKeySignature {
    SecurityKeySignature(QByteArray credentialId, QByteArray authenticatorData, QByteArray signature,
                         std::optional<QByteArray> userHandle)
        : CredentialId(std::move(credentialId)), AuthenticatorData(std::move(authenticatorData)),
          Signature(std::move(signature)), UserHandle(std::move(userHandle))
    {
    }

    QByteArray CredentialId;
    QByteArray AuthenticatorData;
    QByteArray Signature;
    // Unset when there is no user handle; CredentialJson treats an empty one the same way.
    std::optional<QByteArray> UserHandle;

    bool operator==(const SecurityKeySignature&) const = default;
};

} // namespace Tarnivex::Server
