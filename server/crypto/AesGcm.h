#pragma once

#include <cstdint>
#include <span>

namespace Tarnivex::Server {

// One-shot AES-256-GCM with a 12-byte nonce and a 16-byte tag, shared by the protected files and the
// credential seals. Throw CryptographicError; the open fails when the tag does not verify.
struct AesGcm {
    static void Seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                     std::span<const std::uint8_t> associatedData, std::span<const std::uint8_t> plain,
                     std::uint8_t* ciphertext, std::uint8_t* tag);

    static void Open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                     std::span<const std::uint8_t> associatedData, std::span<const std::uint8_t> ciphertext,
                     std::span<const std::uint8_t> tag, std::uint8_t* plain);

    // Fills the buffer from OpenSSL's cryptographically secure generator.
    static void Random(std::uint8_t* buffer, std::size_t size);
};

} // namespace Tarnivex::Server
