#include "QmlFixture.h"
#include "themes/ThemeManager.h"
#include "themes/ThemePalettes.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace Tarnivex::Themes {
namespace {

using Contracts::ThemeBrightness;
using Contracts::ThemeFamily;
using Kestova::Testing::Themes::QmlFixture;

constexpr int Limit = 10000;

bool WaitUntil(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, Limit);
}

// Distance of two colours, channel by channel.
int Distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

class StyledControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display";
    }
    void TearDown() override { QmlFixture::Apply(ThemeFamily::Kestova, ThemeBrightness::Light); }

    std::unique_ptr<QObject> Show(const QByteArray& body)
    {
        auto root = qml.Create("import QtQuick\nimport Tarnivex.Themes\n"
                               "StyledWindow { width: 640; height: 480; visible: true\n" +
                               body + "\n}");
        window = qobject_cast<QQuickWindow*>(root.get());
        EXPECT_NE(window, nullptr);
        if (window != nullptr)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return root;
    }
    QImage Shot() const
    {
        QmlFixture::Settle();
        return window->grabWindow();
    }
    QColor At(const QImage& shot, QQuickItem* item, QPointF point) const
    {
        return shot.pixelColor((item->mapToScene(point) * shot.devicePixelRatio()).toPoint());
    }

    QmlFixture qml;
    QQuickWindow* window = nullptr;
};

// A menu is as wide as its longest entry, whatever the entry holds (a check mark, a key gesture, a
// submenu's arrow), and every text of a menu that holds a checkable entry starts at one place.
TEST_F(StyledControls, MenuIsAsWideAsItsLongestEntryAndAlignsItsTexts)
{
    const auto root = Show(R"(
    property alias menu: menu
    StyledMenu {
        id: menu
        objectName: "menu"
        StyledMenuItem { objectName: "plain"; text: "Refresh" }
        StyledMenuItem { objectName: "checkable"; checkable: true; checked: true; text: "Match my window (800 × 600) at once" }
        StyledMenuItem { objectName: "gesture"; text: "Ctrl + Alt + Del"; gesture: "Ctrl+Alt+End" }
        StyledMenu {
            title: "Invite or pass to a colleague of the support team"
            StyledMenuItem { objectName: "nested"; text: "Invite" }
        }
    }
    StyledMenu {
        id: plainMenu
        objectName: "plainMenu"
        StyledMenuItem { objectName: "lonely"; text: "Open files" }
    }
    function openPlain() { plainMenu.popup(10, 10) }
    Component.onCompleted: { menu.popup(10, 10) }
    )");
    ASSERT_NE(window, nullptr);
    auto* menu = root->property("menu").value<QObject*>();
    ASSERT_TRUE(WaitUntil([&] { return menu->property("opened").toBool(); }));
    QmlFixture::Settle();

    // The three entries and the submenu's.
    QList<QQuickItem*> entries;
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
        ASSERT_NE(entry, nullptr);
        entries << entry;
    }
    ASSERT_EQ(entries.size(), 4);
    ASSERT_EQ(entries[2]->objectName(), QStringLiteral("gesture"));
    const QString folder = qEnvironmentVariable("KESTOVA_SCREENSHOT_DIR");
    if (!folder.isEmpty() && QDir().mkpath(folder))
        Shot().save(QDir(folder).filePath(QStringLiteral("menu.png")));

    std::optional<qreal> textStart;
    for (QQuickItem* entry : entries) {
        SCOPED_TRACE(entry->property("text").toString().toStdString());
        auto* text = entry->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(text, nullptr);
        // The entry's whole text fits, and what stands right of it too.
        EXPECT_GE(text->width() + 0.5, text->implicitWidth());
        EXPECT_LE(entry->implicitWidth(), entry->width() + 0.5);
        if (!textStart)
            textStart = text->x();
        EXPECT_EQ(text->x(), *textStart);
    }
    // The gesture stands right of its text, not over it.
    auto* gesture = entries[2];
    auto* gestureText = gesture->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* child : gesture->childItems())
        if (child != gestureText && child->property("text").toString() == QLatin1String("Ctrl+Alt+End"))
            EXPECT_GE(child->x(), gestureText->x() + gestureText->implicitWidth());

    // A menu without a checkable entry keeps no room for a check mark.
    QMetaObject::invokeMethod(menu, "close");
    auto* plainMenu = QmlFixture::Find<QObject>(root.get(), "plainMenu");
    QMetaObject::invokeMethod(root.get(), "openPlain");
    ASSERT_TRUE(WaitUntil([&] { return plainMenu->property("opened").toBool(); }));
    auto* lonely = QmlFixture::Find<QQuickItem>(root.get(), "lonely");
    EXPECT_LT(lonely->property("contentItem").value<QQuickItem*>()->x(), *textStart);
}

// A check box or a switch reads on or off at a glance in every theme: off, its face is the field's and its
// border stands out from the page; on, its face is the primary colour. A tool tip is the theme's,
// plain text, and opens under its control.
TEST_F(StyledControls, CheckBoxesSwitchesAndToolTipsAreDrawnFromThePaletteInEveryTheme)
{
    const auto root = Show(R"(
    color: Theme.palette.color("SurfaceBrush")
    Column {
        x: 40; y: 40; spacing: 20
        StyledCheckBox { objectName: "unchecked"; text: "Stay signed in" }
        StyledCheckBox { objectName: "checked"; text: "All technicians"; checked: true }
        StyledSwitch { objectName: "off"; text: "Customer sound muted" }
        StyledSwitch { objectName: "on"; text: "Customer sound on"; checked: true }
        Rectangle {
            objectName: "target"; width: 120; height: 30; color: "transparent"
            StyledToolTipArea {
                objectName: "area"
                text: "<b>bold</b> <img src='http://127.0.0.1:1/x.png'> Connected to the customer's computer "
                      + "through a relay: 42 ms round trip, 30 images per second, 2.1 Mbit/s, no lost packets"
            }
        }
    }
    )");
    ASSERT_NE(window, nullptr);
    auto* unchecked = QmlFixture::Find<QQuickItem>(root.get(), "unchecked");
    auto* checked = QmlFixture::Find<QQuickItem>(root.get(), "checked");
    auto* target = QmlFixture::Find<QQuickItem>(root.get(), "target");
    ASSERT_TRUE(unchecked && checked && target);
    auto* uncheckedBox = unchecked->property("indicator").value<QQuickItem*>();
    auto* checkedBox = checked->property("indicator").value<QQuickItem*>();
    auto* tip = root->findChild<QObject*>(QStringLiteral("toolTip"));
    auto* offSwitch = QmlFixture::Find<QQuickItem>(root.get(), "off");
    auto* onSwitch = QmlFixture::Find<QQuickItem>(root.get(), "on");
    ASSERT_TRUE(offSwitch && onSwitch);
    auto* offTrack = offSwitch->property("indicator").value<QQuickItem*>();
    auto* onTrack = onSwitch->property("indicator").value<QQuickItem*>();
    ASSERT_TRUE(offTrack && onTrack);
    ASSERT_TRUE(uncheckedBox && checkedBox && tip);

    // The pointer rests on the target: the tip opens below it, inside the window.
    QTest::mouseMove(window, target->mapToScene(QPointF(60, 15)).toPoint());
    ASSERT_TRUE(WaitUntil([&] { return tip->property("opened").toBool(); }));
    auto* tipItem = tip->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(tipItem, nullptr);
    EXPECT_EQ(tipItem->property("textFormat").toInt(), Qt::PlainText);
    // A text longer than the tip is wide wraps onto lines that all show.
    EXPECT_GT(tipItem->property("lineCount").toInt(), 1);
    EXPECT_LE(tipItem->property("contentHeight").toReal(), tipItem->height() + 0.5);
    auto* tipFrame = tip->property("background").value<QQuickItem*>();
    ASSERT_NE(tipFrame, nullptr);
    EXPECT_GE(tipFrame->mapToScene(QPointF(0, 0)).y(), target->mapToScene(QPointF(0, target->height())).y());

    const struct {
        ThemeFamily family;
        ThemeBrightness brightness;
    } themes[] = {
        {ThemeFamily::Classic, ThemeBrightness::Light},  {ThemeFamily::Classic, ThemeBrightness::Dark},
        {ThemeFamily::Kestova, ThemeBrightness::Light},  {ThemeFamily::Kestova, ThemeBrightness::Dark},
        {ThemeFamily::Signal, ThemeBrightness::Light},   {ThemeFamily::Signal, ThemeBrightness::Dark},
        {ThemeFamily::Workshop, ThemeBrightness::Light}, {ThemeFamily::Workshop, ThemeBrightness::Dark},
        {ThemeFamily::Contrast, ThemeBrightness::Light}, {ThemeFamily::Contrast, ThemeBrightness::Dark},
    };
    for (const auto& theme : themes) {
        QmlFixture::Apply(theme.family, theme.brightness);
        ThemePalette* palette = ThemePalettes::For(ThemeManager::Current().Variant());
        SCOPED_TRACE(ThemeManager::Current().Variant()->Key().toStdString());
        const auto colour = [&](const char* key) { return palette->color(QString::fromLatin1(key)); };
        const QImage shot = Shot();

        // Unchecked: the field's face inside a border that stands out from the surface around it.
        EXPECT_EQ(At(shot, uncheckedBox, QPointF(9, 4)).name(), colour("FieldBrush").name());
        const QColor border = At(shot, uncheckedBox, QPointF(0, 9));
        EXPECT_GE(Distance(border, colour("SurfaceBrush")), 120) << border.name().toStdString();
        // Checked: the primary colour, far from the unchecked face.
        const QColor face = At(shot, checkedBox, QPointF(9, 2.5));
        EXPECT_EQ(face.name(), colour("PrimaryBrush").name());
        EXPECT_GE(Distance(face, colour("FieldBrush")), 120) << face.name().toStdString();

        const QString folder = qEnvironmentVariable("KESTOVA_SCREENSHOT_DIR");
        if (!folder.isEmpty() && QDir().mkpath(folder))
            shot.save(QDir(folder).filePath(
                QStringLiteral("controls-%1.png").arg(ThemeManager::Current().Variant()->Key())));
        // A switch: on, the primary colour at the track's left end, under the knob's path; off, the field's.
        EXPECT_EQ(At(shot, offTrack, QPointF(30, 10)).name(), colour("FieldBrush").name());
        EXPECT_EQ(At(shot, onTrack, QPointF(10, 10)).name(), colour("PrimaryBrush").name());

        // The tip in the theme's tool-tip colours.
        EXPECT_EQ(At(shot, tipFrame, QPointF(tipFrame->width() / 2, 2)).name(),
                  colour("ToolTipBackground").name());
    }
}

} // namespace
} // namespace Tarnivex::Themes
