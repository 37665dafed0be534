// The licence notices window in a real window under the test display, with the notices the program carries.
#include "app/shell/ThirdPartyNotices.h"

#include "ViewTestFixture.h"
#include "WaitUntil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

// Statically linked QML modules are registered only if the executable refers to their plugins.
// Without these lines the engine could not resolve the modules' types when it loads the pages
// below.
Q_IMPORT_QML_PLUGIN(Tarnivex_AppPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_HomePlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_DevicesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_TeamPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_FilesPlugin)

using Tarnivex::App::ThirdPartyNotices;
using Tarnivex::Contracts::AppearanceOptions;

namespace {

class NoticesWindowTest : public Kestova::Testing::App::ViewTestFixture {
protected:
    // Builds the notices window from its QML file, shows it and waits until it is on screen. The
    // fixture's root keeps the object and the caller only borrows the pointer; opening again
    // replaces the earlier window. A failed load is recorded here and gives null, so callers
    // assert the result before using it.
    QQuickWindow* Open(QQuickWindow* owner = nullptr)
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tarnivex/App/NoticesWindow.qml")));
        QVariantMap properties;
        // The owner is handed over as an initial property, so it is already set when the window's
        // bindings are first evaluated. Without one, the QML default stays.
        if (owner)
            properties.insert(QStringLiteral("owner"), QVariant::fromValue(static_cast<QObject*>(owner)));
        root.reset(component.createWithInitialProperties(properties));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        if (window) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 30'000));
        }
        return window;
    }

    // Writes a PNG of the window when KESTOVA_SCREENSHOT_DIR names a folder, creating it if
    // needed; otherwise does nothing. No check depends on the picture.
    void Save(QQuickWindow* window, const QString& name)
    {
        const QString folder = qEnvironmentVariable("KESTOVA_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        window->grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
};

TEST_F(NoticesWindowTest, ShowsTheIntroductionTheAttributionAndTheNotices)
{
    QQuickWindow* window = Open();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), QString::fromUtf8("Third-party licenses — Kestova"));
    // The centring test below computes with this same 640 by 560, so a new default size must be
    // changed in both places.
    EXPECT_EQ(window->width(), 640);
    EXPECT_EQ(window->height(), 560);
    EXPECT_EQ(window->minimumWidth(), 380);
    EXPECT_EQ(window->minimumHeight(), 300);

    auto* notices = window->findChild<QQuickItem*>(QStringLiteral("Notices"));
    ASSERT_TRUE(notices);
    EXPECT_EQ(notices->property("text").toString(), ThirdPartyNotices::Read());
    EXPECT_EQ(notices->property("font").value<QFont>().pixelSize(), 12);
    // The expected family is worked out from the fonts of the machine running the test: with
    // DejaVu Sans Mono but no Consolas, the window must use DejaVu Sans Mono.
    const QStringList installed = QFontDatabase::families();
    const QString expected = installed.contains("Consolas")           ? "Consolas"
                             : installed.contains("DejaVu Sans Mono") ? "DejaVu Sans Mono"
                                                                      : "monospace";
    EXPECT_EQ(notices->property("font").value<QFont>().family(), expected)
        << "the first of the three families installed here";
    EXPECT_EQ(window->findChild<QQuickItem*>(QStringLiteral("noticesIntro"))->property("text").toString(),
              "Kestova uses these third-party libraries, under their respective licenses.");
    EXPECT_EQ(
        window->findChild<QQuickItem*>(QStringLiteral("ipDataAttribution"))->property("text").toString(),
        "IP address data is powered by IPinfo (ipinfo.io).");
    EXPECT_LE(notices->width(), window->width()) << "the notices wrap instead of scrolling sideways";
    Save(window, QStringLiteral("notices-window"));
}

TEST_F(NoticesWindowTest, ShowsItsScrollBarAndClosesByItsButtonOrEscape)
{
    // Each way of closing gets a freshly opened window, since the first round leaves its own
    // closed.
    for (const bool byButton : {true, false}) {
        SCOPED_TRACE(byButton ? "Close button" : "Escape");
        QQuickWindow* window = Open();
        ASSERT_TRUE(window);
        // Escape is a key press and needs the window to have the focus, so activation is awaited
        // before either way of closing.
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, 30'000));
        // The notices are longer than the card: the bar is there before anything scrolls.
        auto* bar = window->findChild<QQuickItem*>(QStringLiteral("noticesScrollBar"));
        ASSERT_TRUE(bar);
        // A scroll bar's size is the visible share of the content, from 0 to 1; below 1 means part
        // of the notices is out of view.
        EXPECT_LT(bar->property("size").toReal(), 1);
        EXPECT_TRUE(bar->isVisible());
        // The content item is the handle. A bar can be visible and still have a handle of no
        // height, which nobody could see or drag.
        EXPECT_GT(bar->property("contentItem").value<QQuickItem*>()->height(), 0);
        EXPECT_GT(bar->width(), 0);
        auto* close = window->findChild<QQuickItem*>(QStringLiteral("closeButton"));
        ASSERT_TRUE(close);
        EXPECT_EQ(close->property("text").toString(), "Close");
        // Emits the button's signal directly, so this round tests what the click does and not
        // where the button lies.
        if (byButton)
            QMetaObject::invokeMethod(close, "clicked");
        else
            QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_TRUE(Kestova::Testing::WaitUntil([&] { return !window->isVisible(); }));
    }
}

TEST_F(NoticesWindowTest, OpensCentredOnItsOwner)
{
    QQuickWindow owner;
    owner.setGeometry(100, 80, 1200, 760);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, 30'000));
    QQuickWindow* window = Open(&owner);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->transientParent(), &owner);
    // Half of the spare room on each side: x = 100 + (1200 - 640) / 2 = 380 and y = 80 + (760 -
    // 560) / 2 = 180. The window manager has a say in placement and frames, hence the tolerance of
    // 40 and 60 pixels.
    const QPoint expected(owner.x() + (owner.width() - 640) / 2, owner.y() + (owner.height() - 560) / 2);
    EXPECT_NEAR(window->x(), expected.x(), 40);
    EXPECT_NEAR(window->y(), expected.y(), 60);
}

TEST_F(NoticesWindowTest, TheHomePageKeepsAtMostOneNoticesWindow)
{
    QQmlComponent component(&engine);
    // A minimal main window holding only the home page, found again by its object name. It makes
    // itself visible, so the test just waits for it; home.qml only names this inline text in error
    // messages and is not read.
    component.setData("import QtQuick\nimport Tarnivex.App\n"
                      "Window { width: 1000; height: 700; visible: true\n"
                      "    HomeView { objectName: \"home\"; anchors.fill: parent } }",
                      QUrl(QStringLiteral("home.qml")));
    root.reset(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* owner = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owner, 30'000));
    auto* home = owner->findChild<QQuickItem*>(QStringLiteral("home"));
    ASSERT_TRUE(home);
    // The Account section's licences button asks the page for the notices window.
    const auto open = [&] { QMetaObject::invokeMethod(home, "openNotices"); };

    // The call runs at once in this thread, so the property can be read straight after it without
    // waiting.
    open();
    auto* first = qvariant_cast<QQuickWindow*>(home->property("noticesWindow"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->transientParent(), owner);
    EXPECT_TRUE(first->isVisible());
    open();
    // The same pointer as before proves that no second window replaced the first.
    EXPECT_EQ(qvariant_cast<QQuickWindow*>(home->property("noticesWindow")), first)
        << "asking again brings the open one forward";

    // The page must drop its reference during the close itself, as nothing waits here. From this
    // line on, first may point to a deleted window and must not be used.
    first->close();
    EXPECT_FALSE(qvariant_cast<QQuickWindow*>(home->property("noticesWindow")));
    open();
    auto* second = qvariant_cast<QQuickWindow*>(home->property("noticesWindow"));
    // Only its presence is checked: comparing with first would prove little, since a new window
    // may be given the old address.
    ASSERT_TRUE(second) << "once closed, the next request builds a new one";
    second->close();
}

} // namespace
