#pragma once

#include "server/crypto/SecretBytes.h"

#include <openssl/evp.h>

#include "contracts/DateTimeOffset.h"
#include "contracts/SignInContracts.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <span>

namespace Tarnivex::Server {

// Seals a directory password for one directory connector: ECDH on P-256 with a one-time key, HKDF-SHA-256
// over the shared secret (the server's nonce as salt, the associated data as info), then AES-256-GCM
// with the same associated data. Only the connector, which holds the matching private key, opens it.
// Stateless; any thread.
class DirectoryPasswordSeal {
public:
    static constexpr std::size_t MaxPasswordBytes = 1024;

    // Throws std::invalid_argument for a null password or challenge identifier ("password",
    // "challengeId") and "Mot de passe trop long." for more than 1024 UTF-8 bytes, CryptographicError when
    // the connector key is not a P-256 SubjectPublicKeyInfo.
    static Contracts::SealedDirectoryPassword Seal(const QString& password,
                                                   std::span<const std::uint8_t> connectorPublicKey,
                                                   const QUuid& connectorId, const QString& challengeId,
                                                   std::span<const std::uint8_t> salt,
                                                   const Contracts::DateTimeOffset& issuedAt);

    // The 32-byte AES key agreed between the one-time key pair and the connector's public key.
    static SecretBytes DeriveKey(EVP_PKEY* oneTimeKeyPair, EVP_PKEY* connectorPublicKey,
                                 const QUuid& connectorId, const QString& challengeId,
                                 std::span<const std::uint8_t> salt);

    // The purpose label (28 bytes), the connector identifier in big-endian order (16 bytes), then the
    // challenge identifier in UTF-8.
    static QByteArray AssociatedData(const QUuid& connectorId, const QString& challengeId);
};

} // namespace Tarnivex::Server
