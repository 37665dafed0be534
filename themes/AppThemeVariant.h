#pragma once

#include "ThemeVariant.h"
#include "contracts/AppearanceOptions.h"

#include <QColor>
#include <QString>

namespace Tarnivex::Themes {

// One row of the theme table: the variant a family takes in light or dark, the variant its side
// chrome draws in, and the accent handed to the standard control theme.
struct AppThemeVariant {
    Contracts::ThemeFamily Family;
    bool IsDark;
    const ThemeVariant* Variant;
    const ThemeVariant* SideVariant;
    QRgb Accent;

    bool operator==(const AppThemeVariant& other) const;
    // AppThemeVariant { Family = Kestova, IsDark = False, Variant = KestovaLight, ... }
    QString ToString() const;
};

size_t qHash(const AppThemeVariant& row, size_t seed = 0);

// The member name of a family, as the text forms write it.
QString FamilyName(Contracts::ThemeFamily family);

} // namespace Tarnivex::Themes
