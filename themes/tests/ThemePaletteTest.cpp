/*
 * Checks the palettes behind the theme variants: which keys they answer, what kind of value a key
 * holds, and the values themselves for chosen families. A variant's key leads through AppThemes to
 * its variant and through ThemePalettes to its palette, which is shared between the tests. Looking
 * up a brush, font family or alias builds it, so a test that depends on the unbuilt state needs a
 * palette of its own. The last tests cover the fonts: embedded families are registered with the
 * font database, and a palette's font list resolves to a family that is available.
 */
#include "themes/AppThemes.h"
#include "themes/ThemeFonts.h"
#include "themes/ThemePalettes.h"

#include <QFontDatabase>
#include <gtest/gtest.h>
#include <map>

namespace Tarnivex::Themes {
namespace {

using Detail::PaletteEntryKind;

// The palette is the shared one for that variant, so lookups made here stay visible to later
// tests. The caller does not own it.
ThemePalette* Palette(const char* key)
{
    return ThemePalettes::For(AppThemes::FromKey(QString::fromLatin1(key)));
}

// A comparable form of any palette value.
QString Text(const QVariant& value)
{
    // A variant that holds another type yields a null pointer here, so the value falls through to
    // the next test.
    if (auto* brush = value.value<ThemeBrush*>()) {
        if (!brush->IsGradient())
            return brush->Color().name(QColor::HexArgb);
        QString text = QStringLiteral("gradient");
        // The stops are written in their order as offset=colour, with alpha, so a moved stop
        // changes the text as much as a changed colour does.
        for (const auto& [offset, color] : brush->Stops())
            text += QStringLiteral(" %1=%2").arg(offset).arg(color.name(QColor::HexArgb));
        return text;
    }
    if (auto* family = value.value<ThemeFontFamily*>())
        return family->Names().join(u',');
    if (value.metaType() == QMetaType::fromType<QColor>())
        return value.value<QColor>().name(QColor::HexArgb);
    // A list is reduced to its length. For shadows the content is compared elsewhere, through the
    // cells of the palette table.
    if (value.metaType() == QMetaType::fromType<QVariantList>())
        return QString::number(value.toList().size());
    // Numbers and booleans end up here and compare by their printed form.
    return value.toString();
}

TEST(ThemePalette, EveryVariantAnswersEveryKeyInOrder)
{
    const QStringList& keys = ThemePalette::Keys();
    ASSERT_EQ(keys.size(), 163);
    EXPECT_EQ(keys.first(), QStringLiteral("PageBrush"));
    EXPECT_EQ(keys.last(), QStringLiteral("ToolTipForeground"));
    // Brushes, font families and aliases are 39 + 3 + 90 = 132 keys for a variant, so ten variants
    // give at most 1320 deferred entries. Entries already built by another test only lower the
    // count.
    int deferred = 0;
    for (ThemeVariant* variant : AppThemes::Variants()) {
        ThemePalette* palette = ThemePalettes::For(variant);
        EXPECT_EQ(palette->Variant(), variant);
        for (const QString& key : keys) {
            // Asked before the lookup below, because that lookup builds the entry.
            if (!palette->IsBuilt(key))
                ++deferred;
            EXPECT_TRUE(palette->Lookup(key).isValid())
                << key.toStdString() << " in " << variant->Key().toStdString();
        }
        // An unknown key gives an invalid value instead of an error.
        EXPECT_FALSE(palette->Lookup(u"NoSuchKey").isValid());
    }
    // Brushes, font families and aliases wait for their first lookup (unless an earlier test looked them up).
    EXPECT_LE(deferred, 1320);
    // A kind not met yet starts at zero. The nine expected counts below add up to the 163 keys, so
    // a key that changes its kind upsets two of them.
    std::map<PaletteEntryKind, int> kinds;
    ThemePalette* any = ThemePalettes::For(AppThemes::SignalDark());
    for (const QString& key : keys)
        ++kinds[any->Kind(key)];
    EXPECT_EQ(kinds[PaletteEntryKind::Brush], 39);
    EXPECT_EQ(kinds[PaletteEntryKind::Color], 1);
    EXPECT_EQ(kinds[PaletteEntryKind::FontFamily], 3);
    EXPECT_EQ(kinds[PaletteEntryKind::CornerRadius], 2);
    EXPECT_EQ(kinds[PaletteEntryKind::Thickness], 4);
    EXPECT_EQ(kinds[PaletteEntryKind::Shadow], 2);
    EXPECT_EQ(kinds[PaletteEntryKind::Number], 21);
    EXPECT_EQ(kinds[PaletteEntryKind::Boolean], 1);
    EXPECT_EQ(kinds[PaletteEntryKind::Alias], 90);
    // Aliases and shadows are the same in all ten dictionaries; every alias names a key of groups 1 to 9.
    for (const auto& row : Detail::kPaletteRows) {
        if (row.Kind != PaletteEntryKind::Alias && row.Kind != PaletteEntryKind::Shadow)
            continue;
        // The first column is the reference for the others.
        for (const char* cell : row.Values)
            EXPECT_STREQ(cell, row.Values[0]) << row.Key;
        if (row.Kind == PaletteEntryKind::Alias) {
            // The target's key starts after the first six characters of the cell. It must not be
            // an alias itself, so an alias is resolved in a single step.
            EXPECT_NE(any->Kind(QString::fromLatin1(row.Values[0] + 6)), PaletteEntryKind::Alias) << row.Key;
        }
    }
}

TEST(ThemePalette, LightAndDarkOfAFamilyDifferOnlyInBrushesAndPrimaryColor)
{
    const auto& variants = AppThemes::Variants();
    // The variants stand in pairs, light before dark: family 0 is at 0 and 1, family 4 at 8 and 9.
    for (int family = 0; family < 5; ++family) {
        ThemePalette* light = ThemePalettes::For(variants[family * 2]);
        ThemePalette* dark = ThemePalettes::For(variants[family * 2 + 1]);
        for (const QString& key : ThemePalette::Keys()) {
            // Aliases are left out along with brushes and the colour, since an alias may lead to a
            // brush that differs between light and dark.
            const PaletteEntryKind kind = light->Kind(key);
            if (kind == PaletteEntryKind::Brush || kind == PaletteEntryKind::Color ||
                kind == PaletteEntryKind::Alias)
                continue;
            EXPECT_EQ(Text(light->Lookup(key)), Text(dark->Lookup(key))) << key.toStdString();
        }
    }
}

TEST(ThemePalette, AliasesShareTheirTargetsObject)
{
    ThemePalette* dark = Palette("KestovaDark");
    // These are comparisons of pointers, not of colours: an alias hands out the very brush of its
    // target, so both names see the same object.
    ThemeBrush* background = dark->brush(QStringLiteral("ButtonBackground"));
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background, dark->brush(QStringLiteral("ButtonBrush")));
    EXPECT_EQ(background->Color().rgba(), 0xFF111B2Eu);
    // Brushes are never shared between theme dictionaries.
    EXPECT_NE(background, Palette("KestovaLight")->brush(QStringLiteral("ButtonBrush")));
    for (ThemeVariant* variant : AppThemes::Variants()) {
        ThemePalette* palette = ThemePalettes::For(variant);
        EXPECT_EQ(palette->brush(QStringLiteral("ToolTipForeground")),
                  palette->brush(QStringLiteral("ToolTipTextBrush")));
        EXPECT_EQ(palette->brush(QStringLiteral("WarningLineBrush")),
                  palette->brush(QStringLiteral("DangerLineBrush")));
        EXPECT_EQ(palette->brush(QStringLiteral("SideActiveRingBrush")),
                  palette->brush(QStringLiteral("SideActiveBrush")));
    }
}

TEST(ThemePalette, TopRuleIsAGradientOnlyInKestova)
{
    for (const char* key : {"KestovaLight", "KestovaDark"}) {
        ThemeBrush* rule = Palette(key)->brush(QStringLiteral("TopRuleBrush"));
        ASSERT_TRUE(rule->IsGradient());
        // From the left edge to the right one, at a constant height.
        EXPECT_EQ(rule->Start(), QPointF(0, 0));
        EXPECT_EQ(rule->End(), QPointF(1, 0));
        // Wrapped as a variant so that Text takes its brush branch and lists the three stops.
        EXPECT_EQ(Text(QVariant::fromValue(rule)),
                  QStringLiteral("gradient 0=#ff00d6f2 0.55=#ff0066ff 1=#ff7c3aed"));
    }
    ThemeBrush* classic = Palette("ClassicLight")->brush(QStringLiteral("TopRuleBrush"));
    EXPECT_FALSE(classic->IsGradient());
    EXPECT_EQ(classic->Color().rgba(), 0xFFE5E5E5u);
    EXPECT_FALSE(Palette("ContrastDark")->brush(QStringLiteral("TopRuleBrush"))->IsGradient());
}

// Expected values of one variant. The single thickness stands for all four border keys, and
// primaryDisabled is ARGB: 0x8C005FB8 has an alpha of 140 out of 255, while the Contrast rows are
// opaque.
struct FamilyValues {
    const char* variant;
    double controlRadius;
    double overlayRadius;
    double thickness;
    double lineSpacing;
    bool clip;
    double fontSize13;
    QRgb primaryDisabled;
};

TEST(ThemePalette, FamilyValues)
{
    const FamilyValues rows[] = {
        {"ClassicLight", 4, 8, 1, 0, true, 14, 0x8C005FB8},
        {"KestovaLight", 5, 8, 1, 0, true, 13, 0x8C0066FF},
        {"KestovaDark", 5, 8, 1, 0, true, 13, 0x803D8BFF},
        {"SignalLight", 0, 0, 1, 1.5, false, 13.5, 0x80111111},
        {"SignalDark", 0, 0, 1, 1.5, false, 13.5, 0x80F2F2F2},
        {"WorkshopDark", 3, 6, 1, 0, true, 13.5, 0x80EE7A3C},
        {"ContrastLight", 3, 6, 2, 0, true, 15.5, 0xFF6E6E6E},
        {"ContrastDark", 3, 6, 2, 0, true, 15.5, 0xFF8C8C8C},
    };
    for (const FamilyValues& row : rows) {
        // Names the variant in a failure message, since all rows run through the same checks.
        SCOPED_TRACE(row.variant);
        ThemePalette* p = Palette(row.variant);
        EXPECT_EQ(p->number(QStringLiteral("ControlCornerRadius")), row.controlRadius);
        EXPECT_EQ(p->number(QStringLiteral("OverlayCornerRadius")), row.overlayRadius);
        for (const char* key : {"ThemeBorderThickness", "ButtonBorderThemeThickness",
                                "TextControlBorderThemeThickness", "TextControlBorderThemeThicknessFocused"})
            EXPECT_EQ(p->number(QString::fromLatin1(key)), row.thickness) << key;
        EXPECT_EQ(p->number(QStringLiteral("TextLineSpacing")), row.lineSpacing);
        EXPECT_EQ(p->flag(QStringLiteral("TextClipToBounds")), row.clip);
        EXPECT_EQ(p->number(QStringLiteral("FontSize13")), row.fontSize13);
        // A brush key can be read as a plain colour, which includes the alpha.
        EXPECT_EQ(p->color(QStringLiteral("PrimaryDisabledBrush")).rgba(), row.primaryDisabled);
        // Shadows draw nothing: one transparent shadow without offset, blur or spread.
        const QVariantList shadow = p->Lookup(u"CardShadow").toList();
        // Stops the test if the list has another length, because the lines below index its first
        // entry.
        ASSERT_EQ(shadow.size(), 1);
        EXPECT_EQ(shadow[0].toMap().value(QStringLiteral("color")).value<QColor>().alpha(), 0);
        EXPECT_EQ(shadow[0].toMap().value(QStringLiteral("blur")).toDouble(), 0);
    }
}

TEST(ThemePalette, KestovaSideMenuIsTheSameInLightAndDark)
{
    ThemePalette* light = Palette("KestovaLight");
    ThemePalette* dark = Palette("KestovaDark");
    // Compared as colours, because the two palettes hold separate brush objects even where the
    // colours agree.
    for (const char* key : {"SideBrush", "SideTextBrush", "SideMutedBrush", "SideHoverBrush",
                            "SideActiveBrush", "SideActiveTextBrush", "SideAccentBrush", "SideLineBrush"})
        EXPECT_EQ(light->color(QString::fromLatin1(key)), dark->color(QString::fromLatin1(key))) << key;
    // The status bar does follow the brightness, which shows that the two palettes are not simply
    // the same.
    EXPECT_NE(light->color(QStringLiteral("StatusBarBrush")), dark->color(QStringLiteral("StatusBarBrush")));
    EXPECT_NE(light->color(QStringLiteral("StatusBarTextBrush")),
              dark->color(QStringLiteral("StatusBarTextBrush")));
}

TEST(ThemePalette, DeferredEntriesAreBuiltOnFirstLookupOnly)
{
    // A palette of its own, because an earlier test may already have built the entries of the
    // shared one, and IsBuilt would then be true from the start.
    ThemePalette own(AppThemes::WorkshopLight(), AppThemes::IndexOf(AppThemes::WorkshopLight()));
    ThemePalette* palette = &own;
    // Numbers and the plain colour are ready after construction; the brush below waits for its
    // first lookup.
    EXPECT_TRUE(palette->IsBuilt(u"FontSize34"));
    EXPECT_TRUE(palette->IsBuilt(u"PrimaryColor"));
    EXPECT_FALSE(palette->IsBuilt(u"SelectionBrush"));
    ThemeBrush* first = palette->brush(QStringLiteral("SelectionBrush"));
    EXPECT_TRUE(palette->IsBuilt(u"SelectionBrush"));
    // The same pointer again: the second lookup returns the stored brush and does not build
    // another.
    EXPECT_EQ(first, palette->brush(QStringLiteral("SelectionBrush")));
    EXPECT_EQ(first->Color().rgba(), 0xFFF3E4D7u);
}

TEST(ThemePalette, FontFamiliesFindTheEmbeddedAndDebianFonts)
{
    // Registers the embedded fonts first, so that the families named below can be found.
    EXPECT_EQ(ThemeFonts::RegisterEmbedded(), 13);
    EXPECT_EQ(Palette("SignalLight")->fontFamily(QStringLiteral("UiFont")), QStringLiteral("Archivo"));
    EXPECT_EQ(Palette("SignalDark")->fontFamily(QStringLiteral("MonoFont")), QStringLiteral("IBM Plex Mono"));
    EXPECT_EQ(Palette("WorkshopLight")->fontFamily(QStringLiteral("ContentControlThemeFontFamily")),
              QStringLiteral("IBM Plex Sans"));
    EXPECT_EQ(Palette("ContrastDark")->fontFamily(QStringLiteral("UiFont")),
              QStringLiteral("Atkinson Hyperlegible"));
    EXPECT_EQ(Palette("KestovaDark")->fontFamily(QStringLiteral("UiFont")), QStringLiteral("Inter"));
    // Neither Windows nor macOS fonts are here: the list falls through to a font of this desktop.
    const QString classic = Palette("ClassicLight")->fontFamily(QStringLiteral("UiFont"));
    EXPECT_TRUE(classic == QStringLiteral("DejaVu Sans") || classic == QStringLiteral("Noto Sans") ||
                classic == QStringLiteral("Cantarell") || classic == QStringLiteral("Ubuntu"))
        << classic.toStdString();
    // Only the word Mono is required, so the check accepts whichever monospaced font with it in
    // its name the desktop offers.
    EXPECT_EQ(
        Palette("ContrastLight")->fontFamily(QStringLiteral("MonoFont")).contains(QStringLiteral("Mono")),
        true);
}

// A family's files go to the font database when it is first named, each once, whatever registers them.
TEST(ThemeFonts, AnEmbeddedFamilyIsRegisteredWhenNamed)
{
    EXPECT_FALSE(ThemeFonts::RegisterFamily(QStringLiteral("Inter"))); // a Debian font, not embedded
    // The name is matched without regard to case, and the font database then lists the family
    // under its proper spelling.
    EXPECT_TRUE(ThemeFonts::RegisterFamily(QStringLiteral("ibm plex mono")));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("IBM Plex Mono")));
    // Naming a registered family again still succeeds.
    EXPECT_TRUE(ThemeFonts::RegisterFamily(QStringLiteral("IBM Plex Mono")));
    // The names are tried in order, and one that cannot be found is passed over.
    EXPECT_EQ(ThemeFonts::FirstAvailable({QStringLiteral("No Such Font"), QStringLiteral("Archivo")}),
              QStringLiteral("Archivo"));
    // The result is the full 13 both times, although one family was registered above and the
    // second call finds everything in place.
    EXPECT_EQ(ThemeFonts::RegisterEmbedded(), 13);
    EXPECT_EQ(ThemeFonts::RegisterEmbedded(), 13);
}

} // namespace
} // namespace Tarnivex::Themes
