#pragma once

#include "server/storage/IDataProtector.h"

namespace Tarnivex::Server {

// AES-256-GCM under a 32-byte key, the entropy as associated data. Layout of the protected bytes:
// version byte 1, 12-byte nonce, 16-byte tag, then the ciphertext (as long as the plaintext).
// Immutable after construction; every call makes its own cipher context, so any thread may use it.
class AesGcmDataProtector final : public IDataProtector {
public:
    static constexpr std::size_t KeySize = 32;
    static constexpr std::size_t NonceSize = 12;
    static constexpr std::size_t TagSize = 16;
    static constexpr std::size_t HeaderSize = 1 + NonceSize + TagSize;
    static constexpr std::uint8_t Version = 1;

    // Keeps its own copy of the key. A key of another size than 32 bytes fails with
    // std::invalid_argument "Clé AES-256 attendue (32 octets).".
    explicit AesGcmDataProtector(std::span<const std::uint8_t> key);

    QByteArray Protect(std::span<const std::uint8_t> plain,
                       std::span<const std::uint8_t> entropy) const override;
    SecretBytes Unprotect(std::span<const std::uint8_t> protectedBytes,
                          std::span<const std::uint8_t> entropy) const override;

private:
    SecretBytes key_;
};

} // namespace Tarnivex::Server
