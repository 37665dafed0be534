#pragma once

#include "server/crypto/SecretBytes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>

namespace Tarnivex::Server {

// Seals administrator credentials for the remote agent of a support request: a fresh AES-256-GCM key
// encrypts the credentials' JSON, and RSA-OAEP (SHA-256, MGF1 SHA-256, empty label) wraps that key for
// the agent's public key. The envelope is the Base64 of the JSON {"k","n","c","t"}.
// Stateless; any thread.
class ElevationSealing {
public:
    // `publicKey` is the Base64 of the agent's RSA SubjectPublicKeyInfo; `domain` may be null or empty
    // (then the credentials carry no "d"). Throws std::invalid_argument for an empty key or user
    // ("publicKey", "user") and for a key that is not Base64, CryptographicError when the key is not an
    // RSA key OpenSSL takes.
    static QString Seal(const QString& publicKey, const QString& user, const QString& domain,
                        const QString& password);

    // The credentials' compact JSON {"u","d","p"} in UTF-8.
    static SecretBytes BuildBlob(const QString& user, const QString& domain, const QString& password);

    static QString WriteEnvelope(std::span<const std::uint8_t> wrappedKey,
                                 std::span<const std::uint8_t> nonce,
                                 std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> tag);
};

} // namespace Tarnivex::Server
