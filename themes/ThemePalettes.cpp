/*
 * Builds all ten palettes on the first call and keeps them for the whole run; table column i must
 * belong to variant i of AppThemes, and column 2 serves unknown variants.
 */
#include "ThemePalettes.h"

#include "AppThemes.h"

#include <array>

namespace Tarnivex::Themes {

ThemePalette* ThemePalettes::For(const ThemeVariant* variant)
{
    static const std::array<ThemePalette*, 10> palettes = [] {
        std::array<ThemePalette*, 10> all{};
        for (int i = 0; i < 10; ++i)
            all[i] = new ThemePalette(AppThemes::Variants()[i], i);
        return all;
    }();
    const int index = AppThemes::IndexOf(variant);
    return palettes[index >= 0 ? index : 2];
}

} // namespace Tarnivex::Themes
