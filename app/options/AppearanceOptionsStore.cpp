/*
 * Decides whether a pair of appearance values read as numbers names known themes.
 */
#include "app/options/AppearanceOptionsStore.h"

namespace Tarnivex::App {

using Contracts::ThemeBrightness;
using Contracts::ThemeFamily;

// Compares the ends of each range, so Classic and Contrast must stay the lowest and highest
// families, and System and Dark the outer brightnesses.
bool AppearanceOptionsStore::IsUsable(const Contracts::AppearanceOptions& options) const
{
    const int family = static_cast<int>(options.Family());
    const int brightness = static_cast<int>(options.Brightness());
    return family >= static_cast<int>(ThemeFamily::Classic) &&
           family <= static_cast<int>(ThemeFamily::Contrast) &&
           brightness >= static_cast<int>(ThemeBrightness::System) &&
           brightness <= static_cast<int>(ThemeBrightness::Dark);
}

} // namespace Tarnivex::App
