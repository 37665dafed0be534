// The home page in the real main window under Xvfb, signed in against the server double: every section
// reached by the side menu and by the keyboard, the narrow and collapsed menu, the section texts fitting
// their boxes, screenshots of every section in light and dark, and signing out.
#include "Click.h"
#include "EventLoop.h"
#include "ItemTree.h"
#include "SignedInConsole.h"
#include "SupportRequestRoutes.h"
#include "WaitUntil.h"
#include "app/window/HomeViewModel.h"
#include "contracts/OptionFiles.h"
#include "localization/AppLanguage.h"
#include "localization/CurrentLanguage.h"
#include "localization/ShellTexts.h"
#include "themes/Theme.h"
#include "themes/ThemeApplication.h"
#include "themes/ThemeEngine.h"
#include "themes/ThemeManager.h"
#include "views/home/HomeWindows.h"
#include "workspace/support/SupportPanelViewModel.h"
#include "workspace/team/TeamViewModel.h"

#include <QClipboard>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QJSValue>
#include <QJsonArray>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <QtQml/qqmlextensionplugin.h>

#include <optional>
#include <string_view>

// Drives the real QML window with clicks and keys and compares what its items show with the page's
// model and the state of the server double. SetUp shapes that state, loads and shows the window,
// starts the navigator and waits for the home page; tests then find items by object name. Models
// and items change through the event loop, so a test waits for a condition, up to Limit, before it
// reads. Fixtures derived from HomeView change the double before the page starts or add readers
// for one section's rows. The plugin imports link the static QML modules that the window loads.
Q_IMPORT_QML_PLUGIN(Tarnivex_AppPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_SignInPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_HomePlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_DevicesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_TeamPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_FilesPlugin)

using Kestova::Testing::Click;
using Kestova::Testing::WaitUntil;
namespace HomeSection = Tarnivex::App::HomeSection;
using Tarnivex::App::HomeViewModel;
using namespace std::chrono_literals;

namespace {

// An upper bound for one wait, not a delay: a wait is over once its condition holds.
constexpr auto Limit = 30s;

// Indexed by section number, in step with NavNames and with the value of Section(). A new section
// needs an entry in both arrays and a higher bound in the loops that count to 6.
const char* const SectionNames[] = {"sessionsSection", "devicesSection", "teamSection",
                                    "networkSection",  "accountSection", "optionsSection"};
const char* const NavNames[] = {"navSessions", "navDevices", "navTeam",
                                "navNetwork",  "navAccount", "navOptions"};

// The server double, the services, the navigator and the window model come from the base class;
// this class adds the QML engine and the main window. The admin flag and Prepare both act during
// SetUp, so a test body is too late to use them.
class HomeView : public Kestova::Testing::App::SignedInConsole {
protected:
    void SetUp() override
    {
        // Grabbed pixels, keyboard focus and window exposure are checked against a real X display,
        // so another platform plugin stops the set-up here.
        ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"))
            << "runs under the test services' X display";
        SignedInConsole::SetUp();
        // The role and the changes of Prepare come after the base class has set itself up and
        // before navigator->Start, so the home page starts on the changed state.
        if (admin)
            server.State().Technicians.front().Role = u"OrganizationAdmin"_qs;
        Prepare(server.State());
        // The initializer of a static runs once per process, so the theme application is started
        // by the first test and lives on for the tests that follow. The theme manager is shared in
        // the same way, which is why TearDown resets it.
        static const bool started = [] {
            auto* app = new Tarnivex::Themes::ThemeApplication(nullptr);
            Tarnivex::Themes::ThemeManager::Current().Start(
                app, Tarnivex::Contracts::AppearanceOptions::Default());
            return true;
        }();
        Q_UNUSED(started);
        engine.addImportPath(QStringLiteral("qrc:/"));
        Tarnivex::Themes::ThemeEngine::Install(engine);
        // Has to come before load: initial properties are handed over when the root object is
        // created, and the import path is needed as soon as the QML is read.
        engine.setInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(&window)}});
        engine.load(QUrl(QStringLiteral("qrc:/Tarnivex/App/MainWindow.qml")));
        ASSERT_FALSE(engine.rootObjects().isEmpty());
        main = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
        ASSERT_TRUE(main);
        // The tests of the menu's width start from here: at 1200 the side menu stands open at 236.
        main->resize(1200, 760);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        navigator->Start();
        // Both are needed: the model can be the current page before QML has made its items, and
        // the tests click on items straight away.
        ASSERT_TRUE(WaitUntil([&] { return Home() != nullptr && Find("sideMenu") != nullptr; }, Limit));
    }

    // The theme goes back to its default first, as a test may have changed it for the whole
    // process. The base class then takes down its parts while the window still exists. The window
    // is deleted next, and the drained events let what was still posted run before the engine goes
    // with the fixture.
    void TearDown() override
    {
        Tarnivex::Themes::ThemeManager::Current().Change(Tarnivex::Contracts::AppearanceOptions::Default());
        SignedInConsole::TearDown();
        delete main;
        Kestova::Testing::DrainEvents();
    }

    // Null while a page of another kind is current, because the cast fails; the sign-out tests
    // wait for exactly that. Ask again instead of keeping the pointer, since the navigator can
    // replace the page.
    HomeViewModel* Home() const { return qobject_cast<HomeViewModel*>(navigator->CurrentPage()); }
    // Follows object parents below the window and gives one match or null. A name used in several
    // places, such as cardTitle, has to be searched from its own section, and the rows of a
    // repeater need Visual.
    QQuickItem* Find(const char* name) const
    {
        return main->findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    // An item by its name among the visual children (the rows of a repeater have no object parent).
    static QQuickItem* Visual(QQuickItem* from, const QString& name)
    {
        return Kestova::Testing::FindItem(from, name);
    }

    bool Settled() const { return Kestova::Testing::Settled(main); }

    // Every visible text inside the item: none is a catalog key left untranslated, and none is cut: an
    // elided text shows whole, and a text that neither wraps nor elides fits its box.
    void ExpectTextsFit(QQuickItem* area, const QString& where)
    {
        const auto texts = area->findChildren<QQuickItem*>();
        for (QQuickItem* item : texts) {
            // A hidden text or one without width has no box to be measured against. The type is
            // asked by its class name because QQuickText is not a public class of Qt.
            if (!item->inherits("QQuickText") || !item->isVisible() || item->width() <= 0)
                continue;
            const QString text = item->property("text").toString();
            EXPECT_FALSE(text.contains(u"Texts."_qs))
                << where.toStdString() << ": untranslated " << text.toStdString();
            EXPECT_FALSE(item->property("truncated").toBool())
                << where.toStdString() << ": cut " << text.toStdString();
            if (item->property("wrapMode").toInt() == 0 && item->property("elide").toInt() == 0)
                EXPECT_LE(item->property("contentWidth").toReal(), item->width() + 1)
                    << where.toStdString() << ": clipped " << text.toStdString();
        }
    }

    // The line between the side menu and the content, and the counters' separators, in the palette's own
    // colours: one after each counter but the last.
    void ExpectLinesInThePalettesColours(const QImage& shot, const QString& name)
    {
        // The positions and colours come from the live items and the pixels from the shot, so the
        // shot must show the sessions section in the theme that is applied now.
        QQuickItem* menu = Find("sideMenu");
        Tarnivex::Themes::ThemePalette* palette = Tarnivex::Themes::ThemeAttached::Of(menu)->Palette();
        // The last column of pixels of each: the line is drawn along the item's right edge.
        const auto lastColumn = [](QQuickItem* item) {
            // Half a unit in from the right edge lies inside the last column: a menu 236 wide that
            // begins at 0 gives 235.5, which int() cuts to 235.
            const QPointF at = item->mapToScene(QPointF(item->width() - 0.5, item->height() / 2));
            return QPoint(int(at.x()), int(at.y()));
        };
        const QPoint rule = lastColumn(menu);
        EXPECT_TRUE(Near(shot.pixelColor(rule), palette->color(u"SideLineBrush"_qs)))
            << name.toStdString() << ": the side menu's line at " << rule.x() << ": "
            << shot.pixelColor(rule).name().toStdString() << " for "
            << palette->color(u"SideLineBrush"_qs).name().toStdString();
        QQuickItem* sessions = Find("sessionsSection");
        const QColor line = palette->color(u"LineBrush"_qs);
        // The expected value is itself a comparison: counters 0 and 1 must match the line's colour
        // and counter 2 must not, so a separator after the last counter fails as well.
        for (int counter = 0; counter < 3; ++counter) {
            QQuickItem* figure = Visual(sessions, u"counter"_qs + QString::number(counter));
            ASSERT_TRUE(figure);
            const QPoint edge = lastColumn(figure);
            EXPECT_EQ(Near(shot.pixelColor(edge), line), counter < 2)
                << name.toStdString() << ": counter " << counter << " at " << edge.x() << ": "
                << shot.pixelColor(edge).name().toStdString() << " for " << line.name().toStdString();
        }
    }

    // Allows a difference of 2 in red, green and blue: 100 against 102 matches and 100 against 103
    // does not. Alpha is not compared.
    static bool Near(const QColor& a, const QColor& b)
    {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    }

    // Waits until the window is still, so that the picture does not catch an item on the move. If
    // the wait runs out the picture is taken all the same, and the caller's checks decide.
    QImage Grab()
    {
        (void)WaitUntil([&] { return Settled(); }, Limit);
        return main->grabWindow();
    }

    void Save(const QImage& image, const QString& name)
    {
        // KESTOVA_SCREENSHOT_DIR names the folder; without it the pictures go to a folder under
        // the system's temporary one. A picture of the same name replaces the one from an earlier
        // run.
        const QString folder = qEnvironmentVariable(
            "KESTOVA_SCREENSHOT_DIR", QDir::temp().absoluteFilePath(u"kestova-home-screenshots"_qs));
        QDir().mkpath(folder);
        image.save(folder + u'/' + name + u".png"_qs);
    }

    // The double's state before the console signs in (the signed-in technician is its first).
    virtual void Prepare(Tarnivex::ServerDouble::DoubleState& state) { Q_UNUSED(state); }

    QQmlApplicationEngine engine;
    QQuickWindow* main = nullptr;
    bool admin = false;
};

class HomeViewOfAnAdministrator : public HomeView {
protected:
    void SetUp() override
    {
        // Set before the base set-up, which reads it while it shapes the double's state.
        admin = true;
        HomeView::SetUp();
    }
};

TEST_F(HomeView, EverySectionIsReachedByTheMenuAndItsTextsFit)
{
    for (int section = 0; section < 6; ++section) {
        Click(Find(NavNames[section]));
        ASSERT_TRUE(WaitUntil([&] { return Home()->Section() == section; }, Limit)) << NavNames[section];
        // The other five sections are checked after each click too, so one that stays visible
        // behind the new one fails the test.
        for (int other = 0; other < 6; ++other)
            EXPECT_EQ(Find(SectionNames[other])->isVisible(), other == section) << SectionNames[other];
        EXPECT_EQ(Find("sectionTitle")->property("text").toString(), Home()->SectionTitle());
        EXPECT_EQ(Find("newCode")->isVisible(), section == HomeSection::Sessions);
        ExpectTextsFit(Find(SectionNames[section]), QString::fromLatin1(SectionNames[section]));
    }
    // The status bar's chips lead to the network section.
    Click(Find("navSessions"));
    Click(Find("serverChip"));
    EXPECT_TRUE(WaitUntil([&] { return Home()->IsNetwork(); }, Limit));
}

TEST_F(HomeView, ANewCodeShowsAsARowThatItsEndButtonCancels)
{
    Click(Find("newCode"));
    ASSERT_TRUE(WaitUntil([&] { return Home()->Support()->RequestCount() == 1; }, Limit));
    QQuickItem* row = nullptr;
    // The model can be ahead of the view: RequestCount may be 1 before the repeater has made
    // request0, so the row has a wait of its own. The assignment in the condition keeps the item
    // for the checks below.
    ASSERT_TRUE(
        WaitUntil([&] { return (row = Visual(Find("sessionsSection"), u"request0"_qs)) != nullptr; }, Limit));
    EXPECT_TRUE(WaitUntil([&] { return Settled() && row->height() > 0; }, Limit));
    ExpectTextsFit(Find("sessionsSection"), u"a pending code"_qs);
    EXPECT_FALSE(Visual(row, u"viewScreen"_qs)->isVisible()) << "no screen before the customer connects";
    // The end button is in the row's actions menu.
    Click(Visual(row, u"moreActions"_qs));
    // Found through object parents and not with Visual: an open popup is shown in the window's
    // overlay, so its items are not among the row's visual children.
    Click(row->findChild<QQuickItem*>(u"endRequest"_qs));
    EXPECT_TRUE(WaitUntil([&] { return Home()->Support()->RequestCount() == 0; }, Limit))
        << "a code ends at once";
}

namespace {

// A request of the signed-in technician whose customer accepted remote control, created `age` seconds ago.
QJsonObject ControlledRequest(const QUuid& id, const QDateTime& now, int age)
{
    // The age moves creation, code entry and connection together: with an age of 180 the request
    // still has 420 seconds before expiresAt. It also names the machine, so building a request
    // again with the same id, time and age gives the same record.
    const QDateTime created = now.addSecs(-age);
    return {{u"id"_qs, id.toString(QUuid::WithoutBraces)},
            {u"code"_qs, u"12345678"_qs},
            {u"status"_qs, u"agent_connected"_qs},
            {u"createdAt"_qs, created.toString(Qt::ISODate)},
            {u"expiresAt"_qs, created.addSecs(600).toString(Qt::ISODate)},
            {u"expiresInSeconds"_qs, 600},
            {u"codeEnteredAt"_qs, created.toString(Qt::ISODate)},
            {u"clientAddress"_qs, u"203.0.113.7"_qs},
            {u"agent"_qs, QJsonObject{{u"machineName"_qs, u"POSTE-"_qs + QString::number(age)},
                                      {u"windowsUser"_qs, u"marie"_qs},
                                      {u"operatingSystem"_qs, u"Windows 11"_qs},
                                      {u"version"_qs, u"3.1.0"_qs},
                                      {u"address"_qs, u"203.0.113.7"_qs},
                                      {u"isOnline"_qs, true},
                                      {u"connectedAt"_qs, created.toString(Qt::ISODate)},
                                      {u"platform"_qs, u"windows"_qs}}},
            {u"control"_qs, u"granted"_qs},
            {u"restarting"_qs, false}};
}

} // namespace

// The rows begin as fourth, second, first and end as third, second, first. The second request
// keeps its place as request1 while the row above it is replaced, and its open menu must not
// notice.
TEST_F(HomeView, ARequestArrivingOrLeavingLeavesAnOpenActionsMenuAndItsDraftAsTheyAre)
{
    auto& state = server.State();
    const QUuid claire = state.Technicians.front().Id;
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid(), fourth = QUuid::createUuid();
    const QDateTime now = server.Now();
    // A request is put in the double's list and given its owner before it is pushed, so reading
    // the list gives the same requests as the pushes.
    for (const auto& [id, age] : {std::pair{fourth, 60}, std::pair{second, 120}, std::pair{first, 180}}) {
        const QJsonObject record = ControlledRequest(id, now, age);
        state.SupportRequests.append(record);
        state.RequestOwners.insert(id, claire);
        Tarnivex::ServerDouble::PushRequest(server, record);
    }
    Tarnivex::Workspace::SupportPanelViewModel* support = Home()->Support();
    ASSERT_TRUE(WaitUntil([&] { return support->RequestCount() == 3; }, Limit));

    // The second request's menu, open with notes being typed.
    QPointer<QQuickItem> row;
    // The row is matched with the model's item and not by name alone: while the three requests
    // arrive, request1 can for a moment be the row of another one.
    ASSERT_TRUE(WaitUntil(
        [&] {
            row = Visual(Find("sessionsSection"), u"request1"_qs);
            return row && row->property("item").value<QObject*>() == support->Find(second);
        },
        Limit));
    Click(Visual(row, u"moreActions"_qs));
    // A QPointer turns null when its object is destroyed, which is how the checks at the end tell
    // a kept menu from a rebuilt one. The plain pointer box is read there only after row and menu
    // have been asserted.
    QPointer<QObject> menu = row->findChild<QObject*>(u"actionsMenu"_qs);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(WaitUntil([&] { return menu->property("opened").toBool(); }, Limit));
    // Typing begins once the colleagues have loaded and the window is still, so that a late change
    // in the menu is not mistaken for an effect of the requests that arrive below.
    ASSERT_TRUE(WaitUntil([&] { return !support->Find(second)->IsLoadingColleagues() && Settled(); }, Limit));
    auto* box = menu->findChild<QQuickItem*>(u"notesDraft"_qs);
    ASSERT_TRUE(box);
    // The menu may stand taller than the window: the box takes the keys as a click on it would give them.
    box->forceActiveFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(WaitUntil([&] { return box->hasActiveFocus(); }, Limit));
    for (const char key : std::string_view("toner"))
        QTest::keyClick(main, key);
    // Shows that the keys reached the box and that its text reaches the request, before anything
    // else changes.
    ASSERT_TRUE(WaitUntil([&] { return support->Find(second)->NotesDraft() == u"toner"_qs; }, Limit));

    // A third request arrives on top, and the fourth ends.
    const QUuid third = QUuid::createUuid();
    const QJsonObject arriving = ControlledRequest(third, now, 10);
    state.SupportRequests.append(arriving);
    state.RequestOwners.insert(third, claire);
    Tarnivex::ServerDouble::PushRequest(server, arriving);
    // Built again with the same id, time and age and with another status, so it reads as news of
    // the request already listed.
    QJsonObject ended = ControlledRequest(fourth, now, 60);
    ended.insert(u"status"_qs, u"ended"_qs);
    Tarnivex::ServerDouble::PushRequest(server, ended);
    ASSERT_TRUE(WaitUntil([&] { return support->Find(third) != nullptr && support->Find(fourth) == nullptr; },
                          Limit));
    // The model has changed by now. Draining the events gives the view its turn, so that a row
    // about to be destroyed is gone before the pointers are looked at.
    Kestova::Testing::DrainEvents();

    ASSERT_TRUE(row) << "the row of a request that stayed is the same row";
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->property("opened").toBool()) << "the open menu stays open";
    EXPECT_EQ(box->property("text").toString(), u"toner"_qs);
    EXPECT_TRUE(box->hasActiveFocus()) << "the technician goes on typing where they were";
    // A row that survived but was handed another request would pass the checks on the menu and
    // fail here.
    EXPECT_EQ(row->property("item").value<QObject*>(), support->Find(second));
}

TEST_F(HomeView, KeyboardReachesTheSections)
{
    QQuickItem* options = Find("navOptions");
    ASSERT_TRUE(options);
    // The reason given is that of the Tab key, so the entry takes the focus as it would from the
    // keyboard. Space then has to work on the entry itself, without a click.
    options->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(main, Qt::Key_Space);
    // The page has changed before Shift+Tab is sent, so the step back starts from a menu that is
    // no longer busy with the first key.
    ASSERT_TRUE(WaitUntil([&] { return Home()->IsOptions(); }, Limit));
    // Shift+Tab goes back up the menu, to the Account item, and Enter opens it.
    QTest::keyClick(main, Qt::Key_Backtab);
    QTest::keyClick(main, Qt::Key_Return);
    EXPECT_TRUE(WaitUntil([&] { return Home()->IsAccount(); }, Limit));
}

TEST_F(HomeView, TheMenuCollapsesWhenNarrowAndTheToggleHoldsUntilTheWidthCrossesBack)
{
    QQuickItem* menu = Find("sideMenu");
    ASSERT_TRUE(WaitUntil([&] { return Settled() && menu->width() == 236; }, Limit));
    // Lifted so that the window's own minimum cannot keep it from shrinking to 990.
    main->setMinimumWidth(0);
    main->resize(990, 760);
    ASSERT_TRUE(WaitUntil([&] { return Home()->IsSidebarCollapsed() && menu->width() == 68; }, Limit));
    EXPECT_FALSE(Find("navSessions")->findChild<QQuickItem*>(u"navLabel"_qs)->isVisible());
    Click(Find("sidebarToggle"));
    ASSERT_TRUE(WaitUntil([&] { return !Home()->IsSidebarCollapsed() && menu->width() == 236; }, Limit));
    // The toggle opened the menu without changing what the page thinks of its width: at 990 it is
    // still narrow, and the menu stays open only because the technician asked.
    EXPECT_TRUE(Home()->IsNarrow()) << "window " << main->width();
    Click(Find("sidebarToggle"));
    // The second click leaves the menu collapsed, so when it opens at 1200 that is the effect of
    // the width and not a state left over from the first click.
    ASSERT_TRUE(WaitUntil([&] { return Home()->IsSidebarCollapsed(); }, Limit));
    main->resize(1200, 760);
    EXPECT_TRUE(WaitUntil([&] { return !Home()->IsSidebarCollapsed() && menu->width() == 236; }, Limit))
        << "window " << main->width() << ", page narrow " << Home()->IsNarrow() << ", collapsed "
        << Home()->IsSidebarCollapsed() << ", menu " << menu->width();
}

TEST_F(HomeView, ScreenshotsOfEverySectionInEveryThemeLightAndDark)
{
    using Tarnivex::Contracts::AppearanceOptions;
    using Tarnivex::Contracts::ThemeBrightness;
    using Tarnivex::Contracts::ThemeFamily;
    const std::pair<ThemeFamily, const char*> families[] = {{ThemeFamily::Classic, "classic"},
                                                            {ThemeFamily::Kestova, "kestova"},
                                                            {ThemeFamily::Signal, "signal"},
                                                            {ThemeFamily::Workshop, "workshop"},
                                                            {ThemeFamily::Contrast, "contrast"}};
    // The counters show with the list's first load.
    ASSERT_TRUE(WaitUntil([&] { return Home()->Support()->IsLoaded(); }, Limit));
    // Five families, two brightnesses and six sections make 60 pictures, with names such as
    // teamSection-classic-dark.
    for (const auto& [family, familyName] : families) {
        // Index 0 is for light and 1 for dark, both taken from the content panel of the sessions
        // section. They are compared once both brightnesses of the family have been shown.
        int lightness[2] = {0, 0};
        for (const ThemeBrightness brightness : {ThemeBrightness::Light, ThemeBrightness::Dark}) {
            const bool dark = brightness == ThemeBrightness::Dark;
            // Changes the theme under the running page, so items that already exist have to take
            // the new colours.
            Tarnivex::Themes::ThemeManager::Current().Change(AppearanceOptions(family, brightness));
            for (int section = 0; section < 6; ++section) {
                Home()->showSection(section);
                const QImage shot = Grab();
                ASSERT_FALSE(shot.isNull());
                const QString name = QString::fromLatin1(SectionNames[section]) + u'-' +
                                     QString::fromLatin1(familyName) + (dark ? u"-dark"_qs : u"-light"_qs);
                Save(shot, name);
                // The side menu and the content panel are painted in their theme's colours.
                const QColor side = shot.pixelColor(QPoint(6, shot.height() / 2));
                const QColor content =
                    shot.pixelColor(QPoint(int(Find("sideMenu")->width()) + 10, shot.height() - 60));
                EXPECT_TRUE(Near(side, Find("sideMenu")->property("color").value<QColor>()))
                    << name.toStdString();
                EXPECT_TRUE(Near(content, Find("contentPanel")->property("color").value<QColor>()))
                    << name.toStdString();
                if (section == 0) {
                    lightness[dark ? 1 : 0] = content.lightness();
                    ExpectLinesInThePalettesColours(shot, name);
                }
                ExpectTextsFit(Find(SectionNames[section]), name);
            }
        }
        EXPECT_LT(lightness[1], lightness[0])
            << familyName << ": the dark content is darker than the light one";
    }
}

TEST_F(HomeView, EverySectionInTheFourLanguages)
{
    using Tarnivex::Localization::AppLanguage;
    using Tarnivex::Localization::CurrentLanguage;
    const std::pair<const AppLanguage*, const char*> languages[] = {{&AppLanguage::English(), "en"},
                                                                    {&AppLanguage::French(), "fr"},
                                                                    {&AppLanguage::German(), "de"},
                                                                    {&AppLanguage::Italian(), "it"}};
    for (const auto& [language, tag] : languages) {
        // Applied while the page is open: the title and the menu have to follow without a new page
        // being built.
        CurrentLanguage::Apply(*language);
        for (int section = 0; section < 6; ++section) {
            Home()->showSection(section);
            const QString name = QString::fromLatin1(SectionNames[section]) + u'-' + QString::fromLatin1(tag);
            EXPECT_EQ(Find("sectionTitle")->property("text").toString(), Home()->SectionTitle()) << tag;
            const QImage shot = Grab();
            ASSERT_FALSE(shot.isNull());
            Save(shot, name);
            ExpectTextsFit(Find(SectionNames[section]), name);
            ExpectTextsFit(Find("sideMenu"), name + u" menu"_qs);
        }
    }
    // The language holds for the whole process, and other tests compare English texts. TearDown
    // resets the theme but not the language, so the test puts it back itself.
    CurrentLanguage::Apply(AppLanguage::English());
}

TEST_F(HomeView, TheAccountSectionShowsTheTechnicianAndOpensTheNotices)
{
    Click(Find("navAccount"));
    QQuickItem* licences = Find("accountSection")->findChild<QQuickItem*>(u"thirdPartyLicenses"_qs);
    ASSERT_TRUE(licences);
    EXPECT_EQ(licences->property("text").toString(), u"Third-party licenses"_qs);
    QQuickItem* title = Find("accountSection")->findChild<QQuickItem*>(u"cardTitle"_qs);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), server.State().Technicians.front().DisplayName);
    Click(licences);
    // The notices window is kept in a property of the home page's root item, which is reached here
    // as the parent of the item named frame.
    QQuickItem* page = Find("frame")->parentItem();
    ASSERT_TRUE(WaitUntil(
        [&] { return qvariant_cast<QQuickWindow*>(page->property("noticesWindow")) != nullptr; }, Limit));
    qvariant_cast<QQuickWindow*>(page->property("noticesWindow"))->close();
}

TEST_F(HomeViewOfAnAdministrator, TheAccessGroupsWindowOpensOnceAndAnewAfterItClosed)
{
    Click(Find("navDevices"));
    auto* windows = main->findChild<Tarnivex::Home::HomeWindows*>(u"homeWindows"_qs);
    ASSERT_TRUE(windows);
    QQuickItem* button = Find("devicesSection")->findChild<QQuickItem*>(u"accessGroups"_qs);
    Click(button);
    ASSERT_TRUE(WaitUntil([&] { return windows->AccessWindow() != nullptr; }, Limit));
    // A QPointer, since closing the window may destroy it, and the address of a destroyed window
    // could be used again for the next one.
    QPointer<QQuickWindow> first = windows->AccessWindow();
    EXPECT_EQ(first->transientParent(), main) << "owned by the main window";
    EXPECT_TRUE(QTest::qWaitForWindowExposed(first));
    // The main window is made active so that the second click comes from there, with the access
    // window already open behind the request.
    main->requestActivate();
    Click(button);
    EXPECT_EQ(windows->AccessWindow(), first.data()) << "asking again brings the open one forward";
    first->close();
    // The window and the model it worked on must both be gone before the next click; a model left
    // behind could be picked up by the new window.
    ASSERT_TRUE(WaitUntil(
        [&] { return windows->AccessWindow() == nullptr && Home()->Devices()->AccessModel() == nullptr; },
        Limit));
    Click(button);
    ASSERT_TRUE(WaitUntil([&] { return windows->AccessWindow() != nullptr; }, Limit));
    EXPECT_NE(windows->AccessWindow(), first.data()) << "a new window on a fresh access model";
    windows->AccessWindow()->close();
}

// The page's screen views share the console's screen settings, not settings of the page's own.
TEST_F(HomeView, ThePagesScreenViewsShareTheConsolesScreenSettings)
{
    auto* windows = main->findChild<Tarnivex::Home::HomeWindows*>(u"homeWindows"_qs);
    ASSERT_TRUE(windows);
    // Compared by address: the same object has to be used in both places, as equal values in two
    // objects would drift apart at the first change.
    EXPECT_EQ(windows->ScreenSettings(), &services->ScreenSettings());
}

TEST_F(HomeView, SignOutFromTheMenuShowsTheSignInPage)
{
    // The connecting page that came first has a sign-out button of its own: the side menu's is the one.
    QQuickItem* button = Find("sideMenu")->findChild<QQuickItem*>(u"signOut"_qs);
    Click(button);
    // The model leaves with the change of page and the menu with its items, so the wait asks for
    // both.
    EXPECT_TRUE(WaitUntil([&] { return Home() == nullptr && Find("sideMenu") == nullptr; }, Limit))
        << "home " << (Home() != nullptr) << ", signing out " << (Home() && Home()->IsSigningOut())
        << ", menu " << (Find("sideMenu") != nullptr);
    // The navigator is still signing out after the page has changed. Waiting for it keeps TearDown
    // from starting in the middle.
    EXPECT_TRUE(WaitUntil([&] { return !navigator->IsSigningOut(); }, Limit))
        << "the stored chats are deleted";
}

// Team section.

class HomeViewTeam : public HomeView {
protected:
    // A member row and what it holds; entering the section loads the team, and the rows follow what the
    // double answered last.
    QQuickItem* Row(int index) const
    {
        // Null while there is no such row; the tests wait on that to see a row come or go.
        return Visual(Find("teamSection"), u"teamMember"_qs + QString::number(index));
    }
    QQuickItem* InRow(int index, const char* name) const
    {
        QQuickItem* row = Row(index);
        return row ? Visual(row, QString::fromLatin1(name)) : nullptr;
    }
    std::string TextIn(int index, const char* name) const
    {
        QQuickItem* item = InRow(index, name);
        // A missing item gives a text instead of a null pointer, so a wait may begin before the
        // row exists, and a failed comparison shows that the item was absent.
        return item ? item->property("text").toString().toStdString() : "(none)";
    }
    // The tool tip that the item declares (the theme's tool tip inside it).
    static std::string TipOf(QQuickItem* item)
    {
        // Goes through the whole subtree, since the tip may lie several levels down, and takes the
        // first one found.
        for (QObject* child : item->findChildren<QObject*>())
            if (child->inherits("QQuickToolTip"))
                return child->property("text").toString().toStdString();
        return "(none)";
    }
    // The thickness of the rule along the top of a row's frame.
    qreal TopRule(int index) const
    {
        // The frame's thickness reaches C++ either as a JavaScript object or as a map, depending
        // on how QML holds it. Both carry a value named top.
        const QVariant thickness = InRow(index, "rowFace")->property("thickness");
        return thickness.canConvert<QJSValue>()
                   ? qvariant_cast<QJSValue>(thickness).property(u"top"_qs).toNumber()
                   : thickness.toMap().value(u"top"_qs).toReal();
    }
    void ShowTeam()
    {
        Click(Find("navTeam"));
        // The tests read rows up to index 4, so that row shows that the list is there. Entering
        // the section is what loads the team, so changes to the double's technicians belong before
        // this call.
        ASSERT_TRUE(WaitUntil([&] { return Home()->IsTeam() && Row(4) != nullptr && Settled(); }, Limit));
    }
};

// What a technician reads of each colleague: the presence dot following online and support sessions, the
// sessions badge beside the name, the role and e-mail line, and the state both as text and as the avatar's
// tip; the first row has no rule under the card header, the later ones do.
TEST_F(HomeViewTeam, EachRowShowsPresenceSessionsRoleEmailAndState)
{
    auto& technicians = server.State().Technicians;
    // Index 1 is online with one session, and index 2 is offline with two. With the untouched rows
    // this gives three dots: online, online with a session, and a session alone. One session reads
    // without a number, two with it.
    technicians[1].Assistances = 1;
    technicians[2].Online = false;
    technicians[2].Assistances = 2;
    ShowTeam();
    ASSERT_TRUE(WaitUntil([&] { return TextIn(2, "memberState") == "Offline"; }, Limit));

    const struct {
        const char* name;
        const char* detail;
        const char* presence;
        const char* badge; // null: no badge
        const char* state;
    } rows[] = {
        {"Claire Martin (you)", "Technician  ·  claire@kestova.test", "presence online", nullptr, "Online"},
        {"Hugo Bernard", "Technician  ·  hugo@kestova.test", "presence online session",
         "In a support session", "Online"},
        {"Léa Dubois", "Technician  ·  lea@kestova.test", "presence session",
         "2 support sessions in progress", "Offline"},
        {"Marc Petit", "Technician · Directory  ·  ACME\\marc", "presence online", nullptr, "Online"},
    };
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        // Asserted first because the checks below use these items without testing them for null.
        for (const char* part : {"presence", "assistancesBadge", "memberAvatar", "rowFace"})
            ASSERT_TRUE(InRow(i, part)) << part;
        EXPECT_EQ(TextIn(i, "memberName"), row.name);
        EXPECT_EQ(TextIn(i, "memberDetail"), row.detail);
        EXPECT_EQ(InRow(i, "presence")->property("classes").toString().toStdString(), row.presence);
        EXPECT_EQ(InRow(i, "assistancesBadge")->isVisible(), row.badge != nullptr);
        // The label counts only where the badge shows; what a hidden badge holds is left open.
        if (row.badge)
            EXPECT_EQ(TextIn(i, "assistancesLabel"), row.badge);
        EXPECT_EQ(TextIn(i, "memberState"), row.state);
        EXPECT_EQ(TipOf(InRow(i, "memberAvatar")), row.state);
        EXPECT_EQ(TopRule(i), i == 0 ? 0.0 : 1.0);
    }
    // A dot of the avatar's own size and place: it overhangs the bottom-right corner by 3.
    QQuickItem* avatar = InRow(0, "memberAvatar");
    QQuickItem* dot = InRow(0, "presence");
    EXPECT_EQ(dot->width(), 11.0);
    // With a width of 11 the dot begins 8 before the avatar's right edge and ends 3 past it.
    EXPECT_EQ(dot->x() + dot->width(), avatar->width() + 3);
    EXPECT_EQ(dot->y() + dot->height(), avatar->height() + 3);
    ExpectTextsFit(Find("teamSection"), u"teamSection with sessions"_qs);
    Save(Grab(), u"teamSection-sessions"_qs); // for the reader of the test's output
}

// A long name and a long role and e-mail line are cut inside the middle column; the avatar and the state
// keep their widths and the row stays inside the card.
TEST_F(HomeViewTeam, LongTextsAreCutInsideTheMiddleColumn)
{
    auto& member = server.State().Technicians[4];
    // The name comes to 305 characters and the address to 283, so both have to be cut in a window
    // 1200 wide.
    member.DisplayName = u"Nina "_qs + QString(u"Roux-"_qs).repeated(60);
    member.Email = QString(u"nina.roux"_qs).repeated(30) + u"@kestova.test"_qs;
    member.Assistances = 3;
    ShowTeam();
    ASSERT_TRUE(
        WaitUntil([&] { return TextIn(4, "assistancesLabel") == "3 support sessions in progress"; }, Limit));
    ASSERT_TRUE(WaitUntil([&] { return Settled(); }, Limit));
    EXPECT_TRUE(InRow(4, "memberName")->property("truncated").toBool());
    EXPECT_TRUE(InRow(4, "memberDetail")->property("truncated").toBool());
    QQuickItem* state = InRow(4, "memberState");
    // At least as wide as its own text: the long name beside it must not squeeze the state.
    EXPECT_GE(state->width(), state->property("contentWidth").toReal());
    EXPECT_EQ(InRow(4, "memberAvatar")->width(), InRow(0, "memberAvatar")->width());
    // The right edges of the row and of the state are both mapped into the card, so that the three
    // can be compared in one set of coordinates.
    const qreal right = Row(4)->mapToItem(Find("teamCard"), QPointF(Row(4)->width(), 0)).x();
    EXPECT_LE(state->mapToItem(Find("teamCard"), QPointF(state->width(), 0)).x(), right);
    EXPECT_LE(right, Find("teamCard")->width() + 8.5)
        << "the row's frame overhangs the card by its margin only";
    // The badge no longer fits beside the cut name: it stands under it.
    QQuickItem* badge = InRow(4, "assistancesBadge");
    EXPECT_TRUE(badge->isVisible());
    EXPECT_GT(badge->y(), InRow(4, "memberName")->y());
    Save(Grab(), u"teamSection-long"_qs);
}

// A failed load shows the reason in the card's alert and keeps the rows; coming back to the section loads
// again and the alert goes.
TEST_F(HomeViewTeam, AFailedLoadShowsItsAlertAndKeepsTheRows)
{
    ShowTeam();
    QQuickItem* banner = Find("teamError");
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());
    // Prepared only now, after ShowTeam has filled the list: the refusal has to meet the second
    // load, when there are rows to keep.
    server.FailNext(u"/api/app/v1/team"_qs, 404, u"not_found"_qs);
    // The way through the sessions is needed because choosing the section that is already open
    // changes nothing and so loads nothing.
    Click(Find("navSessions"));
    Click(Find("navTeam"));
    ASSERT_TRUE(WaitUntil([&] { return banner->isVisible(); }, Limit));
    EXPECT_EQ(banner->property("classes").toString().toStdString(), "alert");
    EXPECT_EQ(Visual(banner, u"bannerText"_qs)->property("text").toString().toStdString(),
              "The server does not know this section yet: it will come with its next update.");
    EXPECT_EQ(TextIn(0, "memberName"), "Claire Martin (you)");
    Save(Grab(), u"teamSection-error"_qs);
    // The refusal was prepared for one request and has been used, so this load gets the double's
    // usual answer.
    Click(Find("navSessions"));
    Click(Find("navTeam"));
    EXPECT_TRUE(WaitUntil([&] { return !banner->isVisible(); }, Limit));
}

// Coming back to the section loads the team again: an unchanged team keeps its rows, a changed member
// brings new ones, and a team without members shows its summary and no row at all.
TEST_F(HomeViewTeam, ARefreshKeepsUnchangedRowsAndAnEmptyTeamShowsNone)
{
    ShowTeam();
    const QPointer<QQuickItem> first = Row(0);
    const auto reload = [&] {
        // Loading is false before a load starts as well as after it ends, so the wait also asks
        // for a higher number of requests. Without it the wait could end at once, on the old rows.
        const int loads = server.CountRequests("GET", u"/api/app/v1/team"_qs);
        Click(Find("navSessions"));
        Click(Find("navTeam"));
        ASSERT_TRUE(WaitUntil(
            [&] {
                return server.CountRequests("GET", u"/api/app/v1/team"_qs) > loads &&
                       !Home()->Team()->IsLoading() && Settled();
            },
            Limit));
    };
    reload();
    // The same item is expected, not an equal one. Had the row been destroyed, the QPointer would
    // be null and differ from the row now shown.
    EXPECT_EQ(Row(0), first.data()) << "the same rows";

    server.State().Technicians[0].Online = false;
    reload();
    ASSERT_TRUE(WaitUntil([&] { return TextIn(0, "memberState") == "Offline"; }, Limit));
    EXPECT_NE(Row(0), first.data());
    // Offline and without a session, the dot keeps its base class and gets neither online nor
    // session.
    EXPECT_EQ(InRow(0, "presence")->property("classes").toString().toStdString(), "presence");

    // Replaces one answer of the double, so its list of technicians can stay as it is.
    server.AnswerNext(u"/api/app/v1/team"_qs, 200, "application/json",
                      R"({"organizationName":"Atelier Vide","members":[],"showsAssistances":true})");
    reload();
    QQuickItem* card = Find("teamCard");
    EXPECT_EQ(Home()->Team()->Summary(), u"Atelier Vide: 0 members, 0 online.");
    EXPECT_TRUE(WaitUntil([&] { return Row(0) == nullptr; }, Limit));
    bool summaryShown = false;
    // The summary is looked for by its text among the items of the card; one visible match is
    // enough.
    for (QQuickItem* text : card->findChildren<QQuickItem*>())
        summaryShown |=
            text->isVisible() && text->property("text") == u"Atelier Vide: 0 members, 0 online."_qs;
    EXPECT_TRUE(summaryShown);
    EXPECT_FALSE(Find("teamError")->isVisible());
}

// Account section.

class HomeViewOfADirectoryAccount : public HomeView {
protected:
    void Prepare(Tarnivex::ServerDouble::DoubleState& state) override
    {
        // The directory flag decides which note the card shows. The name, role and organization
        // are long enough to need several lines, and the name begins with a small letter, which
        // puts the upper-casing of the initials to the test.
        auto& technician = state.Technicians.front();
        technician.FromDirectory = true;
        technician.DisplayName =
            u"marie-Claire de la Fontaine-Beauregard Montmorency-Saint-Exupéry "
            u"d'Aubigné de Castelnau-Villeneuve du Plessis-Bellière et de Rochechouart"_qs;
        technician.RoleLabel =
            u"Senior technician of the second-level support, of the field service and of the "
            u"installation of new workstations at the customers' premises"_qs;
        state.OrganizationName = u"Atelier Kestova, maintenance and support of the computers and networks of "
                                 u"small businesses and of the independent professions, Lyon"_qs;
    }
};

TEST_F(HomeView, TheAccountCardShowsTheTechnicianTheDetailsAndThePortalNote)
{
    Click(Find("navAccount"));
    QQuickItem* section = Find("accountSection");
    ASSERT_TRUE(WaitUntil([&] { return section->isVisible() && Settled(); }, Limit));
    const auto& claire = server.State().Technicians.front();
    const auto text = [&](const char* name) {
        // A missing item is reported by its name and read as an empty text, so the remaining
        // checks still run.
        QQuickItem* item = Visual(section, QString::fromLatin1(name));
        EXPECT_TRUE(item) << name;
        return item ? item->property("text").toString() : QString();
    };
    EXPECT_EQ(text("accountInitials"), u"CM"_qs);
    EXPECT_EQ(text("cardTitle"), claire.DisplayName);
    EXPECT_EQ(text("accountSummary"), claire.RoleLabel + u" · "_qs + server.State().OrganizationName);
    // In the order of the card: the position in this array is the number at the end of
    // accountLabel and accountValue.
    const std::pair<QString, QString> details[] = {{u"Name"_qs, claire.DisplayName},
                                                   {u"Email address"_qs, claire.Email},
                                                   {u"Organization"_qs, server.State().OrganizationName},
                                                   {u"Role"_qs, claire.RoleLabel}};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(text(qPrintable(u"accountLabel%1"_qs.arg(row))), details[row].first) << row;
        EXPECT_EQ(text(qPrintable(u"accountValue%1"_qs.arg(row))), details[row].second) << row;
    }
    QQuickItem* avatar = Visual(section, u"accountAvatar"_qs);
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->width(), 52);
    EXPECT_EQ(avatar->height(), 52);
    // A console account: only the portal note.
    EXPECT_TRUE(Visual(section, u"managedOnPortal"_qs)->isVisible());
    EXPECT_FALSE(Visual(section, u"managedByDirectory"_qs)->isVisible());
    EXPECT_EQ(text("managedOnPortal"),
              u"Password, two-factor authentication and permissions are managed on the web portal."_qs);
    EXPECT_EQ(
        Visual(section, u"accountSignOut"_qs)->property("contentItem").value<QObject*>()->property("text"),
        u"Sign out"_qs);

    // The licences open the one notices window; a second click only brings it forward.
    QQuickItem* page = Find("frame")->parentItem();
    // Reads the page's property anew at each call, so it follows the window as it opens and
    // closes. It needs the home page to exist; after the sign-out below the test relies on its own
    // QPointer.
    const auto notices = [&] { return qvariant_cast<QQuickWindow*>(page->property("noticesWindow")); };
    Click(Visual(section, u"thirdPartyLicenses"_qs));
    ASSERT_TRUE(WaitUntil([&] { return notices() != nullptr && notices()->isVisible(); }, Limit));
    QPointer<QQuickWindow> first = notices();
    // The notices window is open at this point, so the second click must find it and must not make
    // another.
    main->requestActivate();
    Click(Visual(section, u"thirdPartyLicenses"_qs));
    EXPECT_EQ(notices(), first.data());
    first->close();
    ASSERT_TRUE(WaitUntil([&] { return notices() == nullptr; }, Limit));
    // The page lets go of the window first and the window is destroyed after that, hence two
    // waits.
    EXPECT_TRUE(WaitUntil([&] { return first.isNull(); }, Limit)) << "a closed notices window goes";

    // The section's own sign-out button leaves the home page; a notices window open then stays open,
    // whatever the collector does, until the technician closes it.
    Click(Visual(section, u"thirdPartyLicenses"_qs));
    ASSERT_TRUE(WaitUntil([&] { return notices() != nullptr && notices()->isVisible(); }, Limit));
    QPointer<QQuickWindow> open = notices();
    Click(Visual(section, u"accountSignOut"_qs));
    EXPECT_TRUE(WaitUntil([&] { return Home() == nullptr && Find("sideMenu") == nullptr; }, Limit));
    EXPECT_TRUE(WaitUntil([&] { return !navigator->IsSigningOut(); }, Limit));
    // The page that opened the window is gone. If nothing but QML references had kept the window
    // alive, this collection would destroy it, and the QPointer would be null after the events are
    // drained.
    engine.collectGarbage();
    Kestova::Testing::DrainEvents();
    ASSERT_FALSE(open.isNull());
    EXPECT_TRUE(open->isVisible());
    open->close();
    EXPECT_TRUE(WaitUntil([&] { return open.isNull(); }, Limit));
}

TEST_F(HomeViewOfADirectoryAccount, LongValuesWrapBesideTheLabelColumnAndOnlyTheDirectoryNoteShows)
{
    Click(Find("navAccount"));
    QQuickItem* section = Find("accountSection");
    ASSERT_TRUE(WaitUntil([&] { return section->isVisible() && Settled(); }, Limit));
    // Only the first two words count, upper-cased.
    EXPECT_EQ(Visual(section, u"accountInitials"_qs)->property("text").toString(), u"MD"_qs);
    QQuickItem* directory = Visual(section, u"managedByDirectory"_qs);
    EXPECT_TRUE(directory->isVisible());
    EXPECT_FALSE(Visual(section, u"managedOnPortal"_qs)->isVisible());
    EXPECT_EQ(directory->property("text").toString(),
              u"Your password (your Windows password), name, email address and role come from your "
              u"company's Active Directory. Two-factor authentication is managed on the web portal."_qs);

    // Wide and narrow windows: the card keeps within 880 and within the section; the labels keep 200;
    // the long values wrap in the value column.
    for (const int width : {1200, 1000}) {
        main->resize(width, 760);
        // The layout and the window system may follow a resize at different times. The wait
        // therefore asks that the menu and the section add up to the new width and that a grabbed
        // picture has it too.
        ASSERT_TRUE(WaitUntil(
            [&] {
                return Settled() && section->width() + Find("sideMenu")->width() == width &&
                       main->grabWindow().width() == width;
            },
            Limit))
            << width << ": section " << section->width();
        QQuickItem* card = Visual(section, u"accountCard"_qs);
        EXPECT_LE(card->width(), 880) << width;
        // At 1200 the menu takes 236 and leaves 964 for the section. Less 48 that is 916, so there
        // the limit of 880 is the tighter one.
        EXPECT_LE(card->width(), section->width() - 48) << width;
        EXPECT_GT(card->width(), 0) << width;
        for (int row = 0; row < 4; ++row) {
            QQuickItem* label = Visual(section, u"accountLabel%1"_qs.arg(row));
            QQuickItem* value = Visual(section, u"accountValue%1"_qs.arg(row));
            ASSERT_TRUE(label && value) << row;
            EXPECT_EQ(label->width(), 200) << width << " row " << row;
            // The value begins where the 200 of the label end, with 1 allowed for rounding.
            EXPECT_NEAR(value->x(), label->x() + 200, 1) << width << " row " << row;
            EXPECT_LE(value->mapToItem(card, QPointF(value->width(), 0)).x(), card->width() + 1)
                << width << " row " << row;
        }
        // Row 1, the email address, is left out: Prepare gives a long name, organization and role
        // but no long address.
        for (const int row : {0, 2, 3})
            EXPECT_GT(Visual(section, u"accountValue%1"_qs.arg(row))->property("lineCount").toInt(), 1)
                << width << " row " << row;
        EXPECT_GT(Visual(section, u"cardTitle"_qs)->property("lineCount").toInt(), 1) << width;
        ExpectTextsFit(section, u"a directory account, window %1"_qs.arg(width));
        Save(Grab(), u"accountSection-directory-%1"_qs.arg(width));
    }
}

// Side menu entries.

TEST_F(HomeView, TheMenuEntriesShowTheirCountAsABadgeExpandedAndAsAPipCollapsed)
{
    QQuickItem* devices = Find("navDevices");
    QQuickItem* sessions = Find("navSessions");
    const auto part = [&](QQuickItem* entry, const char* name) {
        QQuickItem* found = Visual(entry, QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    };
    // The double lists one online computer; the request list loads empty.
    ASSERT_TRUE(WaitUntil(
        [&] { return Home()->Devices()->OnlineCount() == 1 && Home()->Support()->IsEmpty(); }, Limit));
    ASSERT_TRUE(WaitUntil([&] { return Settled(); }, Limit));
    EXPECT_TRUE(part(devices, "badge")->isVisible());
    EXPECT_EQ(Visual(part(devices, "badge"), u"badgeText"_qs)->property("text").toString(), u"1"_qs);
    // The wait above has seen the request list empty, so the missing badge stands for a count of 0
    // and not for a list that has not loaded.
    EXPECT_FALSE(part(sessions, "badge")->isVisible()) << "no badge for a loaded empty list";
    EXPECT_FALSE(part(devices, "pip")->isVisible()) << "no pip while expanded";
    EXPECT_TRUE(part(devices, "navLabel")->isVisible());

    main->setMinimumWidth(0);
    main->resize(990, 760);
    // Collapsing swaps one form of the count for the other, so the window has to settle before the
    // badge and the pip are compared.
    ASSERT_TRUE(WaitUntil([&] { return Home()->IsSidebarCollapsed() && Settled(); }, Limit));
    QQuickItem* pip = part(devices, "pip");
    EXPECT_TRUE(pip->isVisible());
    EXPECT_EQ(Visual(pip, u"pipText"_qs)->property("text").toString(), u"1"_qs);
    EXPECT_FALSE(part(devices, "badge")->isVisible());
    EXPECT_FALSE(part(devices, "navLabel")->isVisible());
    EXPECT_FALSE(part(sessions, "pip")->isVisible()) << "no pip at 0";
    // The pip: a round 18 high in the primary colour, set off from the icon by a ring in the menu's colour,
    // overhanging the icon's lower right corner by 12 and 8.
    QQuickItem* glyph = part(devices, "navGlyph");
    EXPECT_EQ(pip->height(), 18);
    EXPECT_GE(pip->width(), 18);
    // The pip's lower right corner is mapped into the icon's coordinates, where the overhang is
    // simply what lies beyond the icon's width and height.
    const QPointF corner = pip->mapToItem(glyph, QPointF(pip->width(), pip->height()));
    EXPECT_NEAR(corner.x(), glyph->width() + 12, 0.5);
    EXPECT_NEAR(corner.y(), glyph->height() + 8, 0.5);
    const QImage shot = Grab();
    Save(shot, u"sideMenu-collapsed"_qs);
    // With a height of 18 this is y 3: inside the pip but above the middle, where the figure
    // stands. The ring is sampled at y 0.5, in the top row of the pip.
    const QPoint middle = pip->mapToScene(QPointF(pip->width() / 2, pip->height() / 2 - 6)).toPoint();
    const QPoint ring = pip->mapToScene(QPointF(pip->width() / 2, 0.5)).toPoint();
    // Scene points are in logical pixels and the picture is in device pixels, so the point is
    // multiplied by the ratio: at a ratio of 2 the point 30, 40 is read at 60, 80.
    EXPECT_TRUE(
        Near(shot.pixelColor(middle * main->devicePixelRatio()), pip->property("color").value<QColor>()));
    EXPECT_TRUE(Near(shot.pixelColor(ring * main->devicePixelRatio()),
                     Find("sideMenu")->property("color").value<QColor>()));
}

// Options section.

TEST_F(HomeView, TheOptionsSectionShowsItsSixCardsInOrderWithTheLinuxDevicesNote)
{
    Click(Find("navOptions"));
    ASSERT_TRUE(WaitUntil([&] { return Find("optionsSection")->isVisible() && Settled(); }, Limit));
    const std::pair<const char*, QString> cards[] = {{"soundOptions", u"Sound"_qs},
                                                     {"cameraOptions", u"Camera"_qs},
                                                     {"screenOptions", u"Customers' screens"_qs},
                                                     {"appearanceOptions", u"Appearance"_qs},
                                                     {"languageOptions", u"Language"_qs},
                                                     {"updateOptions", u"Updates"_qs}};
    // The top of the card before, in scene coordinates. It starts at -1 so that a first card at 0
    // would still count as following.
    qreal above = -1;
    for (const auto& [name, title] : cards) {
        QQuickItem* card = Find(name);
        ASSERT_TRUE(card) << name;
        EXPECT_TRUE(card->isVisible()) << name;
        EXPECT_EQ(card->property("classes").toString(), u"section"_qs) << name << ": a card of its own";
        const QPointF top = card->mapToScene(QPointF(0, 0));
        EXPECT_GT(top.y(), above) << name << " follows the card before it";
        above = top.y();
        QQuickItem* heading = card->findChild<QQuickItem*>(u"cardTitle"_qs);
        ASSERT_TRUE(heading) << name;
        EXPECT_EQ(heading->property("text").toString(), title);
        EXPECT_EQ(heading->property("classes").toString(), u"heading"_qs);
        QQuickItem* description = card->findChild<QQuickItem*>(u"cardDescription"_qs);
        ASSERT_TRUE(description) << name;
        EXPECT_TRUE(description->isVisible()) << name;
        EXPECT_EQ(description->property("classes").toString(), u"secondary small"_qs) << name;
    }
    const QString version =
        Find("updateOptions")->findChild<QQuickItem*>(u"cardDescription"_qs)->property("text").toString();
    EXPECT_TRUE(version.startsWith(u"Installed version: "_qs)) << version.toStdString();
    // The placeholder stands where the version goes; finding it in the text would mean that
    // nothing was filled in.
    EXPECT_FALSE(version.contains(u"{0}"_qs)) << version.toStdString();

    // Whether the named item inside `from` shows; none where there is no such item.
    const auto shows = [](QQuickItem* from, const char* name) -> std::optional<bool> {
        auto* item = from->findChild<QQuickItem*>(QString::fromLatin1(name));
        // A missing item gives nullopt, which equals neither true nor false, so a renamed or
        // removed item fails the check instead of passing for hidden.
        return item ? std::optional<bool>(item->isVisible()) : std::nullopt;
    };
    // The sound server's default devices are used here: no device list, no device warning, the note.
    QQuickItem* sound = Find("soundOptions");
    for (const char* hidden : {"microphoneBlock", "speakersBlock", "microphone", "microphoneWarning",
                               "speakers", "speakersWarning"})
        EXPECT_EQ(shows(sound, hidden), false) << hidden;
    EXPECT_EQ(shows(sound, "linuxDevices"), true);
    // The at-start check boxes belong to the sound card, under a semi-bold title rather than a heading.
    QQuickItem* atStart = sound->findChild<QQuickItem*>(u"atStartTitle"_qs);
    ASSERT_TRUE(atStart);
    EXPECT_EQ(atStart->property("text").toString(), u"At the start of each support session"_qs);
    EXPECT_EQ(qvariant_cast<QFont>(atStart->property("font")).weight(), QFont::DemiBold);
    EXPECT_EQ(shows(sound, "microphoneAtStart"), true);
    EXPECT_EQ(shows(sound, "clientSoundAtStart"), true);

    // A camera can be chosen on Linux: its list spans the card, the note for other systems never shows.
    QQuickItem* camera = Find("cameraOptions");
    QQuickItem* cameras = camera->findChild<QQuickItem*>(u"camera"_qs);
    ASSERT_TRUE(cameras);
    EXPECT_TRUE(cameras->isVisible());
    EXPECT_NEAR(cameras->width(), camera->width(), 1);
    EXPECT_EQ(cameras->property("currentText").toString(), u"Automatic (first camera found)"_qs);
    EXPECT_EQ(shows(camera, "noCamera"), false);
    EXPECT_EQ(shows(camera, "cameraWarning"), false);

    // Theme and mode side by side, equally wide, each under its label.
    QQuickItem* theme = Find("theme");
    QQuickItem* brightness = Find("brightness");
    ASSERT_TRUE(theme && brightness);
    EXPECT_NEAR(theme->mapToScene(QPointF(0, 0)).y(), brightness->mapToScene(QPointF(0, 0)).y(), 1);
    EXPECT_GT(brightness->mapToScene(QPointF(0, 0)).x(), theme->mapToScene(QPointF(theme->width(), 0)).x());
    EXPECT_NEAR(theme->width(), brightness->width(), 1);
    // The two boxes and a gap of 12 fill the card; being equally wide, each has half of the card
    // less 6.
    EXPECT_NEAR(theme->width() + brightness->width() + 12, Find("appearanceOptions")->width(), 1);
    EXPECT_EQ(theme->property("currentText").toString(), u"Kestova"_qs);
    EXPECT_EQ(brightness->property("currentText").toString(), u"Same as the system"_qs);

    QQuickItem* language = Find("languageOptions");
    QQuickItem* languages = language->findChild<QQuickItem*>(u"language"_qs);
    ASSERT_TRUE(languages);
    EXPECT_NEAR(languages->width(), language->width(), 1);
    EXPECT_EQ(shows(language, "restartRow"), false);
    ExpectTextsFit(Find("optionsSection"), u"options"_qs);
}

TEST_F(HomeView, ChoosingAnotherLanguageOffersTheRestartAndTheRunningOneHidesIt)
{
    Click(Find("navOptions"));
    QQuickItem* language = Find("language");
    ASSERT_TRUE(language);
    EXPECT_EQ(language->property("count").toInt(), 5);
    QQuickItem* row = Find("restartRow");
    QQuickItem* restart = Find("restartNow");
    ASSERT_TRUE(row && restart);
    const auto saved = [&] { return server.State().Technicians.front().PreferredLanguage; };
    // The index is the entry's place in the list: 1 saves en, 2 fr and 3 de. The choices alternate
    // between a language that needs a restart and one that does not, so the row has to change at
    // each step from the second on.
    const struct {
        int index;
        QString tag;
        bool restart;
    } choices[] = {{2, u"fr"_qs, true}, {1, u"en"_qs, false}, {3, u"de"_qs, true}, {0, QString(), false}};
    for (const auto& choice : choices) {
        // Sends the box's own signal with the index, as a choice made by hand would, without
        // opening the list.
        QMetaObject::invokeMethod(language, "activated", Q_ARG(int, choice.index));
        // The choice travels to the double and is saved there, so it has to be waited for. The
        // restart row is read once the save has arrived.
        EXPECT_TRUE(WaitUntil([&] { return saved() == choice.tag; }, Limit))
            << "the account keeps " << choice.tag.toStdString() << ", has " << saved().toStdString();
        EXPECT_EQ(row->isVisible(), choice.restart) << choice.index;
        if (choice.restart) {
            EXPECT_EQ(restart->property("classes").toString(), u"accent"_qs);
            EXPECT_TRUE(restart->isEnabled()) << "no customer is connected";
            EXPECT_EQ(Find("restartNotice")->property("text").toString(),
                      u"The new language will apply when the application restarts."_qs);
        }
    }
}

TEST_F(HomeView, CheckingForUpdatesShowsTheOutcomeAndNoInstallRow)
{
    Click(Find("navOptions"));
    QQuickItem* status = Find("updateStatus");
    QQuickItem* check = Find("checkForUpdates");
    ASSERT_TRUE(status && check);
    EXPECT_FALSE(status->isVisible()) << "no status before the first check";
    QQuickItem* install = Find("installRow");
    ASSERT_TRUE(install);
    EXPECT_FALSE(install->isVisible());
    EXPECT_EQ(check->property("classes").toString(), QString()) << "the toolkit's default button";
    // The last card lies below the fold of the window: the area scrolls down to it.
    QQuickItem* area = Find("optionsSection");
    auto* content = qvariant_cast<QQuickItem*>(area->property("contentItem"));
    ASSERT_TRUE(content);
    // Without more content than the area can show there would be nothing to scroll, and the next
    // step would prove nothing.
    ASSERT_GT(content->property("contentHeight").toReal(), content->height());
    // The furthest position is the height of the content less the visible height: 1500 of content
    // in an area of 700 ends at 800.
    content->setProperty("contentY", content->property("contentHeight").toReal() - content->height());
    const QRectF shown = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
    const QRectF button = check->mapRectToScene(QRectF(0, 0, check->width(), check->height()));
    // The whole button must lie inside the area, not just a part of it, so that the click below
    // lands on something the technician could see.
    EXPECT_TRUE(shown.contains(button)) << "the check button can be scrolled into view";
    Click(check);
    // The status may show while the check is still running; the button being enabled again marks
    // its end, and the text is final by then.
    ASSERT_TRUE(WaitUntil([&] { return status->isVisible() && check->isEnabled(); }, Limit));
    EXPECT_EQ(
        status->property("text").toString(),
        u"This copy of Kestova Console was not installed by its setup program: it cannot be updated."_qs);
    EXPECT_FALSE(install->isVisible());
}

} // namespace

// Network section

namespace {

// Nothing listens on the discard port of the loopback: every probe of these addresses fails.
QJsonArray DeadRelay()
{
    // The TURN address carries credentials, because one without them is not probed at all. Here
    // the probes have to run and fail.
    return {u"stun:127.0.0.1:9"_qs, u"turn:alice:s3cret@127.0.0.1:9"_qs};
}

// A relay as the server describes it; an undefined value leaves its key out.
QJsonObject RelayState(const QString& host, const QJsonValue& online, const QJsonValue& fill)
{
    QJsonObject relay{{u"host"_qs, host}, {u"activeAssistances"_qs, 1}, {u"urls"_qs, DeadRelay()}};
    // A key left out is not the same as false or 0: without online the relay reads "Not checked
    // yet", and without fill it has no load bar.
    if (!online.isUndefined())
        relay.insert(u"online"_qs, online);
    if (!fill.isUndefined())
        relay.insert(u"fill"_qs, fill);
    return relay;
}

class HomeViewNetwork : public HomeView {
protected:
    Tarnivex::App::NetworkStatusViewModel* Network() const { return Home()->Network(); }
    QQuickItem* Section() const { return Find("networkSection"); }

    static QString Text(QQuickItem* item) { return item ? item->property("text").toString() : u"(none)"_qs; }

    // The section's relay rows, each by its index.
    QQuickItem* Relay(int index) const { return Visual(Section(), u"relay"_qs + QString::number(index)); }

    static QColor Brush(QQuickItem* styled, const char* key)
    {
        QColor color;
        // The palette is the one the item itself carries, reached by name through the meta-object
        // because the property holds it as a QObject. The call runs directly, so the colour is
        // filled in when it returns.
        QMetaObject::invokeMethod(qvariant_cast<QObject*>(styled->property("themePalette")), "color",
                                  Q_RETURN_ARG(QColor, color), Q_ARG(QString, QString::fromLatin1(key)));
        return color;
    }

    // Opens the section and runs a test against the double's network state as it is now; `hold` keeps the
    // server's answer back, so that the test is still running on return.
    void Retest(bool hold = false)
    {
        Click(Find("navNetwork"));
        // Showing the section re-reads the server's state of the relays with the same request as a test:
        // the held answer must be the test's, not that one's.
        ASSERT_TRUE(WaitUntil([&] { return !Network()->IsChecking() && !Network()->IsRefreshing(); }, Limit))
            << "the first test ends";
        const QString path = u"/api/app/v1/network-check"_qs;
        if (hold)
            server.MisbehaveNext(path, Tarnivex::ServerDouble::Fault::Hold);
        // A held test has not begun until the server holds its request: one released before it comes in
        // would leave it waiting for its time limit.
        const int asked = server.CountRequests("GET", path);
        // A quick test can begin and end between two looks at IsChecking, and "not checking" is
        // also true before it begins. The slot therefore records the start at the moment it
        // happens.
        bool started = false;
        const auto connection =
            QObject::connect(Network(), &Tarnivex::App::NetworkStatusViewModel::isCheckingChanged,
                             [&] { started = started || Network()->IsChecking(); });
        Network()->CheckCommand()->execute();
        // With hold the test cannot end, so the wait is for its request to arrive at the double.
        // Without hold it is for the test to have started and ended.
        const bool ended = WaitUntil(
            [&] {
                return started &&
                       (hold ? server.CountRequests("GET", path) > asked : !Network()->IsChecking());
            },
            Limit);
        // The slot writes to a local variable, so it must be disconnected before the function
        // ends. That includes the assertion below, which returns early when it fails.
        QObject::disconnect(connection);
        ASSERT_TRUE(ended) << "started " << started << ", checking " << Network()->IsChecking();
        ASSERT_TRUE(WaitUntil([&] { return Settled(); }, Limit));
    }
};

// The server holds back its answer to the first network test of the page.
class HomeViewNetworkBeforeTheFirstTest : public HomeViewNetwork {
protected:
    void SetUp() override
    {
        // Prepared before the base set-up because the page runs its first network test by itself,
        // without waiting for a click.
        server.MisbehaveNext(u"/api/app/v1/network-check"_qs, Tarnivex::ServerDouble::Fault::Hold);
        HomeViewNetwork::SetUp();
    }

    void TearDown() override
    {
        // A test that stops before its own release would leave the answer held; it is let go here,
        // before the base class takes down the rest.
        server.ReleaseHeld();
        HomeViewNetwork::TearDown();
    }
};

} // namespace

TEST_F(HomeViewNetworkBeforeTheFirstTest, TheBannerSaysATestRunsAndTheListAndLastTestLineAreEmpty)
{
    Click(Find("navNetwork"));
    ASSERT_TRUE(WaitUntil([&] { return Network()->IsChecking() && Settled(); }, Limit));
    QQuickItem* banner = Visual(Section(), u"networkSummary"_qs);
    ASSERT_TRUE(banner);
    EXPECT_EQ(Text(Visual(banner, u"summaryText"_qs)), u"Network test in progress…"_qs);
    EXPECT_EQ(banner->property("classes").toString(), u"alert"_qs);
    EXPECT_TRUE(Visual(banner, u"checkingBar"_qs)->isVisible());
    // No test has ended yet, so there is no relay to list and no time to name.
    EXPECT_EQ(Relay(0), nullptr);
    EXPECT_EQ(Text(Visual(Section(), u"lastCheck"_qs)), QString());

    // From here the same banner is read a second time: the bar goes, and the summary of the
    // finished test takes the place of the progress text.
    server.ReleaseHeld();
    ASSERT_TRUE(WaitUntil([&] { return !Network()->IsChecking() && Settled(); }, Limit));
    EXPECT_FALSE(Visual(banner, u"checkingBar"_qs)->isVisible());
    EXPECT_EQ(Text(Visual(banner, u"summaryText"_qs)), Network()->Summary());
    EXPECT_FALSE(Text(Visual(Section(), u"lastCheck"_qs)).isEmpty());
}

// The double's own relay is listed in service with a TURN address that carries no credentials: nothing can
// be probed, and the banner, its classes and the status bar give the one verdict "unavailable".
TEST_F(HomeViewNetwork, AListedRelayThatCannotBeProbedIsUnavailableInTheBannerAndTheStatusBar)
{
    Click(Find("navNetwork"));
    ASSERT_TRUE(
        WaitUntil([&] { return !Network()->IsChecking() && Relay(0) != nullptr && Settled(); }, Limit));
    QQuickItem* banner = Visual(Section(), u"networkSummary"_qs);
    ASSERT_TRUE(banner);
    // The row repeats what the server says of its relay, while the banner judges what this
    // computer can reach. Both are right at once: in service there, unavailable here.
    EXPECT_EQ(Text(Visual(Relay(0), u"serverStateLabel"_qs)), u"In service"_qs);
    EXPECT_EQ(Text(Visual(banner, u"summaryText"_qs)),
              u"Relay unavailable: only a direct connection is possible, the screen may not appear."_qs);
    EXPECT_EQ(banner->property("classes").toString(), u"alert warning"_qs);
    QQuickItem* chip = Find("networkChip");
    ASSERT_TRUE(chip);
    EXPECT_EQ(Text(Kestova::Testing::FindItem(chip, u"networkChipText"_qs)), u"Relay: unavailable"_qs);
    EXPECT_EQ(chip->property("classes").toString(), u"status danger"_qs);
}

TEST_F(HomeViewNetwork, EveryRelayShowsItsLoadTheServersVerdictAndEachFailedProbe)
{
    // The relays differ in what the server reports: online and fairly full, nothing known, offline
    // and over its capacity, and online and almost empty. Their addresses are the same dead ones,
    // so the probes fail for all four.
    server.State().NetworkCheck = {
        {u"urls"_qs, DeadRelay()},
        {u"relays"_qs,
         QJsonArray{RelayState(u"relais-paris"_qs, true, 0.7),
                    RelayState(u"relais-lyon"_qs, QJsonValue::Undefined, QJsonValue::Undefined),
                    RelayState(u"relais-lille"_qs, false, 1.3), RelayState(u"relais-nice"_qs, true, 0.01)}}};
    // A fatal assertion inside a helper ends only the helper. The macro ends the test too, so
    // nothing is read from a test run that failed.
    ASSERT_NO_FATAL_FAILURE(Retest());
    ASSERT_EQ(Network()->Relays().size(), 4);

    // The banner: no relay reachable, a warning; the count of reachable relays closes the summary.
    QQuickItem* banner = Visual(Section(), u"networkSummary"_qs);
    ASSERT_TRUE(banner);
    EXPECT_TRUE(Network()->IsWarning());
    EXPECT_EQ(banner->property("classes").toString(), u"alert warning"_qs);
    EXPECT_EQ(Text(Visual(banner, u"summaryText"_qs)), Network()->Summary());
    EXPECT_TRUE(Network()->Summary().endsWith(u" 0 of 4 relays reachable from this computer."_qs))
        << Network()->Summary().toStdString();
    EXPECT_FALSE(Visual(banner, u"checkingBar"_qs)->isVisible());
    EXPECT_TRUE(Text(Visual(Section(), u"lastCheck"_qs)).startsWith(u"Last test at "_qs));

    struct Row {
        const char* host;
        bool track;
        double fill;
        bool high;
        const char* tip;
        bool badge;
        const char* verdict;
        const char* classes;
    };
    // The fill is a width in a track of 120: 0.7 gives 84, 1.3 stops at the full 120, and 0.01
    // would give 1.2 but is drawn at 4 so that it can be seen. At 0.7 the bar already has the
    // danger colour. The values of relais-lyon are not compared, as it has no track.
    const Row rows[] = {
        {"relais-paris", true, 84, true, "Relay load: high.", true, "In service", "badge success"},
        {"relais-lyon", false, 0, false, "", true, "Not checked yet", "badge"},
        {"relais-lille", true, 120, true,
         "Relay full: new support sessions go through another relay if it has room.", true, "Out of service",
         "badge warning"},
        {"relais-nice", true, 4, false, "Relay load: low.", true, "In service", "badge success"},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].host);
        QQuickItem* row = Relay(i);
        ASSERT_TRUE(row);
        EXPECT_EQ(Text(Visual(row, u"relayHost"_qs)), QString::fromLatin1(rows[i].host));
        QQuickItem* track = Visual(row, u"loadTrack"_qs);
        QQuickItem* fill = Visual(row, u"loadFill"_qs);
        EXPECT_EQ(track->isVisible(), rows[i].track);
        if (rows[i].track) {
            EXPECT_EQ(track->width(), 120);
            EXPECT_EQ(fill->width(), rows[i].fill);
            EXPECT_EQ(fill->property("color").value<QColor>(),
                      Brush(row, rows[i].high ? "DangerBrush" : "PrimaryBrush"));
            EXPECT_EQ(track->property("tip").toString(), QString::fromUtf8(rows[i].tip));
        }
        QQuickItem* badge = Visual(row, u"serverState"_qs);
        EXPECT_EQ(badge->isVisible(), rows[i].badge);
        EXPECT_EQ(badge->property("classes").toString(), QString::fromLatin1(rows[i].classes));
        EXPECT_EQ(Text(Visual(badge, u"serverStateLabel"_qs)), QString::fromLatin1(rows[i].verdict));
        EXPECT_EQ(badge->property("tip").toString(),
                  u"Status according to the server's checks (every 30 seconds)"_qs);

        // Every probe of the relay failed: each line says why, its icon a cross in the danger colour.
        const auto& checks = Network()->Relays()[i]->Checks();
        // Asserted so that the loop below cannot pass by having nothing to look at.
        ASSERT_FALSE(checks.isEmpty());
        for (int c = 0; c < checks.size(); ++c) {
            auto* check = qobject_cast<Tarnivex::App::RelayCheckItem*>(checks[c]);
            QQuickItem* line = Visual(row, u"check"_qs + QString::number(c));
            ASSERT_TRUE(line);
            QQuickItem* icon = Visual(line, u"checkIcon"_qs);
            EXPECT_EQ(icon->property("kind").toString(), u"fermer"_qs);
            EXPECT_EQ(icon->property("foreground").value<QColor>(), Brush(row, "DangerBrush"));
            EXPECT_EQ(Text(Visual(line, u"checkTitle"_qs)), check->Title());
            EXPECT_EQ(Text(Visual(line, u"checkMessage"_qs)), check->Message());
            EXPECT_TRUE(Text(Visual(line, u"checkElapsed"_qs)).endsWith(u" ms"_qs));
        }
        // One number past the last check finds no line, so the row shows no more lines than the
        // relay has checks. The row after the fourth relay is ruled out in the same way below.
        EXPECT_EQ(Visual(row, u"check"_qs + QString::number(checks.size())), nullptr);
    }
    EXPECT_EQ(Relay(4), nullptr);
    ExpectTextsFit(Section(), u"four relays"_qs);
}

TEST_F(HomeViewNetwork, ARunningTestShowsItsBarUnderTheLastSummaryAndARelayWithoutServerStateHasNoBarOrBadge)
{
    // Addresses without a relay list: one row, named after the probed address, of which the server says
    // nothing.
    server.State().NetworkCheck = {{u"urls"_qs, DeadRelay()}};
    Click(Find("navNetwork"));
    ASSERT_TRUE(WaitUntil([&] { return !Network()->IsChecking(); }, Limit)) << "the first test ends";
    // Taken after the first test has ended and before the held one starts, so this is the text
    // that must stay on the banner.
    const QString before = Network()->Summary();
    // Comes back with the test still running, since the double keeps its answer until ReleaseHeld.
    ASSERT_NO_FATAL_FAILURE(Retest(true));
    QQuickItem* banner = Visual(Section(), u"networkSummary"_qs);
    ASSERT_TRUE(banner);
    EXPECT_TRUE(Visual(banner, u"checkingBar"_qs)->isVisible());
    EXPECT_EQ(Text(Visual(banner, u"summaryText"_qs)), before) << "the last summary stays while testing";

    server.ReleaseHeld();
    ASSERT_TRUE(
        WaitUntil([&] { return !Network()->IsChecking() && Relay(0) != nullptr && Settled(); }, Limit));
    EXPECT_FALSE(Visual(banner, u"checkingBar"_qs)->isVisible());
    EXPECT_EQ(Text(Visual(banner, u"summaryText"_qs)), Network()->Summary());
    EXPECT_FALSE(Network()->Summary().contains(u"relays reachable"_qs)) << "one relay, one sentence";
    QQuickItem* row = Relay(0);
    EXPECT_EQ(Text(Visual(row, u"relayHost"_qs)), Network()->Relays().front()->Host());
    EXPECT_FALSE(Visual(row, u"loadTrack"_qs)->isVisible());
    EXPECT_FALSE(Visual(row, u"serverState"_qs)->isVisible());
    // The server says nothing of this relay, but the probes made from this computer still have
    // their lines.
    EXPECT_NE(Visual(row, u"check0"_qs), nullptr);
    EXPECT_EQ(Relay(1), nullptr);
}

TEST_F(HomeViewNetwork, TheServerCardShowsTheAddressItCopiesTheLiveStateAndTheVersion)
{
    Click(Find("navNetwork"));
    // The page hands the section its support workspace.
    if (!Section()->property("support").value<QObject*>())
        Section()->setProperty("support", QVariant::fromValue(Home()->Support()));
    QQuickItem* relays = Visual(Section(), u"relaysCard"_qs);
    QQuickItem* card = Visual(Section(), u"serverCard"_qs);
    ASSERT_TRUE(relays && card);
    EXPECT_LT(relays->mapToScene({}).y(), card->mapToScene({}).y()) << "the relays come first";
    EXPECT_EQ(Text(Visual(card, u"cardTitle"_qs)), u"Server"_qs);

    QQuickItem* address = Visual(card, u"serverAddress"_qs);
    EXPECT_EQ(Text(address), server.Origin());
    // Emptied first, so that an address left there earlier cannot satisfy the wait.
    QGuiApplication::clipboard()->clear();
    Click(Visual(card, u"copyServerAddress"_qs));
    EXPECT_TRUE(WaitUntil([&] { return QGuiApplication::clipboard()->text() == Text(address); }, Limit))
        << QGuiApplication::clipboard()->text().toStdString();
    // The button that copied says so; the Sessions section's copy button has copied nothing.
    const auto icon = [](QQuickItem* button) {
        // The icon is the button's content item, and its kind tells a button that has just copied
        // from one at rest.
        return button->property("contentItem").value<QObject*>()->property("kind").toString();
    };
    EXPECT_EQ(icon(Visual(card, u"copyServerAddress"_qs)), u"valide"_qs);
    EXPECT_EQ(icon(Visual(Find("sessionsSection"), u"copyAddress"_qs)), u"copier"_qs);

    QQuickItem* live = Visual(card, u"liveLabel"_qs);
    // The live state is set on the model by hand, first on and then off, so the label is seen to
    // follow it in both directions.
    Home()->Support()->SetIsLive(true);
    EXPECT_TRUE(WaitUntil([&] { return Text(live) == u"Live updates"_qs; }, Limit))
        << Text(live).toStdString();
    Home()->Support()->SetIsLive(false);
    EXPECT_TRUE(WaitUntil([&] { return Text(live) == u"Connecting to live updates…"_qs; }, Limit))
        << Text(live).toStdString();

    EXPECT_EQ(Text(Visual(card, u"appVersion"_qs)), Network()->AppVersion());
    EXPECT_FALSE(Network()->AppVersion().isEmpty());
    ExpectTextsFit(Section(), u"the server card"_qs);
}

TEST_F(HomeViewNetwork, ARefreshOfTheServersStateRebuildsOnlyTheRowThatChangedAndSaysWhen)
{
    // Between the two states only the load of relais-paris differs; relais-lyon stays at 0.2, so
    // its row has no reason to be rebuilt.
    const auto state = [](double parisFill) {
        return QJsonObject{{u"urls"_qs, DeadRelay()},
                           {u"relays"_qs, QJsonArray{RelayState(u"relais-paris"_qs, true, parisFill),
                                                     RelayState(u"relais-lyon"_qs, true, 0.2)}}};
    };
    server.State().NetworkCheck = state(0.25);
    ASSERT_NO_FATAL_FAILURE(Retest());
    ASSERT_TRUE(Relay(0) && Relay(1));
    // Kept as a QPointer: if the row were rebuilt the old item would be destroyed, and the
    // comparison further down would see null.
    const QPointer<QQuickItem> lyon = Relay(1);
    // A load of 0.25 fills 30 of the track's 120; after the refresh 0.75 fills 90, in the danger
    // colour.
    EXPECT_EQ(Visual(Relay(0), u"loadFill"_qs)->width(), 30);
    EXPECT_FALSE(Text(Visual(Section(), u"lastCheck"_qs)).contains(u"relay status refreshed"_qs));

    // Entering the section again re-reads the server's state of the relays without probing them.
    server.State().NetworkCheck = state(0.75);
    Click(Find("navSessions"));
    Click(Find("navNetwork"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The first row may be replaced during the wait, so it is looked up again at each try
            // and may be missing for a moment.
            QQuickItem* fill = Relay(0) ? Visual(Relay(0), u"loadFill"_qs) : nullptr;
            return fill && fill->width() == 90 && Settled();
        },
        Limit));
    EXPECT_EQ(Visual(Relay(0), u"loadFill"_qs)->property("color").value<QColor>(),
              Brush(Relay(0), "DangerBrush"));
    EXPECT_EQ(Relay(1), lyon.data()) << "the unchanged row stays as it was";
    EXPECT_EQ(Text(Visual(Relay(0), u"relayHost"_qs)), u"relais-paris"_qs);
    EXPECT_NE(Visual(Relay(0), u"check0"_qs), nullptr) << "the probe lines stay";
    EXPECT_TRUE(Text(Visual(Section(), u"lastCheck"_qs)).contains(u" · relay status refreshed at "_qs))
        << Text(Visual(Section(), u"lastCheck"_qs)).toStdString();
}
