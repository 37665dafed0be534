/*
 * Works on a local list of the modes that fit: it drops repeats, then the modes much smaller than
 * the biggest, and sorts what is left by shape and then by size. Nothing is kept between calls.
 */
#include "session/ResolutionFit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tarnivex::Session {

using Contracts::Screen::ScreenSize;
namespace {

// Widened before the multiplication, so two large 32-bit sides cannot overflow.
std::int64_t Area(const ScreenSize& size)
{
    return std::int64_t{size.Width} * size.Height;
}

} // namespace

std::optional<ScreenSize> ResolutionFit::Choose(std::span<const ScreenSize> modes, std::int32_t width,
                                                std::int32_t height)
{
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    std::vector<ScreenSize> candidates;
    for (const ScreenSize& mode : modes) {
        const bool fits = mode.Width >= 1 && mode.Width <= width && mode.Height >= 1 && mode.Height <= height;
        if (fits && std::find(candidates.begin(), candidates.end(), mode) == candidates.end()) {
            candidates.push_back(mode);
        }
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    std::int64_t largest = 0;
    for (const ScreenSize& mode : candidates) {
        largest = std::max(largest, Area(mode));
    }
    // With 1920 × 1080 as the largest (2,073,600), the limit is 1,866,240 and 1680 × 1050
    // (1,764,000) goes. The largest itself stays, so front() below has an element.
    std::erase_if(candidates, [largest](const ScreenSize& mode) {
        return static_cast<double>(Area(mode)) < 0.9 * static_cast<double>(largest);
    });
    const double aspect = static_cast<double>(width) / height;
    // The logarithm makes the measure symmetric: twice as wide and half as wide as the target both
    // give about 0.69.
    const auto misfit = [aspect](const ScreenSize& mode) {
        return std::abs(std::log(static_cast<double>(mode.Width) / mode.Height / aspect));
    };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&misfit](const ScreenSize& a, const ScreenSize& b) {
                         const double fa = misfit(a);
                         const double fb = misfit(b);
                         if (fa != fb) {
                             return fa < fb;
                         }
                         return Area(a) > Area(b);
                     });
    return candidates.front();
}

} // namespace Tarnivex::Session
