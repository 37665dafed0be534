/*
 * Bounds a relay's fill ratio and grades it into four load levels, as two independent pure
 * functions.
 */
#include "contracts/RelayLoad.h"

#include <cmath>

namespace Tarnivex::Contracts {

double RelayLoad::Clamp(double fill) noexcept
{
    // NaN fails every comparison, so without its own test it would pass through both checks and be
    // returned.
    if (std::isnan(fill) || fill < 0) {
        return 0;
    }
    return fill > 1 ? 1 : fill;
}

int RelayLoad::Level(double fill) noexcept
{
    if (fill >= 1.0) {
        return 3;
    }
    if (fill >= 0.7) {
        return 2;
    }
    return fill >= 0.35 ? 1 : 0;
}

} // namespace Tarnivex::Contracts
