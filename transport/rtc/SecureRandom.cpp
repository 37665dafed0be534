/*
 * Draws an integer in a range from OpenSSL's generator, and throws when the generator fails.
 */
#include "SecureRandom.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace Tarnivex::Transport {

std::uint32_t SecureRandomBetween(std::uint32_t low, std::uint32_t high)
{
    // In 64 bits the full range gives 2^32 instead of wrapping to 0; low must not exceed high.
    const std::uint64_t span = std::uint64_t(high) - low + 1;
    // Rejection keeps every value equally likely.
    const std::uint64_t limit = (std::uint64_t(1) << 32) - ((std::uint64_t(1) << 32) % span);
    for (;;) {
        std::uint32_t value = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
            throw std::runtime_error("Le générateur aléatoire du système a échoué.");
        if (value < limit)
            return static_cast<std::uint32_t>(low + value % span);
    }
}

} // namespace Tarnivex::Transport
