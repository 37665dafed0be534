/*
 * Compares, prints and hashes rows of the theme table. Equality and qHash cover the same five
 * fields, and rows that compare equal must hash alike, so a field added to one belongs in the
 * other too.
 */
#include "AppThemeVariant.h"

#include <QHashFunctions>

namespace Tarnivex::Themes {

namespace {

// A null variant becomes an empty text, so a row without one can still be printed and hashed.
QString VariantText(const ThemeVariant* variant)
{
    return variant != nullptr ? variant->ToString() : QString();
}

} // namespace

bool AppThemeVariant::operator==(const AppThemeVariant& other) const
{
    return Family == other.Family && IsDark == other.IsDark && ThemeVariant::Same(Variant, other.Variant) &&
           ThemeVariant::Same(SideVariant, other.SideVariant) && Accent == other.Accent;
}

// All five texts go in through one arg call, so a percent sign inside a variant's text is not
// taken for a placeholder. Accent 0xFF005FB8 prints as #ff005fb8.
QString AppThemeVariant::ToString() const
{
    // None of the accents has a known colour name, so the colour text is always the hexadecimal form.
    return QStringLiteral(
               "AppThemeVariant { Family = %1, IsDark = %2, Variant = %3, SideVariant = %4, Accent = %5 }")
        .arg(FamilyName(Family), IsDark ? QStringLiteral("True") : QStringLiteral("False"),
             VariantText(Variant), VariantText(SideVariant),
             QColor::fromRgba(Accent).name(QColor::HexArgb).toLower());
}

size_t qHash(const AppThemeVariant& row, size_t seed)
{
    // Variants are hashed by text, not by address, so distinct objects with the same text hash
    // alike.
    return qHashMulti(seed, static_cast<int>(row.Family), row.IsDark, VariantText(row.Variant),
                      VariantText(row.SideVariant), row.Accent);
}

QString FamilyName(Contracts::ThemeFamily family)
{
    using Contracts::ThemeFamily;
    switch (family) {
    case ThemeFamily::Classic:
        return QStringLiteral("Classic");
    case ThemeFamily::Kestova:
        return QStringLiteral("Kestova");
    case ThemeFamily::Signal:
        return QStringLiteral("Signal");
    case ThemeFamily::Workshop:
        return QStringLiteral("Workshop");
    case ThemeFamily::Contrast:
        return QStringLiteral("Contrast");
    }
    // A value outside the named families prints as its number.
    return QString::number(static_cast<int>(family));
}

} // namespace Tarnivex::Themes
