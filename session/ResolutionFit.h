#pragma once

// Picks the remote display mode that best fills an area of the technician's screen.

#include "protocols/ScreenLayoutProtocol.h"

#include <optional>
#include <span>

namespace Tarnivex::Session {

class ResolutionFit {
public:
    // Among the modes that fit, those within 90 % of the largest area, the closest in aspect first, then
    // the larger; none when nothing fits.
    static std::optional<Contracts::Screen::ScreenSize>
    Choose(std::span<const Contracts::Screen::ScreenSize> modes, std::int32_t width, std::int32_t height);
};

} // namespace Tarnivex::Session
