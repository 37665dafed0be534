#include "themes/AppThemes.h"
#include "themes/ThemePalettes.h"

#include <QSet>
#include <gtest/gtest.h>

namespace Tarnivex::Themes {
namespace {

using Contracts::ThemeFamily;

TEST(AppThemes, TableHasOneRowPerFamilyAndBrightness)
{
    const auto& all = AppThemes::All();
    ASSERT_EQ(all.size(), 10u);
    QSet<QPair<int, bool>> pairs;
    for (const AppThemeVariant& row : all) {
        pairs.insert({static_cast<int>(row.Family), row.IsDark});
        EXPECT_EQ(row.Variant->IsDark(), row.IsDark) << row.ToString().toStdString();
        // Each accent is the primary colour of its own palette.
        ThemePalette* palette = ThemePalettes::For(row.Variant);
        EXPECT_EQ(palette->Lookup(u"PrimaryColor").value<QColor>().rgba(), row.Accent);
        EXPECT_EQ(palette->color(QStringLiteral("PrimaryBrush")).rgba(), row.Accent);
        // Only the light Kestova row keeps another side variant.
        const bool lightKestova = row.Family == ThemeFamily::Kestova && !row.IsDark;
        EXPECT_EQ(ThemeVariant::Same(row.Variant, row.SideVariant), !lightKestova);
    }
    EXPECT_EQ(pairs.size(), 10);
}

TEST(AppThemes, TextFormEqualityAndKeys)
{
    const AppThemeVariant& row3 = AppThemes::All()[2];
    EXPECT_EQ(row3.ToString().toStdString(), "AppThemeVariant { Family = Kestova, IsDark = False, Variant = "
                                             "KestovaLight, SideVariant = KestovaDark, Accent = #ff0066ff }");
    // Variants compare by key, so a stand-in object with the same key is the same variant.
    ThemeVariant sameKey(QStringLiteral("KestovaLight"), false);
    AppThemeVariant copy = row3;
    copy.Variant = &sameKey;
    EXPECT_EQ(copy, row3);
    EXPECT_EQ(qHash(copy), qHash(row3));
    copy.Accent = 0xFF0066FE;
    EXPECT_NE(copy, row3);
    EXPECT_EQ(AppThemes::FromKey(u"ContrastDark"), AppThemes::ContrastDark());
    EXPECT_EQ(AppThemes::FromKey(u"Nope"), nullptr);
}

} // namespace
} // namespace Tarnivex::Themes
