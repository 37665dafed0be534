#pragma once

#include "server/crypto/SecretBytes.h"

#include <QByteArray>

#include <cstdint>
#include <span>

namespace Tarnivex::Server {

// Encrypts the plaintext of a protected file and opens it again. The entropy names the purpose of the
// file: bytes protected for one purpose do not open for another.
class IDataProtector {
public:
    virtual ~IDataProtector() = default;

    virtual QByteArray Protect(std::span<const std::uint8_t> plain,
                               std::span<const std::uint8_t> entropy) const = 0;

    // Throws CryptographicError when the bytes are not of this protector's format or do not verify.
    virtual SecretBytes Unprotect(std::span<const std::uint8_t> protectedBytes,
                                  std::span<const std::uint8_t> entropy) const = 0;
};

} // namespace Tarnivex::Server
