#pragma once

#include "ThemePalette.h"
#include "ThemeVariant.h"

namespace Tarnivex::Themes {

// The root of the palettes: one theme dictionary per variant, made on first use, each complete, so no
// key ever falls back to another variant.
class ThemePalettes final {
public:
    // The dictionary of a variant; an absent or unknown variant gets the KestovaLight one, the look of
    // the default options on a light desktop.
    static ThemePalette* For(const ThemeVariant* variant);
};

} // namespace Tarnivex::Themes
