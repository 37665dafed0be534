/*
 * Packs a version byte, a nonce, a tag and the ciphertext into one byte array, and takes that
 * array apart again. Protect draws a new random nonce for each call, since reusing one under the
 * same key breaks GCM. Unprotect needs the same key and entropy that Protect was given.
 */
#include "server/storage/AesGcmDataProtector.h"

#include "server/crypto/AesGcm.h"
#include "server/crypto/CryptographicError.h"

#include <stdexcept>

namespace Tarnivex::Server {

AesGcmDataProtector::AesGcmDataProtector(std::span<const std::uint8_t> key)
{
    if (key.size() != KeySize) {
        throw std::invalid_argument("Clé AES-256 attendue (32 octets).");
    }
    key_ = SecretBytes(key.data(), key.size());
}

QByteArray AesGcmDataProtector::Protect(std::span<const std::uint8_t> plain,
                                        std::span<const std::uint8_t> entropy) const
{
    // 100 plain bytes give 129: the tag from offset 13, the ciphertext from 29. An empty plaintext
    // gives the 29 header bytes alone.
    QByteArray out(static_cast<qsizetype>(HeaderSize + plain.size()), Qt::Uninitialized);
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    bytes[0] = Version;
    AesGcm::Random(bytes + 1, NonceSize);
    AesGcm::Seal(key_.span(), {bytes + 1, NonceSize}, entropy, plain, bytes + HeaderSize,
                 bytes + 1 + NonceSize);
    return out;
}

SecretBytes AesGcmDataProtector::Unprotect(std::span<const std::uint8_t> protectedBytes,
                                           std::span<const std::uint8_t> entropy) const
{
    // The size is tested first, so that an empty input does not have its first byte read.
    if (protectedBytes.size() < HeaderSize || protectedBytes[0] != Version) {
        throw CryptographicError("Données chiffrées d'un format inconnu.");
    }
    SecretBytes plain(protectedBytes.size() - HeaderSize);
    AesGcm::Open(key_.span(), protectedBytes.subspan(1, NonceSize), entropy,
                 protectedBytes.subspan(HeaderSize), protectedBytes.subspan(1 + NonceSize, TagSize),
                 plain.data());
    return plain;
}

} // namespace Tarnivex::Server
