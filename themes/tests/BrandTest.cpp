#include "themes/ArtImageProvider.h"
#include "themes/KestovaResources.h"

#include <QFile>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace Tarnivex::Themes {
namespace {

QString Read(const char* file)
{
    QFile f(QString::fromLatin1(file));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList Paths(const QString& svg)
{
    QStringList paths;
    static const QRegularExpression path(QStringLiteral("<path [^>]*/>"));
    for (const auto& m : path.globalMatch(svg))
        paths.append(m.captured(0));
    return paths;
}

TEST(KestovaResources, HoldsTheBrandEntriesAndSharesEachBrush)
{
    KestovaResources& brand = KestovaResources::Shared();
    ASSERT_EQ(KestovaResources::Keys().size(), 16);
    EXPECT_EQ(KestovaResources::Keys().first(), QStringLiteral("KvBlueColor"));
    EXPECT_EQ(KestovaResources::Keys().last(), QStringLiteral("TextControlThemeMinHeight"));
    EXPECT_EQ(brand.color(QStringLiteral("KvNavyColor")).rgba(), 0xFF0B1220u);

    EXPECT_FALSE(brand.IsBuilt(QStringLiteral("KvBrandGradient")));
    ThemeBrush* gradient = brand.brush(QStringLiteral("KvBrandGradient"));
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient, brand.brush(QStringLiteral("KvBrandGradient")));
    EXPECT_EQ(gradient->End(), QPointF(1, 1));
    ASSERT_EQ(gradient->Stops().size(), 3);
    EXPECT_EQ(gradient->Stops()[0].second.rgba(), 0xFF00D6F2u);
    EXPECT_EQ(gradient->Stops()[1].first, 0.55);
    EXPECT_EQ(gradient->Stops()[2].second.rgba(), 0xFF7C3AEDu);

    // The stop button darkens from rest to hover to pressed; its text is opaque white.
    const auto lightness = [&brand](const char* key) {
        return brand.color(QString::fromLatin1(key)).lightness();
    };
    EXPECT_GT(lightness("StopBrush"), lightness("StopHoverBrush"));
    EXPECT_GT(lightness("StopHoverBrush"), lightness("StopPressedBrush"));
    EXPECT_EQ(brand.color(QStringLiteral("OnStopBrush")).rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(brand.Lookup(QStringLiteral("ButtonPadding")).toMap().value(QStringLiteral("left")).toDouble(),
              12);
    EXPECT_EQ(brand.Lookup(QStringLiteral("TextControlThemeMinHeight")).toDouble(), 32);
}

TEST(KestovaArt, ImagesHaveTheirViewBoxesAndShareTheMark)
{
    const QString mark = Read(":/Tarnivex/Themes/art/mark.svg");
    const QString light = Read(":/Tarnivex/Themes/art/logo-on-light.svg");
    const QString dark = Read(":/Tarnivex/Themes/art/logo-on-dark.svg");
    EXPECT_EQ(QSvgRenderer(mark.toUtf8()).viewBoxF(), QRectF(0, 0, 152, 95));
    EXPECT_EQ(QSvgRenderer(light.toUtf8()).viewBoxF(), QRectF(0, 0, 446, 100));
    EXPECT_EQ(QSvgRenderer(QStringLiteral(":/Tarnivex/Themes/art/waves.svg")).viewBoxF(),
              QRectF(0, 0, 1600, 800));

    const QStringList markPaths = Paths(mark);
    const QStringList lightPaths = Paths(light);
    const QStringList darkPaths = Paths(dark);
    ASSERT_EQ(markPaths.size(), 4);
    ASSERT_EQ(lightPaths.size(), 7);
    ASSERT_EQ(darkPaths.size(), 7);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lightPaths[i], markPaths[i]);
        EXPECT_EQ(darkPaths[i], markPaths[i]);
    }
    // The two logos differ only in the fills of the wordmark and the small lettering.
    for (int i = 4; i < 7; ++i) {
        EXPECT_NE(lightPaths[i], darkPaths[i]);
        QString a = lightPaths[i];
        QString b = darkPaths[i];
        static const QRegularExpression fill(QStringLiteral("fill=\"[^\"]*\""));
        EXPECT_EQ(a.remove(fill), b.remove(fill));
    }
    EXPECT_TRUE(lightPaths[4].contains(QStringLiteral("#0B1220")));
    EXPECT_TRUE(darkPaths[5].contains(QStringLiteral("#00D6F2")));
}

TEST(KestovaArt, WavesAreDrawnOncePerSizeAndFillTheirBox)
{
    const QString waves = Read(":/Tarnivex/Themes/art/waves.svg");
    static const QRegularExpression drawing(
        QStringLiteral("<(path|rect) (?!x=\"0\" y=\"0\" width=\"1600\" height=\"800\"/>)"));
    int drawings = 0;
    for (auto it = drawing.globalMatch(waves); it.hasNext(); it.next())
        ++drawings;
    // The clip rectangle is no drawing; the two backdrop rectangles are.
    EXPECT_EQ(drawings, 67);

    ArtImageProvider provider;
    QSize size;
    const QImage first = provider.requestImage(QStringLiteral("waves"), &size, QSize(400, 0));
    EXPECT_EQ(size, QSize(400, 200));
    const QImage again = provider.requestImage(QStringLiteral("waves"), &size, QSize(400, 200));
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    // Opaque everywhere: the sky covers the whole box, and corners keep the navy of the backdrop.
    EXPECT_EQ(first.pixelColor(0, 0).alpha(), 255);
    EXPECT_EQ(first.pixelColor(399, 199).alpha(), 255);
    EXPECT_LT(first.pixelColor(0, 0).lightness(), 40);
    EXPECT_TRUE(provider.requestImage(QStringLiteral("other"), &size, QSize()).isNull());
}

// The page that shows the waves gets the drawing prepared for it, the same picture as one drawn when asked,
// and a second preparation draws nothing again; once forgotten, it is drawn anew.
TEST(KestovaArt, PreparedWavesAreTheDrawingThePageGets)
{
    const QSize size(320, 160);
    ArtImageProvider::PrepareWaves(size);
    ArtImageProvider::PrepareWaves(size);
    ArtImageProvider provider;
    QSize given;
    const QImage shown = provider.requestImage(QStringLiteral("waves"), &given, size);
    EXPECT_EQ(given, size);
    // Drawn on a pool thread, the toolkit's raster painting shares out its work differently from the UI
    // thread: a pixel may round one level apart, no more.
    const QImage here = ArtImageProvider::RenderWaves(size);
    ASSERT_EQ(shown.size(), here.size());
    int worst = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb a = shown.pixel(x, y);
            const QRgb b = here.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    }
    EXPECT_LE(worst, 1);
    ArtImageProvider::PrepareWaves(size);
    EXPECT_EQ(provider.requestImage(QStringLiteral("waves"), &given, size).cacheKey(), shown.cacheKey());
    ArtImageProvider::ForgetWaves();
    EXPECT_NE(provider.requestImage(QStringLiteral("waves"), &given, size).cacheKey(), shown.cacheKey());
}

} // namespace
} // namespace Tarnivex::Themes
