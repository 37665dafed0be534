#pragma once

#include <cstdint>

namespace Tarnivex::Transport {

// A cryptographically random integer from `low` to `high`, both included.
std::uint32_t SecureRandomBetween(std::uint32_t low, std::uint32_t high);

} // namespace Tarnivex::Transport
