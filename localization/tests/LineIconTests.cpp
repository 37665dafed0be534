/*
 * Checks the icon table, the LineIcon item, the QML module and the country flags against exact
 * numbers and rendered pixels. The table tests go from shorthand text to path data and then to
 * parsed geometry; the item tests paint onto a QImage and read pixels back. The QML test loads a
 * small scene in a window and grabs it. The palette and the current language are process-wide
 * state, so tests that change them put the starting value back.
 */
#include "localization/ConsoleTexts.h"
#include "localization/Countries.h"
#include "localization/CountryFlags.h"
#include "localization/CurrentLanguage.h"
#include "localization/LineIcon.h"
#include "localization/LineIconTable.h"

#include "QtPrinters.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

// Links the QML module's static plugin into this executable; the scene in the QML test relies on
// it for its import of Tarnivex.Localization.
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)

using namespace Tarnivex::Localization;

TEST(LineIconTable, ShorthandsExpandToPathData)
{
    // A circle at (12, 12) of radius 9 runs from x = 12 − 9 = 3 to 12 + 9 = 21 and back. It takes
    // two half arcs because an SVG arc whose end equals its start draws nothing.
    EXPECT_EQ(LineIconTable::ToPath("c: 12 12 9"), "M3 12A9 9 0 1 1 21 12A9 9 0 1 1 3 12Z");
    // Arguments are x, y, width, height and corner radius. The top edge starts at 3.5 + 1.5 = 5
    // and stops at 3.5 + 17 − 1.5 = 19; the right side lies at 20.5 and the bottom at 6 + 12 = 18.
    EXPECT_EQ(LineIconTable::ToPath("r: 3.5 6 17 12 1.5"),
              "M5 6H19A1.5 1.5 0 0 1 20.5 7.5V16.5A1.5 1.5 0 0 1 19 18H5A1.5 1.5 0 0 1 3.5 16.5V7.5A1.5 1.5 "
              "0 0 1 5 6Z");
    EXPECT_EQ(LineIconTable::ToPath("c: 10 7.5 3.5"),
              "M6.5 7.5A3.5 3.5 0 1 1 13.5 7.5A3.5 3.5 0 1 1 6.5 7.5Z");
    // Text without a shorthand prefix is already path data and passes through unchanged, as does a
    // prefix with no numbers after it.
    EXPECT_EQ(LineIconTable::ToPath("M12 5V19"), "M12 5V19");
    EXPECT_EQ(LineIconTable::ToPath("c:"), "c:");
    // The comma groups thousands and does not separate values, so "1,000" is one number. Signs and
    // exponents are accepted too.
    EXPECT_EQ(LineIconTable::Numbers("c: 1,000 -2.5e1 +3 0.6"), (std::vector<double>{1000, -25, 3, 0.6}));
    // A doubled space leaves an empty field between the two values, and that is an error instead
    // of being skipped.
    EXPECT_THROW(LineIconTable::Numbers("c: 1  2"), std::invalid_argument);
}

TEST(LineIconTable, EveryIconParsesInsideTheGrid)
{
    // Adding or removing an icon means changing this count as well.
    ASSERT_EQ(LineIconTable::Icons().size(), 56);
    for (auto it = LineIconTable::Icons().begin(); it != LineIconTable::Icons().end(); ++it) {
        const QPainterPath* geometry = LineIconTable::GetGeometry(it.key());
        ASSERT_NE(geometry, nullptr) << it.key().toStdString();
        EXPECT_FALSE(geometry->isEmpty()) << it.key().toStdString();
        const QRectF bounds = geometry->boundingRect();
        // The grid is 24 units wide; the margin of 0.01 on each side absorbs rounding in the
        // curves.
        EXPECT_TRUE(QRectF(-0.01, -0.01, 24.02, 24.02).contains(bounds)) << it.key().toStdString();
        // The same pointer must come back, so a second request neither parses again nor replaces
        // the first geometry.
        EXPECT_EQ(LineIconTable::GetGeometry(it.key()), geometry) << "parsed once";
    }
    // Keys are case-sensitive: "fermer" draws in the tests below, while "Fermer" is as unknown as
    // "inconnu".
    EXPECT_EQ(LineIconTable::GetGeometry("Fermer"), nullptr);
    EXPECT_EQ(LineIconTable::GetGeometry("inconnu"), nullptr);
}

TEST(LineIconTable, ShapesOfTheShorthands)
{
    const QList<QPolygonF> dots = LineIconTable::GetGeometry("points")->toSubpathPolygons();
    ASSERT_EQ(dots.size(), 3);
    for (const QPolygonF& dot : dots) {
        EXPECT_TRUE(dot.isClosed());
        EXPECT_NEAR(dot.boundingRect().width(), 2.2, 0.01);
    }
    const QList<QPolygonF> rectangle = LineIconTable::GetGeometry("rectangle")->toSubpathPolygons();
    ASSERT_EQ(rectangle.size(), 1);
    EXPECT_TRUE(rectangle[0].isClosed());
    const QRectF bounds = LineIconTable::GetGeometry("rectangle")->boundingRect();
    EXPECT_NEAR(bounds.left(), 3.5, 1e-6);
    EXPECT_NEAR(bounds.top(), 6, 1e-6);
    EXPECT_NEAR(bounds.width(), 17, 1e-6);
    EXPECT_NEAR(bounds.height(), 12, 1e-6);
    // The circle of "historique" passes through its four extreme points.
    const QRectF clock = LineIconTable::GetGeometry("historique")->boundingRect();
    EXPECT_NEAR(clock.left(), 3, 1e-3);
    EXPECT_NEAR(clock.right(), 21, 1e-3);
    EXPECT_NEAR(clock.top(), 3, 1e-3);
    EXPECT_NEAR(clock.bottom(), 21, 1e-3);
}

TEST(LineIcon, ScalesUniformlyAndCentres)
{
    const QTransform square = LineIcon::GridTransform(18, 18);
    // 18 pixels over 24 grid units give a scale of 0.75.
    EXPECT_DOUBLE_EQ(square.m11(), 0.75);
    EXPECT_DOUBLE_EQ(square.m22(), 0.75);
    EXPECT_DOUBLE_EQ(square.dx(), 0);
    // The stroke scales with the drawing: a thickness of 1.75 times 0.75 is 1.3125 pixels.
    EXPECT_DOUBLE_EQ(LineIcon::StrokeThickness * square.m11(), 1.3125);
    // The shorter side decides the scale, 18 / 24 = 0.75. The drawing is then 18 wide, and the 12
    // pixels left over are split into 6 on each side.
    const QTransform wide = LineIcon::GridTransform(30, 18);
    EXPECT_DOUBLE_EQ(wide.m11(), 0.75);
    EXPECT_DOUBLE_EQ(wide.dx(), 6);
    EXPECT_DOUBLE_EQ(wide.dy(), 0);
    EXPECT_EQ(wide.map(QPointF(24, 24)), QPointF(24, 18));
}

TEST(LineIcon, KindRedrawsAndSizeMeasures)
{
    LineIcon icon;
    EXPECT_EQ(icon.implicitWidth(), 18);
    EXPECT_EQ(icon.implicitHeight(), 18);
    QSignalSpy sizeSpy(&icon, &LineIcon::sizeChanged);
    QSignalSpy kindSpy(&icon, &LineIcon::kindChanged);
    QSignalSpy implicitSpy(&icon, &QQuickItem::implicitWidthChanged);
    icon.SetKind("menu");
    EXPECT_EQ(kindSpy.count(), 1);
    // A new kind must not touch the implicit size, otherwise each change of icon would trigger a
    // new layout.
    EXPECT_EQ(implicitSpy.count(), 0);
    icon.SetSize(32);
    EXPECT_EQ(sizeSpy.count(), 1);
    EXPECT_EQ(icon.implicitWidth(), 32);
    EXPECT_EQ(icon.implicitHeight(), 32);
}

// An icon given no foreground draws in the palette's text colour instead of drawing nothing.
TEST(LineIcon, WithoutAForegroundDrawsInThePalettesTextColour)
{
    const QPalette before = QGuiApplication::palette();
    QPalette palette = before;
    palette.setColor(QPalette::WindowText, QColor(200, 0, 0));
    QGuiApplication::setPalette(palette);
    LineIcon icon;
    icon.SetKind("fermer");
    // This is QQuickItem's setSize, which sets the item's geometry; SetSize is the icon's own
    // property and drives the implicit size.
    icon.setSize(QSizeF(48, 48));
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter);
    painter.end();
    QGuiApplication::setPalette(before);
    const QColor centre = image.pixelColor(24, 24);
    EXPECT_GT(centre.alpha(), 200) << "the cross meets in the middle";
    EXPECT_GT(centre.red(), 150);
    EXPECT_LT(centre.green(), 40);
}

TEST(LineIcon, DrawsOnlyKnownKindsWithAColour)
{
    const auto render = [](const QString& kind, const QColor& colour) {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        LineIcon::Draw(painter, kind, colour, 48, 48);
        // The painter has to let go of the image before the image is handed back.
        painter.end();
        return image;
    };
    const QImage cross = render("fermer", Qt::black);
    EXPECT_GT(qAlpha(cross.pixel(24, 24)), 200) << "the cross meets in the middle";
    // At 48 pixels the scale is 2, so (24, 6) is grid point (12, 3), between the upper arms of the
    // cross, and (2, 2) is (1, 1), outside it.
    EXPECT_EQ(qAlpha(cross.pixel(24, 6)), 0);
    EXPECT_EQ(qAlpha(cross.pixel(2, 2)), 0);
    const QImage blank(48, 48, QImage::Format_ARGB32_Premultiplied);
    // Four ways to draw nothing: an unknown kind, a wrong case, an invalid colour and an empty
    // kind.
    for (const auto& [kind, colour] : {std::pair<QString, QColor>{"inconnu", Qt::black},
                                       {"Fermer", Qt::black},
                                       {"fermer", QColor()},
                                       {"", Qt::black}}) {
        const QImage image = render(kind, colour);
        bool empty = true;
        for (int y = 0; y < 48 && empty; ++y) {
            for (int x = 0; x < 48 && empty; ++x) {
                empty = qAlpha(image.pixel(x, y)) == 0;
            }
        }
        EXPECT_TRUE(empty) << kind.toStdString();
    }
}

// The QML module: LineIcon items in a window under the offscreen platform, and Tr following the language.
TEST(LocalizationQml, RendersIconsAndFollowsTheLanguage)
{
    // The graphics API must be chosen before the first window is created.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    ConsoleTexts::Register();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Tarnivex.Localization
        Item {
            width: 144; height: 48
            property string label: Tr.get("ShellTexts.SignOut")
            LineIcon { x: 0; width: 48; height: 48; size: 48; kind: "valide"; foreground: "black" }
            LineIcon { x: 48; width: 48; height: 48; size: 48; kind: "nope"; foreground: "black" }
            LineIcon { x: 96; width: 48; height: 48; size: 48; kind: "ajouter"; foreground: "#ff0000" }
        })",
                      QUrl());
    // The caller owns what create() returns. setParentItem below sets only the visual parent, so
    // this pointer keeps the ownership.
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QQuickWindow view;
    view.setColor(Qt::white);
    view.resize(144, 48);
    root->setParentItem(view.contentItem());
    view.show();
    const QImage shot = view.grabWindow();
    ASSERT_FALSE(shot.isNull());
    // Counts dark pixels in the 48-pixel slot that starts at left; the three icons occupy the
    // slots at 0, 48 and 96.
    const auto darkIn = [&shot](int left) {
        int dark = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = left; x < left + 48; ++x) {
                dark += qGray(shot.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        return dark;
    };
    EXPECT_GT(darkIn(0), 40);
    EXPECT_EQ(darkIn(48), 0);
    // 96 + 24 = 120 is the centre of the third slot, where the arms of the plus cross.
    const QRgb plusCentre = shot.pixel(120, 24);
    EXPECT_GT(qRed(plusCentre), 200);
    EXPECT_LT(qGreen(plusCentre), 80);

    EXPECT_EQ(root->property("label").toString(), "Sign out");
    // The same root object is read again, so the binding itself has to react to the change of
    // language.
    CurrentLanguage::Apply(AppLanguage::German());
    EXPECT_EQ(root->property("label").toString(), "Abmelden");
    CurrentLanguage::Apply(AppLanguage::English());
    EXPECT_EQ(root->property("label").toString(), "Sign out");
}

TEST(CountryFlags, DecodedOncePerCountry)
{
    const QImage* flag = CountryFlags::Of(u"ch");
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->size(), QSize(CountryFlags::Width, CountryFlags::Height));
    // Case and surrounding spaces are ignored, and the identical pointer shows that the spellings
    // share one decoded image.
    EXPECT_EQ(CountryFlags::Of(u"CH"), flag);
    EXPECT_EQ(CountryFlags::Of(u" Ch "), flag);
    // The Swiss flag: red field, white cross.
    EXPECT_GT(qRed(flag->pixel(2, 2)), 200);
    EXPECT_LT(qGreen(flag->pixel(2, 2)), 60);
    EXPECT_GT(qGreen(flag->pixel(20, 15)), 200);
    EXPECT_EQ(CountryFlags::Of(u"ZZ"), nullptr);
    EXPECT_EQ(CountryFlags::Of(u""), nullptr);
    for (const Country& country : Countries::All()) {
        EXPECT_NE(CountryFlags::Of(country.Code), nullptr) << country.Code.toStdString();
    }
}
