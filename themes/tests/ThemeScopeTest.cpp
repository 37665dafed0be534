/*
 * Loads small QML trees through QmlFixture and checks which variant, palette colours and style
 * values their items end up with. The tests apply a window theme, build a tree, find items by
 * objectName, then change something at runtime and read the same items again without rebuilding
 * the tree. Expected colours come from ThemePalettes itself, so a failure points to a wrong
 * variant or brush, not to a retuned colour. The pointers found in a tree belong to it, so root
 * has to stay alive until the end of the test.
 */
#include "QmlFixture.h"
#include "themes/AppThemes.h"
#include "themes/Style.h"
#include "themes/ThemePalettes.h"

#include <QColor>
#include <gtest/gtest.h>

namespace Tarnivex::Themes {
namespace {

using Contracts::ThemeBrightness;
using Contracts::ThemeFamily;
using Kestova::Testing::Themes::QmlFixture;

QColor Palette(const char* variant, const char* key)
{
    return ThemePalettes::For(AppThemes::FromKey(QString::fromLatin1(variant)))
        ->color(QString::fromLatin1(key));
}

// Reads the "key" property that the QML snippets bind to Theme.variant.key. An item without that
// property yields an empty string, so a misspelt snippet fails the comparison instead of passing
// unnoticed.
QString Key(QObject* item)
{
    return item->property("key").toString();
}

// Covers four placements in one tree: no scope, a scope with a fixed variant, a scope bound to
// ThemeManager.sideVariant and a scope that requests nothing.
TEST(ThemeScope, AScopeKeepsItsVariantWhenTheWindowsThemeFlips)
{
    QmlFixture qml;
    QmlFixture::Apply(ThemeFamily::Kestova, ThemeBrightness::Light);
    const auto root = qml.Create(R"(
import QtQuick
import Tarnivex.Themes
Item {
    Item { objectName: "plain"; property string key: Theme.variant.key; property color page: Theme.palette.color("PageBrush") }
    ThemeScope {
        requestedThemeVariant: AppThemes.kestovaDark
        Item { Item { objectName: "brand"; property string key: Theme.variant.key
                      property color page: Theme.palette.color("PageBrush"); property url logo: Theme.logoImage } }
    }
    ThemeScope {
        requestedThemeVariant: ThemeManager.sideVariant
        Item { objectName: "side"; property string key: Theme.variant.key }
    }
    ThemeScope { Item { objectName: "transparent"; property string key: Theme.variant.key } }
})");
    ASSERT_NE(root, nullptr);
    QObject* plain = QmlFixture::Find(root.get(), "plain");
    QObject* brand = QmlFixture::Find(root.get(), "brand");
    QObject* side = QmlFixture::Find(root.get(), "side");
    QObject* transparent = QmlFixture::Find(root.get(), "transparent");
    EXPECT_EQ(Key(plain), QStringLiteral("KestovaLight"));
    // While the window shows KestovaLight, the fixed scope and the side scope both give
    // KestovaDark. They cannot be told apart until the theme changes below.
    EXPECT_EQ(Key(brand), QStringLiteral("KestovaDark"));
    EXPECT_EQ(Key(side), QStringLiteral("KestovaDark"));
    EXPECT_EQ(Key(transparent), QStringLiteral("KestovaLight"));
    EXPECT_TRUE(brand->property("logo").toUrl().toString().endsWith(QStringLiteral("logo-on-dark.svg")));

    // Family and brightness change together. The plain item and the scope without a request follow
    // the window, while "brand" must keep both its key and its page colour.
    QmlFixture::Apply(ThemeFamily::Classic, ThemeBrightness::Dark);
    EXPECT_EQ(Key(plain), QStringLiteral("ClassicDark"));
    EXPECT_EQ(plain->property("page").value<QColor>(), Palette("ClassicDark", "PageBrush"));
    EXPECT_EQ(Key(brand), QStringLiteral("KestovaDark"));
    EXPECT_EQ(brand->property("page").value<QColor>(), Palette("KestovaDark", "PageBrush"));
    EXPECT_EQ(Key(side), QStringLiteral("ClassicDark"));
    EXPECT_EQ(Key(transparent), QStringLiteral("ClassicDark"));

    QmlFixture::Apply(ThemeFamily::Workshop, ThemeBrightness::Light);
    // The side variant is not simply the dark one: KestovaLight led to KestovaDark, but
    // WorkshopLight leads to WorkshopLight itself.
    EXPECT_EQ(Key(side), QStringLiteral("WorkshopLight"));
    EXPECT_EQ(Key(brand), QStringLiteral("KestovaDark"));
}

TEST(ThemeScope, AnItemMovedIntoAScopeTakesItsVariant)
{
    QmlFixture qml;
    QmlFixture::Apply(ThemeFamily::Signal, ThemeBrightness::Light);
    const auto root = qml.Create(R"(
import QtQuick
import Tarnivex.Themes
Item {
    ThemeScope { objectName: "scope"; requestedThemeVariant: AppThemes.contrastDark }
    Item { Item { objectName: "moving"; property string key: Theme.variant.key } }
})");
    ASSERT_NE(root, nullptr);
    auto* moving = QmlFixture::Find<QQuickItem>(root.get(), "moving");
    auto* scope = QmlFixture::Find<QQuickItem>(root.get(), "scope");
    EXPECT_EQ(Key(moving), QStringLiteral("SignalLight"));
    // The parent of "moving" is moved, not the item itself, so the new variant has to reach a
    // descendant whose own parentItem stays the same. setParentItem changes the visual parent and
    // leaves the QObject parent alone, so the lookup must follow the visual tree.
    moving->parentItem()->setParentItem(scope);
    EXPECT_EQ(Key(moving), QStringLiteral("ContrastDark"));
    // Changing the request after the move shows that the item follows its new scope from then on
    // and did not just read it once.
    scope->setProperty("requestedThemeVariant", QVariant::fromValue(AppThemes::WorkshopDark()));
    EXPECT_EQ(Key(moving), QStringLiteral("WorkshopDark"));
}

TEST(StyledTree, StylesFollowClassesStatesAncestorsAndVariants)
{
    QmlFixture qml;
    QmlFixture::Apply(ThemeFamily::Kestova, ThemeBrightness::Light);
    const auto root = qml.Create(R"(
import QtQuick
import Tarnivex.Themes
Item {
    StyledText { objectName: "heading"; classes: "heading" }
    StyledBorder { classes: "section"
        Item { StyledText { objectName: "sectionHeading"; classes: "heading" } } }
    ThemeScope { requestedThemeVariant: ThemeManager.sideVariant
        StyledButton { objectName: "nav"; classes: "nav selected"
            contentItem: StyledBorder { objectName: "count"; classes: "count"; StyledText { objectName: "number"; text: "3" } } } }
    StyledBorder { objectName: "row"; classes: "row" }
})");
    ASSERT_NE(root, nullptr);
    const auto style = [&root](const char* name) {
        return StyleAttached::Find(QmlFixture::Find(root.get(), name));
    };

    EXPECT_EQ(style("heading")->FontSize(), 16);
    // The same class gives 16 on its own and 14 below a "section" border. A plain Item stands
    // between the two, so the ancestor need not be the direct parent.
    EXPECT_EQ(style("sectionHeading")->FontSize(), 14);
    EXPECT_EQ(style("heading")->FontWeight(), 600);
    // The nav entry resolves in the side variant: KestovaDark while the window shows KestovaLight.
    EXPECT_EQ(style("number")->Foreground(), Palette("KestovaDark", "SideActiveTextBrush"));
    EXPECT_EQ(style("nav")->FaceBackground(), Palette("KestovaDark", "SideActiveBrush"));
    EXPECT_EQ(style("number")->FontFamily(),
              ThemePalettes::For(AppThemes::KestovaDark())->fontFamily("MonoFont"));

    // Classes are live: without "selected" the counter turns side-muted.
    QmlFixture::Find(root.get(), "nav")->setProperty("classes", QStringLiteral("nav"));
    // The classes of "number" were not touched. Its colour changes because the ancestor "nav" lost
    // "selected".
    EXPECT_EQ(style("number")->Foreground(), Palette("KestovaDark", "SideMutedBrush"));
    // Alpha alone is compared, as the other channels of a fully transparent colour do not matter.
    EXPECT_EQ(style("nav")->FaceBackground().alpha(), 0);

    StyleAttached* row = style("row");
    EXPECT_EQ(row->FaceBackground().alpha(), 0);
    // Sets the hover state directly, so the test needs no window and no mouse events.
    row->SetPointerOver(true);
    EXPECT_EQ(row->FaceBackground(), Palette("KestovaLight", "Surface2Brush"));

    // A new family restyles at once: sizes and colours follow the variant.
    QmlFixture::Apply(ThemeFamily::Contrast, ThemeBrightness::Dark);
    EXPECT_EQ(style("heading")->FontSize(), 19.5);
    EXPECT_EQ(style("sectionHeading")->FontSize(), 17);
    // The row still counts as hovered from above, hence the hover brush of the new variant and not
    // a transparent face.
    EXPECT_EQ(row->FaceBackground(), Palette("ContrastDark", "Surface2Brush"));
    // "nav" is still without "selected", so the muted brush stays. For ContrastDark the side
    // variant is ContrastDark too.
    EXPECT_EQ(style("number")->Foreground(), Palette("ContrastDark", "SideMutedBrush"));
}

TEST(StyledTextField, ShowsItsPlaceholderOnlyWhileEmpty)
{
    QmlFixture qml;
    QmlFixture::Apply(ThemeFamily::Kestova, ThemeBrightness::Light);
    const auto root = qml.Create(R"(
import QtQuick
import Tarnivex.Themes
Item {
    StyledTextField { objectName: "search"; width: 200; placeholderText: "Search" }
    StyledTextField { objectName: "plain"; width: 200 }
})");
    ASSERT_NE(root, nullptr);
    auto* search = QmlFixture::Find(root.get(), "search");
    auto* watermark = search->property("watermark").value<QQuickItem*>();
    ASSERT_NE(watermark, nullptr);
    EXPECT_TRUE(watermark->isVisible());
    EXPECT_EQ(watermark->property("text").toString(), QStringLiteral("Search"));
    // Ties the watermark to the field's own placeholderTextColor, so a change of that property
    // cannot leave the drawn text behind.
    EXPECT_EQ(watermark->property("color").value<QColor>(),
              search->property("placeholderTextColor").value<QColor>());
    search->setProperty("text", QStringLiteral("Claire"));
    EXPECT_FALSE(watermark->isVisible());
    // Emptying the field must bring the watermark back, which a check made once at creation would
    // miss.
    search->setProperty("text", QString());
    EXPECT_TRUE(watermark->isVisible());
    // A box without a placeholder draws no empty watermark over its text.
    EXPECT_FALSE(
        QmlFixture::Find(root.get(), "plain")->property("watermark").value<QQuickItem*>()->isVisible());
}

} // namespace
} // namespace Tarnivex::Themes
