// The raw tables behind the palettes and the style sheet, kept as text so that they read like their
// source; ThemePalette and StyleSheet turn them into values on first use.
#pragma once

#include <array>
#include <cstddef>

namespace Tarnivex::Themes::Detail {

enum class PaletteEntryKind {
    Brush,
    Color,
    FontFamily,
    CornerRadius,
    Thickness,
    Shadow,
    Number,
    Boolean,
    Alias
};

inline constexpr std::size_t kVariantCount = 10;
inline constexpr std::size_t kPaletteKeyCount = 163;
inline constexpr std::size_t kStyleCount = 81;
inline constexpr std::size_t kStyleSettingCount = 210;

struct PaletteRow {
    const char* Key;
    PaletteEntryKind Kind;
    std::array<const char*, kVariantCount> Values;
};

struct StyleSettingRow {
    const char* Property;
    const char* Value;
};

struct StyleRow {
    const char* Selector;
    std::size_t First;
    std::size_t Count;
};

extern const std::array<PaletteRow, kPaletteKeyCount> kPaletteRows;
extern const std::array<StyleSettingRow, kStyleSettingCount> kStyleSettings;
extern const std::array<StyleRow, kStyleCount> kStyleRows;

} // namespace Tarnivex::Themes::Detail
