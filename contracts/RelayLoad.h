#pragma once

namespace Tarnivex::Contracts {

// How full a relay is, from RelayStatusDto::Fill (0 idle, 1 full).
struct RelayLoad {
    // Between 0 and 1: NaN and values below 0 give 0, values above 1 give 1.
    static double Clamp(double fill) noexcept;
    // 3 from 1 upward, 2 from 0.7, 1 from 0.35, else 0 (NaN included).
    static int Level(double fill) noexcept;
};

} // namespace Tarnivex::Contracts
