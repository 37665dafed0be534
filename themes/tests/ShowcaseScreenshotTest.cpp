/*
 * Shows the style showcase in a real window, switches it through each variant and compares pixels
 * of the grabbed picture with the colours of that variant's palette. One window serves all
 * variants; only the page's variant property changes between grabs. The pictures are also saved
 * when a folder is given in the environment.
 */
#include "QmlFixture.h"
#include "themes/AppThemes.h"
#include "themes/ThemePalettes.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace Tarnivex::Themes {
namespace {

using Kestova::Testing::Themes::QmlFixture;

// A plain area of the showcase, where it samples, and the palette colour it must show.
struct Swatch {
    const char* name;
    double x; // relative to the item: fractions of its size when <= 1, else units from its left or top
    double y;
    const char* key;
    bool side; // resolved in the side variant
};

// A value of exactly 1 still counts as a fraction. In an item 200 wide and 400 high, (0.5, 0.95)
// gives (100, 380), while (8, 0.5) gives (8, 200): eight units in from the left, halfway down. The
// result is in scene coordinates, as the grab covers the whole window.
QPoint SamplePoint(QQuickItem* item, const Swatch& s)
{
    const double x = s.x <= 1 ? s.x * item->width() : s.x;
    const double y = s.y <= 1 ? s.y * item->height() : s.y;
    return item->mapToScene(QPointF(x, y)).toPoint();
}

TEST(ShowcaseScreenshots, EveryVariantDrawsItsPalette)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no X display";
    QmlFixture qml;
    const auto root = qml.Create(R"(
import QtQuick
import Tarnivex.Themes
StyledWindow {
    width: 1180; height: 780; visible: true
    property alias showcase: page
    StyleShowcase { id: page; anchors.fill: parent }
})");
    ASSERT_NE(root, nullptr);
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_NE(window, nullptr);
    auto* page = root->property("showcase").value<QQuickItem*>();
    ASSERT_NE(page, nullptr);

    const Swatch swatches[] = {
        {"swatchPage", 1170, 770, "PageBrush", false},
        {"swatchSide", 0.5, 0.95, "SideBrush", false},
        {"swatchCard", 0.5, 10, "SurfaceBrush", false},
        {"swatchTile", 4, 0.5, "Surface2Brush", false},
        {"swatchAccent", 4, 0.5, "AccentButtonBackground", false},
        {"swatchNotice", 8, 0.5, "TextBrush", false},
        {"swatchTabSelected", 5, 0.5, "PrimarySoftBrush", false},
        {"swatchStatusBar", 0.98, 0.6, "StatusBarBrush", false},
        {"swatchNavSelected", 4, 0.5, "SideActiveBrush", true},
        {"swatchToolChecked", 4, 0.5, "SideActiveBrush", true},
    };
    const QString folder = qEnvironmentVariable("KESTOVA_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        QDir().mkpath(folder);

    for (ThemeVariant* variant : AppThemes::Variants()) {
        // Names the variant in each failure below, since the same checks run for all of them.
        SCOPED_TRACE(variant->Key().toStdString());
        page->setProperty("variant", QVariant::fromValue(variant));
        // The new colours have to reach the items before the grab, or the picture would still show
        // the variant before.
        QmlFixture::Settle();
        const QImage shot = window->grabWindow();
        ASSERT_FALSE(shot.isNull());
        if (!folder.isEmpty())
            shot.save(QDir(folder).filePath(variant->Key() + QStringLiteral(".png")));
        ThemePalette* palette = ThemePalettes::For(variant);
        // Light Kestova pairs with a dark side, so its side swatches must be looked up in the
        // KestovaDark palette.
        ThemePalette* side = ThemePalettes::For(AppThemesQml::sideVariantOf(variant));
        for (const Swatch& s : swatches) {
            auto* item = QmlFixture::Find<QQuickItem>(page, s.name);
            ASSERT_NE(item, nullptr) << s.name;
            // The grabbed image is in device pixels: at a ratio of 2, the point (1170, 770) is
            // read at (2340, 1540).
            const QPoint at = SamplePoint(item, s) * shot.devicePixelRatio();
            const QColor expected = (s.side ? side : palette)->color(QString::fromLatin1(s.key));
            EXPECT_EQ(shot.pixelColor(at).name(), expected.name())
                << s.name << " " << s.key << " at " << at.x() << "," << at.y();
        }
        // The top rule is the brand gradient in Kestova: cyan at the left edge, violet at the right.
        auto* rule = QmlFixture::Find<QQuickItem>(page, "swatchTopRule");
        const QColor left = shot.pixelColor(rule->mapToScene(QPointF(0, 2)).toPoint());
        const QColor right = shot.pixelColor(rule->mapToScene(QPointF(rule->width() - 1, 2)).toPoint());
        ThemeBrush* brush = palette->brush(QStringLiteral("TopRuleBrush"));
        if (brush->IsGradient()) {
            // The sampled pixel lies just inside the gradient, so it may be a little off the end
            // colour. The two channel differences are added: blue 0xEF and green 0xD4 give 3 + 2 =
            // 5, which passes.
            EXPECT_LE(std::abs(left.blue() - 0xF2) + std::abs(left.green() - 0xD6), 8)
                << left.name().toStdString();
            EXPECT_LE(std::abs(right.red() - 0x7C) + std::abs(right.blue() - 0xED), 8)
                << right.name().toStdString();
        } else {
            // A rule in one colour has no such blend and must match exactly at both ends.
            EXPECT_EQ(left.name(), brush->Color().name());
            EXPECT_EQ(right.name(), brush->Color().name());
        }
    }
}

} // namespace
} // namespace Tarnivex::Themes
